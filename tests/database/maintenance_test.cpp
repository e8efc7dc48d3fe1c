// Database maintenance: the decision, expiry, compression of the index alone
// and of both files, link repair, the check (-V and at open), failures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "database/database.h"
#include "database/maintenance.h"
#include "database/record_access.h"
#include "logs/log_file.h"
#include "run/session.h"
#include "database/maintenance_fixture.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// An error outranks a running check, check_mode 1 asks for both files even when nothing changed,
// and check_mode 2 holds back a second compression although the index is marked changed. Otherwise
// a changed index is judged by its live share: up to and including half means both files, more
// means the index alone. With 153600 bytes of data, 76800 live still gives kMaintainAll and 76801
// gives kMaintainIndex. An empty database has 0 of 0 bytes live and falls on the kMaintainAll
// side.
TEST(ChooseMaintenanceTest, LevelByStateAndLiveShare) {
  struct Case {
    const char* name;
    uint8_t error, check_mode;
    bool changed;
    int64_t data_end, live;
    int level;
  } cases[] = {
      {"nothing changed", 0, 0, false, 150 * 1024, 10, kMaintainNone},
      {"100 of 150 kB live", 0, 0, true, 150 * 1024, 100 * 1024, kMaintainIndex},
      {"70 of 150 kB live", 0, 0, true, 150 * 1024, 70 * 1024, kMaintainAll},
      {"exactly half live", 0, 0, true, 150 * 1024, 75 * 1024, kMaintainAll},
      {"just over half live", 0, 0, true, 150 * 1024, 75 * 1024 + 1, kMaintainIndex},
      {"empty database changed", 0, 0, true, 0, 0, kMaintainAll},
      {"check running", 0, 1, false, 100, 100, kMaintainAll},
      {"reopened after compression", 0, 2, true, 100, 0, kMaintainNone},
      {"error set", kErrDiskFull, 1, true, 100, 0, kMaintainNone},
  };
  for (const Case& c : cases) {
    Session s;
    s.error.Set(c.error);
    s.db.check_mode = c.check_mode;
    s.db.index_changed = c.changed;
    s.db.data_end = c.data_end;
    s.db.live_bytes = c.live;
    EXPECT_EQ(ChooseMaintenance(s), c.level) << c.name;
  }
}

// Age is the distance from today in either direction, and an entry expires once that distance
// reaches deldays, not only when it exceeds it. Against 20 June with 5 days, the 15th and the 25th
// expire while the 16th and the 24th stay. Expired and live are not opposites: the deleted entry
// of today is neither.
TEST(EntryAgeTest, ExpiryByDelDaysBothDirections) {
  const RecordDate today{20, 6, 2026};
  struct Case {
    int day, deldays;
    uint8_t marks;
    bool expired, live;
  } cases[] = {
      {15, 5, 0, true, false},            // 5 days old
      {16, 5, 0, false, true},            // 4 days old
      {25, 5, 0, true, false},            // 5 days in the future
      {24, 5, 0, false, true},            // 4 days in the future
      {20, 0, 0, true, false},            // DELDAYS 0: everything expires
      {20, 5, MarkDeleted, false, false}, // deleted: not live, whatever its age
  };
  for (const Case& c : cases) {
    PartRecord r;
    r.date = RecordDate{static_cast<uint8_t>(c.day), 6, 2026};
    r.marks = c.marks;
    EXPECT_EQ(EntryExpired(r, today, c.deldays), c.expired) << c.day << "/" << c.deldays;
    EXPECT_EQ(EntryLive(r, today, c.deldays), c.live) << c.day << "/" << c.deldays;
  }
}

using test::Count;
using test::DatabaseFixture;
using test::TestPart;

class MaintenanceTest : public DatabaseFixture {};

