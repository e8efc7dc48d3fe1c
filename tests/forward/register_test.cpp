// The sent-file register over several runs: entries, states, hold time,
// damaged registers and full disks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "forward/forward_fixture.h"
#include "forward/sent_register.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Built by count, because a literal of NULs would be cut at the first one.
std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A record is 387 bytes: state (1), address (9), name (1 + 36), source directory (1 + 74), date
// (4), path (1 + 255), size (4) and input kind (1). Each text has a length byte in front and is
// filled with zeros. The register on disk depends on these offsets.
TEST(RegisterFormatTest, RecordAndHeaderByteForByte) {
  SentFileRecord r;
  r.State = kSentFileSent;
  r.Recipient = FidoAddress{2, 240, 1234, 5, true};
  r.RecipientName = "Joe User";
  r.SourceDirectory = "/var/spool/ftn/in/";
  r.Registered = RecordDate{5, 6, 1998};
  r.FilePath = "/srv/fwd/TOOL.ZIP";
  r.FileSize = 0x01020304;
  r.InputKind = 4;
  const RegisterBytes bytes = EncodeSentFileRecord(r);
  // Numbers are stored low byte first: node 1234 is 0x04D2, so D2 04. The explicit lengths keep
  // the NULs inside the literals.
  std::string expected = std::string("\x03", 1) + std::string("\x02\x00\xF0\x00\xD2\x04\x05\x00\x01", 9);
  expected += "\x08" "Joe User" + Zeros(28);
  expected += "\x12" "/var/spool/ftn/in/" + Zeros(74 - 18);
  // The year 1998 is 0x07CE and takes two bytes, CE 07.
  expected += std::string("\x05\x06\xCE\x07", 4);
  expected += "\x11" "/srv/fwd/TOOL.ZIP" + Zeros(255 - 17);
  expected += std::string("\x04\x03\x02\x01\x04", 5);
  ASSERT_EQ(expected.size(), 387u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

  // Comparing the encoded bytes again covers all stored fields at once.
  const SentFileRecord back = DecodeSentFileRecord(bytes.data());
  EXPECT_EQ(EncodeSentFileRecord(back), bytes);

  // The header is as long as a record (10 + 4 + 373 = 387), so entry i, counted from 0, starts at
  // (i + 1) * 387.
  const RegisterBytes header = EncodeRegisterHeader(3);
  EXPECT_EQ(std::string(header.begin(), header.end()), "QorvBnk120" + std::string("\x03\x00\x00\x00", 4) + Zeros(373));
}

TEST(RegisterFormatTest, DamagedFieldsAreCutOrRefused) {
  RegisterBytes bytes = EncodeSentFileRecord(SentFileRecord{});
  bytes[0x00A] = 200;  // name length beyond its field
  // 255 is the full length of the path field at 0x07E, so this value is taken as it stands, while
  // the 200 at 0x00A is cut to the 36 bytes of the name.
  bytes[0x07E] = 255;
  SentFileRecord r = DecodeSentFileRecord(bytes.data());
  EXPECT_EQ(r.RecipientName.size(), 36u);
  EXPECT_EQ(r.FilePath.size(), 255u);
  r.FilePath = "/srv/fwd/a.zip";
  // The record must be valid before the loop below, or its refusals would prove nothing about the
  // single field each case spoils.
  EXPECT_TRUE(SentFileRecordValid(r));
  // States 1 and 5, a negative size, an empty or relative path and a line end in either text are
  // refused. A path with CR LF and "^" would otherwise become a second line in a flow file.
  const struct {
    uint8_t state;
    int32_t size;
    const char* path;
    const char* source;
  } bad[] = {{1, 0, "/srv/a", ""}, {5, 0, "/srv/a", ""}, {2, -1, "/srv/a", ""}, {2, 0, "", ""},
             {2, 0, "relative/a", ""}, {2, 0, "/srv/a\r\n^/etc/passwd", ""}, {2, 0, "/srv/a", "/in\n/"}};
  for (const auto& b : bad) {
    SentFileRecord x = r;
    x.State = b.state;
    x.FileSize = b.size;
    x.FilePath = b.path;
    x.SourceDirectory = b.source;
    EXPECT_FALSE(SentFileRecordValid(x)) << b.path;
  }
}

// Register puts a file and its entry in place, Process makes one run over the register, and
// Entries and Files read back what is on disk. Tests choose the route through tables and move the
// date with SetToday between runs.
class RegisterTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"db", "files", "in", "netmail", "outbound"}) std::filesystem::create_directory(dir / d);
    tables = test::ForwardTables();
    tables.SENDPKT.Directory = dir.path() + "netmail/";
    tables.SENDPKT.Format = kRouteFormatPkt;
    tables.SENDMSG.Format = kRouteFormatMsg;  // its directory stays empty: the input's
    BinkOutStart(bink);
    BinkOutSetMainZone(bink, 2);
    BinkOutInit(bink, dir.path() + "outbound/");
    SetToday(2026, 12, 16);
  }
  void SetToday(int year, int month, int day) { clock = test::FixedClock(year, month, day); }

  // Kind 2 takes the packet route into netmail/, kind 4 the stored-message route, which writes
  // into source_directory.
  PartRecord Part(uint8_t kind = 2) {
    PartRecord p;
    p.forward = 1;
    p.input_kind = kind;
    p.address = FidoAddress{2, 240, 1234, 5, true};
    p.recipient_name = "Joe User";
    p.source_directory = dir.path() + "in/";
    return p;
  }
  // A forwarded file of `size` bytes registered today.
  void Register(const std::string& name, uint8_t kind = 2, size_t size = 5000) {
    // The file has to exist for real, because a later run takes its absence to mean that the
    // mailer has sent it.
    WriteWholeFile(dir.path() + "files/" + name, std::string(size, 'z'));
    Clock c{clock};
    // An ASSERT in a helper leaves just the helper, so the calling test goes on after a failure
    // here.
    ASSERT_EQ(RegisterSentFile(db(), static_cast<int64_t>(size), name, dir.path() + "files/", Part(kind), c.Today()),
              kIoOk);
  }
  void Process() {
    // Forwarding is built anew for each run, so what an entry has reached passes from run to run
    // through the register on disk. The serial number is constant to keep the output predictable.
    Forwarding f{tables, bink, clock, [] { return 0x1234ABCDu; }, [this](std::string_view t) { log += std::string(t) + "\n"; }};
    ProcessRegister(f, db(), error);
  }
  std::vector<SentFileRecord> Entries() {
    std::vector<SentFileRecord> out;
    const std::string bytes = ReadWholeFile(db() + "QORVBINK.DAT");
    // Less than a header counts as no entries, which also covers a register that was deleted.
    if (bytes.size() < 387) return out;
    EXPECT_EQ(bytes.substr(0, 10), "QorvBnk120");
    // The two low bytes of the count are enough for the few entries used here.
    const uint32_t n = static_cast<uint8_t>(bytes[10]) | (static_cast<uint8_t>(bytes[11]) << 8);
    // The file length must agree with the count: two entries make 3 * 387 = 1161 bytes.
    EXPECT_EQ(bytes.size(), (n + 1) * 387u);
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(DecodeSentFileRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + (i + 1) * 387));
    }
    return out;
  }
  std::vector<std::string> Files(const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / sub)) {
      if (e.is_regular_file()) names.push_back(e.path().string().substr(dir.path().size()));
    }
    // Directory iteration has no fixed order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string db() const { return dir.path() + "db/"; }

  TempDir dir;
  NetmailTables tables;
  BinkOut bink;
  ClockSource clock;
  std::atomic<uint8_t> error{0};
  std::string log;
};

