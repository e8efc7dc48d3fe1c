// Set-up of the Binkley outbound state.
#include "forward/bink_out.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// Checks the BinkOut state as its set-up calls change it. BinkOutInit cuts a directory into base
// and name, BinkOutSetMainZone and BinkOutAddDomain supply the addressing, BinkOutReady reports
// whether zone and base directory are both there, and BinkOutStart puts the defaults back. State
// lives in the BinkOut a test passes along, so nothing carries over between tests.
TEST(BinkOutSetupTest, InitSplitsTheOutboundDirectory) {
  const struct {
    const char* dir;
    const char* base;
    const char* name;
  } cases[] = {
      {"/var/spool/ftn/outbound/", "/var/spool/ftn/", "outbound"},
      {"/var/spool/ftn/outbound", "/var/spool/ftn/", "outbound"},
      {"/outbound/", "/", "outbound"},
      {"/", "/", ""},
      {"outbound/", "", "outbound"},
  };
  for (const auto& c : cases) {
    BinkOut b;
    // Starts from an error, so that kBinkDone below can only come from BinkOutInit.
    b.BinkError = kBinkBusy;
    BinkOutInit(b, c.dir);
    EXPECT_EQ(b.BinkError, kBinkDone);
    EXPECT_EQ(b.BinkBaseDir, c.base) << c.dir;
    EXPECT_EQ(b.BinkOutboundName, c.name) << c.dir;
  }
}

TEST(BinkOutSetupTest, ReadyNeedsAPositiveMainZoneAndABaseDirectory) {
  BinkOut b;
  EXPECT_EQ(b.BinkMainZone, -1);
  EXPECT_FALSE(BinkOutReady(b));
  BinkOutSetMainZone(b, 2);
  // The zone is set, but the base directory is still empty.
  EXPECT_FALSE(BinkOutReady(b));
  BinkOutAddDomain(b, "fsxout", "fsxnet", 21);
  BinkOutInit(b, "/ftn/out/");
  EXPECT_TRUE(BinkOutReady(b));
  // Init keeps the domains and the main zone.
  EXPECT_EQ(b.BinkMainZone, 2);
  ASSERT_EQ(b.domains.size(), 1u);
  BinkOutSetMainZone(b, 0);
  EXPECT_FALSE(BinkOutReady(b));

  BinkOutStart(b);
  EXPECT_EQ(b.BinkMainZone, -1);
  EXPECT_TRUE(b.domains.empty());
  EXPECT_EQ(b.BinkBaseDir, "");
  EXPECT_EQ(b.BinkOutboundName, "");
  EXPECT_EQ(b.BinkError, kBinkDone);
}

TEST(BinkOutSetupTest, DomainsKeepTheirOrderAndRunOutOfRoom) {
  BinkOut b;
  b.domain_capacity = 2;
  BinkOutAddDomain(b, "fsxout", "fsxnet", 21);
  BinkOutAddDomain(b, "amiout", "amiganet", 39);
  EXPECT_EQ(b.BinkError, kBinkDone);
  // With room for two, a third domain is refused and the stored ones stay as they were.
  BinkOutAddDomain(b, "third", "x", 5);
  EXPECT_EQ(b.BinkError, kBinkNoMemory);
  ASSERT_EQ(b.domains.size(), 2u);
  EXPECT_EQ(b.domains[1].Zone, 39);
  EXPECT_EQ(b.domains[1].Domain, "amiganet");
  EXPECT_EQ(b.domains[1].OutboundDir, "amiout");
  // A later successful call clears the error that the refused domain left behind.
  BinkOutSetMainZone(b, 2);
  EXPECT_EQ(b.BinkError, kBinkDone);
}

}  // namespace
}  // namespace qs