// Close after a change; returns the console output of the run.
TEST_F(MaintenanceTest, DelDaysDecidesWhichEntriesSurvive) {
  // The second value of each part is its age in days, with negative ages lying in the future. At 5
  // days the entries aged 5 and -5 go, and at 0 even the entry of today goes, so the list of
  // survivors is empty.
  struct Case {
    int deldays;
    std::vector<std::string> survivors;
  } cases[] = {
      {5, {"age4", "future4", "fresh"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // The close in the previous case has already removed entries, so each case needs a database
    // built anew.
    Reset();
    Build({{"age5", 5, 1000}, {"age4", 4, 1000}, {"future5", -5, 1000},
           {"future4", -4, 1000}, {"fresh", 0, 1000}});
    s->settings.DELDAYS = static_cast<int16_t>(c.deldays);
    OpenAndClose(/*changed=*/true);
    EXPECT_EQ(Subjects(), c.survivors) << c.deldays;
  }
}

// Both entries would go if a compression ran, one by its age and one by its mark. Comparing whole
// files shows that without a change the close leaves every byte of the pair alone.
TEST_F(MaintenanceTest, UnchangedIndexIsNotCompressedAndNothingExpires) {
  Build({{"age9", 9, 4000}, {"fresh", 0, 4000, MarkDeleted}});
  std::string idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
  std::string dat = ReadWholeFile(dir() / "QORVSIFT.DAT");
  OpenAndClose(/*changed=*/false);
  EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.IDX"), idx);
  EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), dat);
}

TEST_F(MaintenanceTest, MostlyLiveDataCompressesTheIndexOnly) {
  // 150 kB of data, 100 kB of it live: only the index is rewritten.
  Build({{"a", 0, 50 * 1024}, {"dead", 0, 25 * 1024, MarkDeleted}, {"b", 0, 50 * 1024},
         {"old", 30, 25 * 1024}});
  // The data file is kept for a byte comparison, because an index-only run must not write to it.
  std::string dat = ReadWholeFile(dir() / "QORVSIFT.DAT");
  OpenAndClose(true);
  EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), dat);
  IndexHeader h = Header();
  EXPECT_EQ(h.last_record, 2);
  EXPECT_EQ(h.data_end, 150 * 1024);
  // The expired 25 kB leave the live count but still lie in the data file, so data_end stays at
  // 150 kB while live_bytes drops to 100 kB.
  EXPECT_EQ(h.live_bytes, 100 * 1024);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b"}));
  std::vector<PartRecord> r = Records();
  // After renumbering, previous_number holds the number the entry had before: "a" was record 1,
  // and "b" was record 3 behind the deleted one.
  EXPECT_EQ(r[0].previous_number, 1);
  EXPECT_EQ(r[1].previous_number, 3);
  // In front of "b" lie the 50 kB of "a" and the 25 kB of the deleted part.
  EXPECT_EQ(r[1].data_offset, 75 * 1024);  // data stays where it was
  ExpectLiveDataIntact();
  // The header takes one 512-byte block and each of the two records another, so the file is 1536
  // bytes long.
  EXPECT_EQ(std::filesystem::file_size(dir() / "QORVSIFT.IDX"), 3u * 512);
}

TEST_F(MaintenanceTest, MostlyDeadDataCompressesBothFiles) {
  // 150 kB of data, 70 kB counted live (10 kB of it expired): both files are
  // rewritten, the data packed in order.
  Build({{"dead", 0, 80 * 1024, MarkDeleted}, {"a", 0, 30 * 1024}, {"old", 9, 10 * 1024},
         {"b", 0, 30 * 1024}});
  // The decision sees 30 + 10 + 30 = 70 kB live, below the half of 75 kB, because an expired entry
  // still counts as live until a compression drops it.
  OpenAndClose(true);
  IndexHeader h = Header();
  EXPECT_EQ(h.last_record, 2);
  // The expired 10 kB are left out while copying, so the new file holds 60 kB and not the 70 kB
  // that the decision was based on.
  EXPECT_EQ(h.data_end, 60 * 1024);
  EXPECT_EQ(h.live_bytes, 60 * 1024);
  std::vector<PartRecord> r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].data_offset, 0);
  // "b" now starts right where the 30 kB of "a" end, since the deleted and the expired bytes
  // between and before them are gone.
  EXPECT_EQ(r[1].data_offset, 30 * 1024);
  EXPECT_EQ(r[0].previous_number, 2);
  EXPECT_EQ(r[1].previous_number, 4);
  EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), Data("a") + Data("b"));
  // Both temporary files must have taken the place of the old pair, because one left behind would
  // be acted on at the next open.
  EXPECT_FALSE(PathExists(dir() / "QORVSIFT.ID_"));
  EXPECT_FALSE(PathExists(dir() / "QORVSIFT.DA_"));
}