TEST_F(RegisterTest, EntriesAreAppendedBehindAFreshHeader) {
  Register("A.ZIP");
  // 70000 does not fit into 16 bits, so a size cut to two bytes would show.
  Register("B.ZIP", 4, 70000);
  const std::vector<SentFileRecord> e = Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].State, kSentWaiting);
  EXPECT_EQ(e[0].FilePath, dir.path() + "files/A.ZIP");
  EXPECT_EQ(e[0].Recipient, (FidoAddress{2, 240, 1234, 5, true}));
  EXPECT_EQ(e[0].RecipientName, "Joe User");
  EXPECT_EQ(e[0].SourceDirectory, dir.path() + "in/");
  EXPECT_EQ(e[0].InputKind, 2);
  EXPECT_EQ(e[1].FileSize, 70000);
  EXPECT_EQ(e[1].InputKind, 4);
  EXPECT_EQ(e[1].Registered.day, 16);
  EXPECT_EQ(e[1].Registered.year, 2026);

  // A path that does not fit the entry is not registered at all.
  Clock c{clock};
  // 250 characters plus "files/" alone are 256, one more than the path field holds.
  EXPECT_EQ(RegisterSentFile(db(), 1, std::string(250, 'n'), dir.path() + "files/", Part(), c.Today()), kIoTooLarge);
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(RegisterTest, AttachRouteIsFinishedInOneRun) {
  Register("TOOL.ZIP");
  Process();
  EXPECT_EQ(error.load(), 0);
  // With its last entry finished the register itself is deleted; no bare header stays behind.
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DAT"));
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DA_"));
  const std::vector<std::string> netmail = Files("netmail");
  ASSERT_EQ(netmail, (std::vector<std::string>{"netmail/16210733.pkt", "netmail/16210734.pkt"}));
  const std::string attach = ReadWholeFile(dir.path() + netmail[0]);
  // The attribute word follows the 58-byte packet header and five 16-bit words of the message. Low
  // byte first it is 0x0391, with the file-attach bit 0x0010 that the notice's 0x0181 lacks.
  EXPECT_EQ(attach.substr(58 + 10, 2), std::string("\x91\x03", 2));  // the attach attribute
  // A length of 9 takes in the literal's own NUL, so the string in the packet must end right after
  // the name.
  EXPECT_NE(attach.find(std::string("TOOL.ZIP", 9)), std::string::npos);
  const std::string notice = ReadWholeFile(dir.path() + netmail[1]);
  EXPECT_EQ(notice.substr(58 + 10, 2), std::string("\x81\x01", 2));
  EXPECT_NE(notice.find("File for you: TOOL.ZIP"), std::string::npos);
  EXPECT_NE(notice.find("TOOL.ZIP (5000 bytes) is held\r"), std::string::npos);

  // ATTACHPATH puts the full path into the subject; the stored-message route
  // writes into the input file's directory.
  tables.ATTACHPATH = true;
  Register("B.ZIP", 4);
  Process();
  EXPECT_EQ(Files("in"), (std::vector<std::string>{"in/1.msg", "in/2.msg"}));
  // The subject is a 72-byte field at 0x48, filled with zeros. The temporary path must fit into it
  // for this comparison to work.
  EXPECT_EQ(ReadWholeFile(dir.path() + "in/1.msg").substr(0x48, 72),
            dir.path() + "files/B.ZIP" + Zeros(72 - (dir.path() + "files/B.ZIP").size()));
}

