// The Binkley outbound: flow-file names, busy flags and flow lines, on a real
// directory tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "console/break_handler.h"
#include "forward/bink_out.h"
#include "forward/forward_fixture.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// The last member is true just for a non-zero point, so Address(2, 240, 1234) is the node itself
// and Address(2, 240, 1234, 5) a point below it.
FidoAddress Address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  return FidoAddress{zone, net, node, point, point != 0};
}

class OutboundTest : public testing::Test {
 protected:
  void SetUp() override {
    BinkOutStart(bink);
    // Zone 2 becomes the main zone, whose directory gets no zone extension. Zone 21 belongs to the
    // domain and lives in a directory of its own name.
    BinkOutSetMainZone(bink, 2);
    BinkOutAddDomain(bink, "fsxnet", "fsxnet", 21);
    BinkOutInit(bink, dir.path() + "outbound/");
    std::filesystem::create_directory(dir / "outbound");
  }
  TempDir dir;
  BinkOut bink;
};

TEST_F(OutboundTest, FlowFileNamesForZonesDomainsAndPoints) {
  // Net and node are four hex digits each: 240 is 00f0 and 1234 is 04d2. A point moves into a .pnt
  // directory named after its node, as eight hex digits. Zones other than the main one add three
  // hex digits to the directory: 3 gives .003, 21 gives .015 and 4095 gives .fff.
  const struct {
    uint16_t flavour;
    FidoAddress address;
    const char* path;  // below the base directory
  } cases[] = {
      {kFlavourHold, Address(2, 240, 1234), "outbound/00f004d2.hlo"},
      {kFlavourHold, Address(2, 240, 1234, 5), "outbound/00f004d2.pnt/00000005.hlo"},
      {kFlavourNormal, Address(3, 1, 2), "outbound.003/00010002.flo"},
      {kFlavourCrash, Address(21, 1, 100), "fsxnet.015/00010064.clo"},
      {kFlavourDirect, Address(2, 0xFFFF, 0xABCD), "outbound/ffffabcd.dlo"},
      {kFlavourImmediate, Address(4095, 1, 1), "outbound.fff/00010001.ilo"},
      {7, Address(2, 1, 1), "outbound/00010001.flo"},
      {kFlavourTemporary, Address(2, 1, 1), "outbound/00010001.tmp"},
      {kFlavourBusy, Address(2, 1, 1), "outbound/00010001.bsy"},
      {kFlavourAny, Address(2, 1, 1), "outbound/00010001.?lo"},
      {kFlavourHold | kFlavourDeleteAfter, Address(2, 1, 1), "outbound/00010001.hlo"},
  };
  // The unknown flavour 7 falls back to .flo, and the delete-after bit does not change the .hlo of
  // a hold file.
  for (const auto& c : cases) {
    EXPECT_EQ(BinkOutFileName(bink, c.flavour, c.address), dir.path() + c.path) << c.path;
  }
  // The zone and point directories were made on the way.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "outbound/00f004d2.pnt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "outbound.003"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "fsxnet.015"));
  // A domain that is the main zone has no extension; a named domain must match.
  BinkOutSetMainZone(bink, 21);
  EXPECT_EQ(BinkOutFileName(bink, 0, Address(21, 1, 100)), dir.path() + "fsxnet/00010064.flo");
  // The domain name is matched without regard to case.
  EXPECT_EQ(BinkOutFileName(bink, 0, Address(21, 1, 100), "FSXNET"), dir.path() + "fsxnet/00010064.flo");
  // An unknown domain falls back to the base directory, here without .015 because zone 21 is now
  // the main zone.
  EXPECT_EQ(BinkOutFileName(bink, 0, Address(21, 1, 100), "other"), dir.path() + "outbound/00010064.flo");
  // Without a base directory there is no name.
  BinkOut empty;
  EXPECT_EQ(BinkOutFileName(empty, 0, Address(2, 1, 1)), "");
}

// Bit 0x40 gives "^" and bit 0x80 gives "#"; the low bits of 0x42 do not disturb that. Both bits
// together (0xC0) or a bit above them (0x140) give no prefix.
TEST(FlavourTest, PrefixesOfTheFlowLine) {
  EXPECT_EQ(FlavourPrefix(0x42), "^");
  EXPECT_EQ(FlavourPrefix(0x80), "#");
  EXPECT_EQ(FlavourPrefix(0x02), "");
  EXPECT_EQ(FlavourPrefix(0xC0), "");
  EXPECT_EQ(FlavourPrefix(0x140), "");
}