TEST_F(MaintenanceTest, ManyRecordsAcrossWindowsAndBlocks) {
  // More than one 64-record window and data blocks that span parts.
  std::vector<TestPart> parts;
  // Every third part lives, which makes 100 of 300. Sizes run from 700 to 2513 bytes, so part
  // borders fall at uneven places in a copy block. The live parts add up to 160650 of 481950
  // bytes, a third, and so both files are rewritten.
  for (int i = 0; i < 300; ++i) {
    parts.push_back({"p" + std::to_string(i), 0, 700 + 37 * (i % 50),
                     static_cast<uint8_t>(i % 3 != 0 ? MarkDeleted : 0)});
  }
  Build(parts);
  OpenAndClose(true);
  EXPECT_EQ(Records().size(), 100u);
  ExpectLiveDataIntact();
  std::string packed;
  // The expected file is joined in the order of the old records, so a part copied out of order
  // fails here as well as a missing one.
  for (const TestPart& p : parts) {
    if (!(p.marks & MarkDeleted)) packed += Data(p.subject);
  }
  EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), packed);
}

TEST_F(MaintenanceTest, LifetimeCountersSurviveBothCompressions) {
  // The size of the deleted part picks the path: 4000 of 4100 bytes live rewrites the index alone,
  // 4000 of 13000 rewrites both files. Each path writes a new header and has to carry the old
  // totals over.
  for (bool mostly_dead : {false, true}) {
    Reset();
    std::array<int32_t, kLifetimeCounters> lifetime;
    // Every counter gets a value of its own (7000, 7013, 7026 and so on), so counters that change
    // places are noticed too.
    for (int i = 0; i < kLifetimeCounters; ++i) lifetime[i] = 7000 + 13 * i;
    Build({{"a", 0, 4000}, {"dead", 0, mostly_dead ? 9000 : 100, MarkDeleted}},
          RecordDate{3, 2, 2001}, lifetime);
    OpenAndClose(true);
    IndexHeader h = Header();
    EXPECT_EQ(h.lifetime, lifetime);
    EXPECT_EQ(h.statistics_since.day, 3);
    EXPECT_EQ(h.statistics_since.year, 2001);
    EXPECT_EQ(std::memcmp(h.magic.data(), "QorvIdx120", 10), 0);
  }
}

// Losing the head is not a broken link, because no remaining entry points at it. The middle part
// keeps MarkSuccessor although nothing precedes it any more, and the log must stay free of
// repairs.
TEST_F(MaintenanceTest, ChainWhoseHeadExpiresKeepsSuccessorMark) {
  // 1 -> 2 -> 3; the head is too old.
  Build({{"head", 6, 100, MarkBegin, 2},
         {"middle", 0, 100, MarkSuccessor, 3},
         {"tail", 0, 100, MarkSuccessor | MarkEnd | MarkChainEnd, 0}});
  OpenAndClose(true);
  std::vector<PartRecord> r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].subject, "middle");
  EXPECT_EQ(r[0].next, 2);  // renumbered: the tail is record 2 now
  EXPECT_EQ(r[0].marks, MarkSuccessor);
  EXPECT_EQ(r[1].marks, MarkSuccessor | MarkEnd | MarkChainEnd);
  EXPECT_EQ(LogText().find("invalid reference"), std::string::npos);
}

// Links are translated from old to new numbers, so the link of "two" to 4 becomes 3. A link that
// leads to a dropped entry, past the index or back into its own chain is set to 0, and then
// MarkSuccessor, MarkFileReady and MarkChainEnd go with it, while MarkBegin and MarkEnd stay. A
// loop is cut at the link that closes it, so "seven" still points at "eight".
TEST_F(MaintenanceTest, LinksAreRenumberedAndBrokenOnesFixed) {
  // Old numbers:  1 dead, 2 -> 4, 3 -> 1 (dead), 4 -> 6, 5 dead, 6 -> 99, 7 -> 8, 8 -> 7
  Build({{"dead1", 0, 10, MarkDeleted},
         {"two", 0, 10, MarkBegin | MarkFileReady | MarkComplete, 4},
         {"three", 0, 10, MarkBegin | MarkFileReady, 1},
         {"four", 0, 10, MarkSuccessor, 6},
         {"dead5", 0, 10, MarkDeleted, 2},
         {"six", 0, 10, MarkSuccessor | MarkEnd, 99},
         {"seven", 0, 10, MarkBegin | MarkSuccessor, 8},
         {"eight", 0, 10, MarkEnd | MarkSuccessor | MarkChainEnd, 7}});
  OpenAndClose(true);
  std::vector<PartRecord> r = Records();
  ASSERT_EQ(r.size(), 6u);
  // New numbers: two 1, three 2, four 3, six 4, seven 5, eight 6.
  struct Expect {
    const char* subject;
    int32_t next;
    uint8_t marks;
  } expected[] = {
      {"two", 3, MarkBegin | MarkFileReady | MarkComplete},
      {"three", 0, MarkBegin},        // pointed at a deleted entry
      {"four", 4, MarkSuccessor},
      {"six", 0, MarkEnd},            // pointed past the index
      {"seven", 6, MarkBegin | MarkSuccessor},
      {"eight", 0, MarkEnd},          // closed the loop 7 -> 8 -> 7
  };
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].subject, expected[i].subject);
    EXPECT_EQ(r[i].next, expected[i].next) << expected[i].subject;
    EXPECT_EQ(r[i].marks, expected[i].marks) << expected[i].subject;
  }
  std::string log = LogText();
  // The log names an entry by its new number: 2 is "three", 4 is "six" and 6 is "eight".
  for (int fixed : {2, 4, 6}) {
    EXPECT_NE(log.find("invalid reference in database fixed (" + std::to_string(fixed) + ")"),
              std::string::npos)
        << fixed;
  }
  // "two" and "four" had their links renumbered only, and that is not reported as a repair.
  EXPECT_EQ(log.find("fixed (1)"), std::string::npos);
  EXPECT_EQ(log.find("fixed (3)"), std::string::npos);
}