TEST_F(RegisterTest, BinkleyRouteHoldsTheFileUntilTheMailerTookIt) {
  tables.SENDPKT.Binkley = true;
  Register("TOOL.ZIP");
  Process();
  EXPECT_EQ(error.load(), 0);
  EXPECT_EQ(ReadWholeFile(dir.path() + "outbound/00f004d2.pnt/00000005.hlo"),
            "^" + dir.path() + "files/TOOL.ZIP\r\n");
  // The flow line takes the place of the attach message, so the notice is the one packet written.
  EXPECT_EQ(Files("netmail"), (std::vector<std::string>{"netmail/16210733.pkt"}));
  std::vector<SentFileRecord> e = Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].State, kSentNoticeSent);

  // The next run finds the file still there: nothing more is sent.
  Process();
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Files("netmail").size(), 1u);
  // The mailer sent the file and deleted it: the entry goes.
  std::filesystem::remove(dir / "files/TOOL.ZIP");
  Process();
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DAT"));
}

TEST_F(RegisterTest, BusyNodeWaitsForTheNextRun) {
  tables.SENDPKT.Binkley = true;
  Register("TOOL.ZIP");
  // The run would make this directory itself, but the foreign flag has to be there first.
  std::filesystem::create_directories(dir / "outbound/00f004d2.pnt");
  const std::string flag = dir.path() + "outbound/00f004d2.pnt/00000005.bsy";
  WriteWholeFile(flag, "999\n");
  Process();
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].State, kSentWaiting);
  // No notice goes out while the file is not yet in the flow file, or the recipient would be told
  // of a file that is not on offer.
  EXPECT_TRUE(Files("netmail").empty());
  EXPECT_EQ(log, "");  // busy is no error
  EXPECT_EQ(ReadWholeFile(flag), "999\n");
  std::filesystem::remove(flag);
  Process();
  EXPECT_EQ(Entries()[0].State, kSentNoticeSent);
  EXPECT_FALSE(std::filesystem::exists(flag));
}