TEST_F(OutboundTest, BusyFlagIsExclusiveAndHoldsTheProcessId) {
  const FidoAddress node = Address(2, 240, 1234);
  const std::string flag = dir.path() + "outbound/00f004d2.bsy";
  ASSERT_TRUE(BinkOutLock(bink, node));
  EXPECT_EQ(ReadWholeFile(flag), std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(BinkOutLock(bink, node)) << "a second lock must fail";
  BinkOutUnlock(bink, node);
  EXPECT_FALSE(std::filesystem::exists(flag));
  // A mailer's call flag is busy as well.
  WriteWholeFile(dir.path() + "outbound/00f004d2.csy", "binkd\n");
  EXPECT_FALSE(BinkOutLock(bink, node));
  // The refused lock must not leave a .bsy of its own, which would keep the node busy after the
  // call flag is gone.
  EXPECT_FALSE(std::filesystem::exists(flag));
}

TEST_F(OutboundTest, AttachAppendsOneLinePerFile) {
  const FidoAddress point = Address(2, 240, 1234, 5);
  const std::string flow = dir.path() + "outbound/00f004d2.pnt/00000005.hlo";
  std::filesystem::create_directory(dir / "outbound/00f004d2.pnt");
  WriteWholeFile(flow, "^/old/file.zip\r\n");
  BinkOutAttach(bink, 0x42, point, "/files/tool.zip");
  EXPECT_EQ(bink.BinkError, kBinkDone);
  // 0x82 differs from 0x42 in the prefix bit alone, so the line goes into the same .hlo file, with
  // "#" in place of "^".
  BinkOutAttach(bink, 0x82, point, "/files/b.arj");
  EXPECT_EQ(bink.BinkError, kBinkDone);
  EXPECT_EQ(ReadWholeFile(flow), "^/old/file.zip\r\n^/files/tool.zip\r\n#/files/b.arj\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "outbound/00f004d2.pnt/00000005.bsy"));

  // A line end or another control byte would split the line: refused.
  const std::string bad_lines[] = {"/files/a\r\n^/etc/passwd", "/files/a\nb", std::string("/files/a\0b", 10), ""};
  // The NUL case is built with an explicit length of 10, as the literal would otherwise end at its
  // NUL. The empty name is refused as well.
  for (const std::string& bad : bad_lines) {
    BinkOutAttach(bink, 0x42, point, bad);
    EXPECT_EQ(bink.BinkError, kBinkFlowFile);
  }
  EXPECT_EQ(ReadWholeFile(flow), "^/old/file.zip\r\n^/files/tool.zip\r\n#/files/b.arj\r\n");
  // A refused attach must leave no busy flag either, or the point would stay locked.
  EXPECT_FALSE(std::filesystem::exists(dir / "outbound/00f004d2.pnt/00000005.bsy"));
}

TEST_F(OutboundTest, AttachWaitsForABusyNodeAndNeedsAReadyModule) {
  const FidoAddress node = Address(2, 240, 1234);
  WriteWholeFile(dir.path() + "outbound/00f004d2.bsy", "4711\n");
  BinkOutAttach(bink, 0x42, node, "/files/tool.zip");
  EXPECT_EQ(bink.BinkError, kBinkBusy);
  EXPECT_FALSE(std::filesystem::exists(dir / "outbound/00f004d2.hlo"));
  // Another program's flag stays.
  EXPECT_EQ(ReadWholeFile(dir.path() + "outbound/00f004d2.bsy"), "4711\n");

  // BinkOutStart and the main zone are left out on purpose: a base directory alone does not make
  // the module ready.
  BinkOut not_ready;
  BinkOutInit(not_ready, dir.path() + "outbound/");
  BinkOutAttach(not_ready, 0x42, node, "/files/tool.zip");
  EXPECT_EQ(not_ready.BinkError, kBinkNotReady);
}

TEST_F(OutboundTest, FlagIsRemovedWhenATerminateSignalArrivesWhileItIsHeld) {
  std::atomic<uint8_t> error{0};
  // The handler must be in place before the signal is raised, as the default action of SIGTERM
  // would end the test process.
  InstallBreakHandler(error);
  const FidoAddress node = Address(2, 240, 1234);
  // The hook runs while the flag is held. raise returns after the handler has run, which just sets
  // the error to 255, so the attach goes on, writes its line and removes the flag.
  bink.while_locked = [] { ::raise(SIGTERM); };
  BinkOutAttach(bink, 0x42, node, "/files/tool.zip");
  // Removed before the test returns, because the handler works on the local variable error.
  RemoveBreakHandler();
  EXPECT_EQ(error.load(), 255);
  EXPECT_EQ(bink.BinkError, kBinkDone);
  EXPECT_EQ(ReadWholeFile(dir.path() + "outbound/00f004d2.hlo"), "^/files/tool.zip\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "outbound/00f004d2.bsy"));
}

TEST_F(OutboundTest, UnwritableOutboundGivesAFlowFileError) {
  const FidoAddress node = Address(2, 240, 1234);
  test::TestMount mount;
  // Mode bits do not stop root from writing, so root needs a read-only mount, and the test is
  // skipped where that cannot be made.
  bool root = ::geteuid() == 0;
  if (root) {
    const std::string reason = test::TestMount::ReadOnly(mount, dir.path() + "outbound");
    if (!reason.empty()) GTEST_SKIP() << reason;
  } else {
    std::filesystem::permissions(dir / "outbound", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  BinkOutAttach(bink, 0x42, node, "/files/tool.zip");
  // The rights come back before the checks, so that the directory can be changed and cleaned up
  // again.
  if (!root) std::filesystem::permissions(dir / "outbound", std::filesystem::perms::owner_all);
  EXPECT_NE(bink.BinkError, kBinkDone);
  EXPECT_FALSE(std::filesystem::exists(dir / "outbound/00f004d2.hlo"));
}

}  // namespace
}  // namespace qs