TEST_F(MaintenanceTest, RestoreReferencesCutsSelfLinksAndLoops) {
  Build({{"a", 0, 10, MarkBegin, 1},            // points at itself
         {"b", 0, 10, MarkBegin, 3},
         {"c", 0, 10, MarkSuccessor, 4},
         {"d", 0, 10, MarkSuccessor, 2},        // 2 -> 3 -> 4 -> 2
         {"e", 0, 10, MarkBegin, -7}});         // negative
  Open();
  // Called directly on the open database, with no compression around it, so the entries keep their
  // numbers and only the links change.
  RestoreReferences(*s);
  std::vector<PartRecord> r = RecordsOpen();
  EXPECT_EQ(r[0].next, 0);
  // Of the loop 2 -> 3 -> 4 -> 2 just the last link is cut, which leaves the usable chain 2 -> 3
  // -> 4. Record 4 loses MarkSuccessor together with its link.
  EXPECT_EQ(r[1].next, 3);
  EXPECT_EQ(r[2].next, 4);
  EXPECT_EQ(r[3].next, 0);
  EXPECT_EQ(r[3].marks, 0);
  EXPECT_EQ(r[4].next, 0);
  Close();
  std::string log = LogText();
  for (int fixed : {1, 4, 5}) {
    EXPECT_NE(log.find("fixed (" + std::to_string(fixed) + ")"), std::string::npos) << fixed;
  }
}

// Record n starts at byte n * 512, behind the header block. A file of 7 * 512 + 200 = 3784 bytes
// therefore holds the header, six whole records and 200 bytes of record 7. The rest of a cut
// record is worthless, so the count ends at 6.
TEST_F(MaintenanceTest, VerifyOnIndexCutInsideARecord) {
  std::vector<TestPart> parts;
  for (int i = 1; i <= 10; ++i) parts.push_back({"r" + std::to_string(i), 0, 300});
  Build(parts);
  // Cut in the middle of record 7.
  std::filesystem::resize_file(dir() / "QORVSIFT.IDX", 7 * 512 + 200);
  Open();  // the short index starts the check at open
  EXPECT_EQ(s->error.Get(), kErrNone);
  EXPECT_NE(console.find("checking database\n* index file shortened\n"), std::string::npos);
  EXPECT_EQ(s->db.last_record, 6);
  Close();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6"}));
  ExpectLiveDataIntact();
  std::string log = LogText();
  EXPECT_NE(log.find("checking database"), std::string::npos);
  EXPECT_NE(log.find("* index file shortened"), std::string::npos);
}