TEST_F(RegisterTest, HoldDaysCountFromTheRegistration) {
  tables.SENDPKT.Binkley = true;
  // An entry goes once the two dates are the hold time apart: 29 December is 13 days on and keeps
  // it, 30 December is 14 and drops it. The distance counts backwards too, so with a clock set
  // back 3 December keeps the entry and 2 December drops it.
  const struct {
    int16_t hold;
    int year, month, day;  // registered on 16 December 2026
    bool kept;
  } cases[] = {{14, 2026, 12, 29, true},  {14, 2026, 12, 30, false}, {14, 2027, 1, 5, false},
               {365, 2027, 1, 31, true},  {14, 2026, 12, 3, true},   {14, 2026, 12, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hold) + " days, " + std::to_string(c.day) + "." + std::to_string(c.month));
    // A kept entry of the case before would be counted along with the new one.
    std::filesystem::remove(db() + "QORVBINK.DAT");
    tables.HOLDDAYS = c.hold;
    SetToday(2026, 12, 16);
    Register("TOOL.ZIP");
    // This run, on the day of registration, sends the notice and must keep the entry; the second
    // run tests the hold time.
    Process();
    ASSERT_EQ(Entries().size(), 1u);
    SetToday(c.year, c.month, c.day);
    Process();
    EXPECT_EQ(Entries().size(), c.kept ? 1u : 0u);
  }
  // With no hold time the entry goes in the run that sent the notice.
  tables.HOLDDAYS = 0;
  SetToday(2026, 12, 16);
  Register("TOOL.ZIP");
  Process();
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RegisterTest, DamagedRegistersAreDroppedNeverFollowed) {
  // A wrong magic: registering empties it, processing deletes it.
  WriteWholeFile(db() + "QORVBINK.DAT", "QorvBnk119" + std::string(387 * 3 - 10, '\x02'));
  Register("A.ZIP");
  // The old file had the length of three records. Entries also checks that it was cut to header
  // and one entry, 774 bytes.
  EXPECT_EQ(Entries().size(), 1u);
  WriteWholeFile(db() + "QORVBINK.DAT", "garbage");
  Process();
  EXPECT_EQ(error.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DAT"));
  EXPECT_TRUE(Files("netmail").empty());

  // A count beyond the records present is cut to them; a damaged entry is
  // dropped, the good one behind it is processed.
  Register("A.ZIP");
  Register("B.ZIP");
  std::string bytes = ReadWholeFile(db() + "QORVBINK.DAT");
  bytes[10] = 100;
  // The path of the first entry has its length byte at 387 + 0x7E, so this spoils its second
  // character.
  bytes[387 + 0x7E + 2] = '\n';  // inside the first entry's path
  WriteWholeFile(db() + "QORVBINK.DAT", bytes);
  Process();
  EXPECT_EQ(error.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DAT"));
  // Both packets, attach and notice, belong to B.ZIP.
  EXPECT_EQ(Files("netmail").size(), 2u);
  EXPECT_NE(log.find("damaged entry dropped from QORVBINK.DAT"), std::string::npos);
}

TEST_F(RegisterTest, NothingIsProcessedWhileAnErrorIsSet) {
  Register("A.ZIP");
  const std::string before = ReadWholeFile(db() + "QORVBINK.DAT");
  error = 254;
  Process();
  EXPECT_EQ(ReadWholeFile(db() + "QORVBINK.DAT"), before);
  EXPECT_TRUE(Files("netmail").empty());
}

TEST_F(RegisterTest, AnInterruptionCarriesTheRestOverUnchanged) {
  Register("A.ZIP");
  Register("B.ZIP");
  Register("C.ZIP");
  // Ctrl+C arrives while the first entry's notice is written.
  int serials = 0;
  // The second serial number is drawn for A's notice. The error set there does not cut that entry
  // short: A is finished and leaves the register, and the run stops before B.
  Forwarding f{tables, bink, clock, [&] {
                 if (++serials == 2) error = 255;
                 return 1u;
               },
               {}};
  ProcessRegister(f, db(), error);
  EXPECT_EQ(error.load(), 255);
  const std::vector<SentFileRecord> e = Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].FilePath, dir.path() + "files/B.ZIP");
  EXPECT_EQ(e[0].State, kSentWaiting);
  EXPECT_EQ(e[1].FilePath, dir.path() + "files/C.ZIP");
  EXPECT_EQ(Files("netmail").size(), 2u);  // A's attach and notice
}

TEST_F(RegisterTest, FullDiskKeepsTheOldRegister) {
  test::TestMount mount;
  // Just db/ lies on the small file system, two pages of 4096 bytes, so flow files and notices can
  // still be written.
  const std::string reason = test::TestMount::Tmpfs(mount, db(), 8192);
  if (!reason.empty()) GTEST_SKIP() << reason;
  // On this route entries outlast the run, so there is a new register to write.
  tables.SENDPKT.Binkley = true;
  // Nine entries fill the first page of the register (3870 of 4096 bytes).
  for (char c = 'A'; c < 'J'; ++c) Register(std::string(1, c) + ".ZIP");
  const std::string before = ReadWholeFile(db() + "QORVBINK.DAT");
  ASSERT_EQ(before.size(), 3870u);
  // Fill the rest of the file system.
  for (int i = 0; i < 8; ++i) WriteWholeFile(db() + "fill" + std::to_string(i), std::string(4096, 'f'));
  Process();
  EXPECT_EQ(error.load(), kRegisterWriteError);
  EXPECT_EQ(ReadWholeFile(db() + "QORVBINK.DAT"), before);
  EXPECT_FALSE(std::filesystem::exists(db() + "QORVBINK.DA_"));
  // A tenth entry needs a new page: registering fails and leaves the register as it was.
  Clock c{clock};
  // Ten entries and the header need 4257 bytes, more than the one page the register has.
  EXPECT_NE(RegisterSentFile(db(), 1, "J.ZIP", dir.path() + "files/", Part(), c.Today()), kIoOk);
  EXPECT_EQ(ReadWholeFile(db() + "QORVBINK.DAT"), before);
}

}  // namespace
}  // namespace qs