TEST_F(MaintenanceTest, VerifyOnDataFileCut) {
  Build({{"a", 0, 3000}, {"b", 0, 3000}, {"c", 0, 3000}});
  // The parts lie at 0, 3000 and 6000. At 4000 bytes "b" has only its first 1000 bytes left, and a
  // part with incomplete data is dropped just like "c", which has none.
  std::filesystem::resize_file(dir() / "QORVSIFT.DAT", 4000);
  Open();
  // Each dropped record by its number, then the result line.
  EXPECT_NE(console.find("checking database\n"
                         "* record 2 dropped (its data are not in the data file)\n"
                         "* record 3 dropped (its data are not in the data file)\n"
                         "* data file shortened\n"
                         "3 records checked, 2 dropped, 0 repaired\n"),
            std::string::npos)
      << console;
  Close();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a"}));
  IndexHeader h = Header();
  // data_end falls back to the end of the last part that was kept, 3000, and not to the cut at
  // 4000, as the bytes between belong to no entry.
  EXPECT_EQ(h.data_end, 3000);
  EXPECT_EQ(h.live_bytes, 3000);
  ExpectLiveDataIntact();
  EXPECT_NE(LogText().find("* data file shortened"), std::string::npos);
  EXPECT_NE(LogText().find("* record 3 dropped (its data are not in the data file)"),
            std::string::npos);
  EXPECT_NE(LogText().find("3 records checked, 2 dropped, 0 repaired"), std::string::npos);
}

TEST_F(MaintenanceTest, VerifyStageOnAHealthyDatabase) {
  Build({{"a", 0, 3000}, {"dead", 0, 3000, MarkDeleted}, {"b", 9, 100}});
  // The verify bit alone does not make the open run a check; the check comes with the separate
  // call of CheckDatabase.
  s->run.command_set = CmdOpenDatabase | CmdVerify;
  Open();
  EXPECT_EQ(console, "");  // nothing short: no check at open
  CheckDatabase(*s);
  // The stage takes its own bit out of command_set once it is done.
  EXPECT_EQ(s->run.command_set & CmdVerify, 0);
  // The dropped count covers damaged records only. The deleted and the expired entry are healthy,
  // so they do not show here although the compression that follows removes them.
  EXPECT_EQ(console, "checking database\n3 records checked, 0 dropped, 0 repaired\n");
  EXPECT_TRUE(s->db.open);
  // A check compresses even though nothing was marked as changed, and it leaves the database open
  // again for the stages after it.
  EXPECT_EQ(s->db.last_record, 1);
  Close();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a"}));
  ExpectLiveDataIntact();
}

// Files that lie: header counts past the file, offsets past the data file,
// negative sizes, impossible dates, length bytes larger than their field.
TEST_F(MaintenanceTest, LyingDatabaseIsRepairedNeverFollowed) {
  Build({{"good", 0, 500},
         {"far", 0, 500},
         {"negative", 0, 500},
         {"nodate", 0, 500},
         {"longname", 0, 500}});
  std::string idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
  // Writes a 32-bit value low byte first, as the index stores it. Going through uint32_t keeps the
  // shifts well defined for negative values such as the -20 below.
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) idx[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  };
  // The record number times 512 gives the start of the record, and the second number is the place
  // of the field inside it.
  put32(2 * 512 + 379, 1 << 30);   // "far": DataOffset far beyond the file
  put32(3 * 512 + 383, -20);       // "negative": DataSize below zero
  idx[4 * 512 + 370] = 13;         // "nodate": month 13
  idx[5 * 512 + 279] = static_cast<char>(200);  // "longname": FileName length byte 200
  put32(10, 100000);               // LastRecord far beyond the file
  WriteWholeFile(dir() / "QORVSIFT.IDX", idx);

  Open();
  EXPECT_EQ(s->error.Get(), kErrNone);
  EXPECT_NE(console.find("* index file shortened"), std::string::npos);
  Close();
  EXPECT_EQ(s->error.Get(), kErrNone);
  // An oversized length byte costs only the text behind it, so "longname" stays with its data. An
  // impossible offset, size or date costs the whole entry.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"good", "longname"}));
  std::string fixed = ReadWholeFile(dir() / "QORVSIFT.IDX");
  ASSERT_EQ(fixed.size(), 3u * 512);
  // "longname" is record 2 now. The cast matters because a plain char may be signed, and a length
  // of 200 would then read as negative and pass.
  EXPECT_LE(static_cast<uint8_t>(fixed[2 * 512 + 279]), 80);
  ExpectLiveDataIntact();
}

// A failure while the new files are written leaves the old pair as it was.
TEST_F(MaintenanceTest, WriteFailureLeavesTheOldPair) {
  // Both kinds of compression meet both kinds of failure: a full disk keeps its own error code,
  // and any other write error is reported as kErrCompress.
  struct Case {
    IoStatus injected;
    uint8_t expected;
    bool mostly_dead;
  } cases[] = {
      {kIoDiskFull, kErrDiskFull, true},
      {kIoOther, kErrCompress, true},
      {kIoDiskFull, kErrDiskFull, false},
      {kIoOther, kErrCompress, false},
  };
  for (const Case& c : cases) {
    Reset();
    // Mostly dead: every 7th part lives (both files rewritten); otherwise
    // every 5th is deleted (the index alone).
    std::vector<TestPart> parts;
    for (int i = 0; i < 150; ++i) {
      // Mostly dead leaves 22 of 150 parts, 44000 of 300000 bytes, well under half. The other case
      // leaves 120 parts, 240000 bytes, and so rewrites the index alone.
      bool dead = c.mostly_dead ? i % 7 != 0 : i % 5 == 0;
      parts.push_back({"p" + std::to_string(i), 0, 2000, dead ? MarkDeleted : uint8_t{0}});
    }
    Build(parts);
    std::string idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
    std::string dat = ReadWholeFile(dir() / "QORVSIFT.DAT");
    Open();
    // Nothing was stored in this run, so the flag is set by hand; without it the close would skip
    // the compression and no write would fail.
    s->db.index_changed = true;
    // Writes to the temporary files fail; the old files are not written.
    s->files.fault = [&](FileOp op, const File& f, int64_t, size_t) -> IoStatus {
      // The temporary names end in an underscore and the real ones do not, which is enough to tell
      // them apart. The test for an empty name has to come first, because back() on an empty
      // string is undefined.
      if (op == FileOp::Write && !f.name.empty() && f.name.back() == '_') return c.injected;
      return kIoOk;
    };
    Close();
    EXPECT_EQ(s->error.Get(), c.expected);
    EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.IDX"), idx);
    EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), dat);
    // A failed run must clean up after itself: a QORVSIFT.DA_ left alone would be taken for an
    // unfinished swap at the next open and replace the good data file.
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.ID_"));
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.DA_"));
  }
}

TEST_F(MaintenanceTest, InterruptedSwapIsFinishedOrDiscardedAtOpen) {
  // A data temp without an index temp is read as a swap whose index is already in place, so the
  // data file must follow. As long as the index temp exists the old pair is still the valid one,
  // and the temps are thrown away.
  struct Case {
    const char* name;
    bool index_temp, data_temp;
    bool data_replaced;
  } cases[] = {
      {"data temp alone: swap finished", false, true, true},
      {"both temps: discarded", true, true, false},
      {"index temp alone: discarded", true, false, false},
  };
  for (const Case& c : cases) {
    Reset();
    Build({{"a", 0, 100}});
    if (c.index_temp) WriteWholeFile(dir() / "QORVSIFT.ID_", "partial index");
    if (c.data_temp) WriteWholeFile(dir() / "QORVSIFT.DA_", Data("a"));
    // Only in the case to be finished does the data file start with other content, so the
    // comparison below shows that the temp took its place.
    if (c.data_temp && !c.index_temp) WriteWholeFile(dir() / "QORVSIFT.DAT", "old data, longer");
    RecoverInterruptedCompression(dir().path());
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.ID_")) << c.name;
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.DA_")) << c.name;
    EXPECT_EQ(ReadWholeFile(dir() / "QORVSIFT.DAT"), Data("a")) << c.name;
  }
}

TEST_F(MaintenanceTest, SummaryAtTheLastCloseOnly) {
  // 100 of 5100 bytes are live, so the close rewrites both files and the run goes through a second
  // open and close.
  Build({{"a", 0, 100}, {"dead", 0, 5000, MarkDeleted}});
  s->settings.LOGSUMPATH = dir().path();
  s->run.command_set = CmdDecodeInput | CmdSummary;
  s->stats.input_files = 2;
  s->stats.input_bytes_listed = 4096;
  OpenAndClose(true);  // compresses, then reopens and closes again
  EXPECT_EQ(Count(console, "processed files:"), 1);
  IndexHeader h = Header();
  // The totals are added once in spite of the two closes: 2 files, and 4096 listed bytes as 4 kB.
  EXPECT_EQ(h.lifetime[LifeInputFiles], 2);
  EXPECT_EQ(h.lifetime[LifeInputKilobytes], 4);
  EXPECT_TRUE(PathExists(dir() / "QORVSIFT.SUM"));

  // Nothing listed, nothing created: "no files found", totals untouched.
  Reset();
  Build({{"a", 0, 100}});
  s->run.command_set = CmdDecodeInput | CmdSummary;
  OpenAndClose(false);
  // The memory report of a decoding run comes first.
  EXPECT_EQ(console, " -> 0 kb used\nno files found\n");
}

}  // namespace
}  // namespace qs
