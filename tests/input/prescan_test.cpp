// The pre-scan record QORVSIFT.DIR: byte layout, sorting, lookup, and the
// -R / -C runs of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/screen.h"
#include "input/directory_prescan.h"
#include "input/input_files.h"
#include "logs/run_statistics.h"
#include "mail_fixture.h"
#include "system/error_code.h"
#include "run/program.h"
#include "run/session.h"
#include "run/stages.h"

namespace qs {
namespace {

// The image is a 258-byte head followed by 81 bytes per name. The head holds the pattern's length
// in byte 0, its text from byte 1 and the number of names in bytes 256 and 257, low byte first. A
// name slot is one length byte and room for 80 characters, so the second name starts at 258 + 81 =
// 339.
TEST(ScanRecord, ByteLayout) {
  ScanRecord record;
  record.pattern = "/p/*.PKT";
  record.names = {"A.PKT", "b"};
  std::string bytes = EncodeScanRecord(record);
  ASSERT_EQ(bytes.size(), 258u + 2 * 81);
  std::string expected(258 + 2 * 81, '\0');
  expected[0] = 8;
  expected.replace(1, 8, "/p/*.PKT");
  expected[256] = 2;
  expected[258] = 5;
  expected.replace(259, 5, "A.PKT");
  expected[339] = 1;
  expected[340] = 'b';
  // Comparing the whole image also demands that the unused bytes are zero, since expected was
  // filled with zeros.
  EXPECT_EQ(bytes, expected);

  ScanRecord back;
  ASSERT_TRUE(DecodeScanRecord(bytes, back));
  EXPECT_EQ(back.pattern, record.pattern);
  EXPECT_EQ(back.names, record.names);
}

// The size must fit the stored count exactly, so one byte more or less is refused. Three names
// would need 258 + 3 * 81 = 501 bytes where the image has 420, and a name length of 81 does not
// fit its slot.
TEST(ScanRecord, DamagedImagesAreRefused) {
  ScanRecord record;
  record.pattern = "x";
  record.names = {"one", "two"};
  const std::string good = EncodeScanRecord(record);
  ScanRecord out;
  std::string longer = good + "z";
  std::string shorter = good.substr(0, good.size() - 1);
  std::string count_too_big = good;
  count_too_big[256] = 3;
  std::string name_too_long = good;
  name_too_long[258] = 81;
  // This image has exactly the size its count asks for and all its name lengths are zero, so only
  // the count itself can be the ground for refusing it.
  std::string count_806(258 + 81 * 806, '\0');
  count_806[256] = static_cast<char>(806 & 0xFF);
  count_806[257] = static_cast<char>(806 >> 8);
  for (const std::string* bad : {&longer, &shorter, &count_too_big, &name_too_long, &count_806}) {
    EXPECT_FALSE(DecodeScanRecord(*bad, out));
  }
  EXPECT_FALSE(DecodeScanRecord("", out));
  // The same out was passed to the failed calls before, so a refusal must not leave anything in it
  // that spoils a later decode.
  EXPECT_TRUE(DecodeScanRecord(good, out));
}

// Bytes compare as unsigned values: capitals come before small letters and \x81 comes after them
// all. A name sorts before its own extensions, and duplicates stay in the list.
TEST(ScanRecord, SortAndLookupCompareBytes) {
  std::vector<std::string> names = {"b", "B", "a.pkt", "a", "\x81x", "A", "ab", "a"};
  // The last argument is the index of the last element, not the size.
  SortNames(names, 0, static_cast<int>(names.size()) - 1);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a", "a", "a.pkt", "ab", "b", "\x81x"}));
  for (const std::string& n : names) EXPECT_TRUE(NameListed(names, n)) << n;
  // The absent names include the empty one and beginnings of listed names, such as "a.pk" for
  // "a.pkt", so a match on a prefix would show up here.
  for (const char* absent : {"", "C", "a.pk", "aa", "\x81", "c"}) EXPECT_FALSE(NameListed(names, absent));
  std::vector<std::string> none;
  EXPECT_FALSE(NameListed(none, "a"));
}

class PrescanRun : public test::MailRun {};

TEST_F(PrescanRun, RecordThenDecodeOnlyWhatIsNew) {
  if (!DecodingAvailable()) GTEST_SKIP() << "the decoding stages are not all in this build";
  const std::string pack = dir.path() + "pack/";
  std::filesystem::create_directory(pack);
  for (const char* n : {"c.pkt", "a.pkt", "b.pkt"}) test::WriteWholeFile(pack + n, "old packet");
  test::WriteWholeFile(pack + "note.txt", "not matched");

  // note.txt does not match the pattern, so three names are recorded: 258 + 3 * 81 = 501 bytes.
  test::CommandResult r = Run("-R=" + pack + "*.pkt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("reading directory...done, now extract files to this directory"), std::string::npos)
      << r.output;
  std::string image = test::ReadWholeFile(dir.path() + "db/QORVSIFT.DIR");
  ASSERT_EQ(image.size(), 501u);
  ScanRecord record;
  ASSERT_TRUE(DecodeScanRecord(image, record));
  EXPECT_EQ(record.pattern, pack + "*.pkt");
  // The files were created as c, a, b; the record holds them sorted.
  EXPECT_EQ(record.names, (std::vector<std::string>{"a.pkt", "b.pkt", "c.pkt"}));

  // The unpacker adds two packets and brings a.pkt again under its old name.
  std::filesystem::remove(pack + "a.pkt");
  for (const char* n : {"a.pkt", "d.pkt", "e.pkt"}) test::WriteWholeFile(pack + n, "Subject: x\nnew\n");
  r = Run("-C");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("searching for new files..."), std::string::npos);
  EXPECT_NE(r.output.find("processed files:                 2"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVSIFT.DIR"));

  // The first -C removed the record, so a second one has nothing to compare with and ends with
  // 254.
  r = Run("-C");
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_NE(r.output.find("no directory prescaned\n"), std::string::npos) << r.output;
}

TEST_F(PrescanRun, DamagedRecordAndMissingDirectory) {
  // 300 zero bytes give a count of 0, which calls for 258 bytes, so the size does not fit. The
  // damaged record is deleted as well, and the next run does not stumble over it again.
  test::WriteWholeFile(dir.path() + "db/QORVSIFT.DIR", std::string(300, '\0'));
  test::CommandResult r = Run("-C");
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_NE(r.output.find("QORVSIFT.DIR damaged!\n"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVSIFT.DIR"));

  // The directory is missing, so the run must fail without leaving a record behind.
  r = Run("-R=" + dir.path() + "nowhere/*.pkt");
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_NE(r.output.find("error: " + dir.path() + "nowhere"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" doesn't exist\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVSIFT.DIR"));
}

TEST_F(PrescanRun, PatternDefaultsToEveryFileOfTheCurrentDirectory) {
  std::filesystem::create_directory(dir / "cur");
  test::WriteWholeFile(dir.path() + "cur/x", "1");
  test::WriteWholeFile(dir.path() + "cur/.hidden", "1");
  // Started inside cur with an empty pattern. The record still lands in the db directory one level
  // up, and its pattern holds the full path of cur.
  test::CommandResult r = test::RunCommand("cd " + dir.path() + "cur && ../qorvsift -R= </dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  ScanRecord record;
  ASSERT_TRUE(DecodeScanRecord(test::ReadWholeFile(dir.path() + "db/QORVSIFT.DIR"), record));
  EXPECT_EQ(record.pattern, dir.path() + "cur/*.*");
  // "*.*" also takes a name without a dot, such as x, but leaves out names that begin with one.
  EXPECT_EQ(record.names, (std::vector<std::string>{"x"}));
}

// A second -R run finds the record of an earlier one and waits for it. What
// ends the wait decides whether the record is overwritten: a key goes on, an
// error code (Ctrl+C, or a failure) ends the run and leaves it untouched.
TEST(PrescanGuard, AnErrorDuringTheWaitEndsTheRunWithoutWriting) {
  const struct {
    const char* what;
    uint8_t error;  // 0: a key is pressed instead
    const char* last_line;
    bool overwritten;
  } cases[] = {
      {"Ctrl+C", kErrAborted, "aborted by user\n", false},
      {"failure", kErrDiskFull, "a critical error occurred: disk full\n", false},
      {"key", 0, "reading directory...done, now extract files to this directory\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::filesystem::create_directory(dir / "db");
    std::filesystem::create_directory(dir / "pack");
    test::WriteWholeFile(dir.path() + "pack/new.pkt", "x");
    const std::string record_path = dir.path() + "db/QORVSIFT.DIR";
    test::WriteWholeFile(record_path, "earlier record");

    auto session = std::make_unique<Session>();
    std::string printed;
    session->out.capture = &printed;
    // Set by hand because the stage that reads the INI is not run. The path needs its closing
    // slash.
    session->settings.DATABASEPATH = dir.path() + "db/";
    auto keys = std::make_shared<std::deque<RawKey>>();
    session->screen.keys = QueuedKeys(keys);
    int64_t now = 0;
    session->screen.monotonic_ms = [&] { return now; };
    session->screen.sleeper = [&](int ms) {
      now += ms;
      // The wait is ended once, after two seconds. The step before, at 1900 ms, had 58.1 seconds
      // left, which is why 58 is the last figure printed.
      if (now != 2000) return;
      if (c.error != 0) {
        session->error.Set(c.error);
      } else {
        keys->push_back(RawKey{' ', 0x39});
      }
    };
    // Only the pre-scan stage: no INI, no database.
    StageTable table{};
    // The row is copied to the same index it has in kStageTable; the others stay
    // value-initialised.
    for (const StageRow& row : kStageTable) {
      if (row.bit == CmdReadDir) table[static_cast<size_t>(&row - kStageTable.data())] = row;
    }

    const int code = RunProgram(*session, {"qorvsift", "-R=" + dir.path() + "pack/*.pkt"}, table,
                                nullptr);

    EXPECT_EQ(code, c.error) << printed;
    EXPECT_NE(printed.find("\r58\rSchwupps...\n"), std::string::npos) << printed;
    // Cuts out the last printed line. The search starts one character before the final newline, so
    // it finds the newline that ends the line above: for "a\nb\n" the result is "b\n".
    const std::string tail = printed.substr(printed.rfind('\n', printed.size() - 2) + 1);
    EXPECT_EQ(tail, c.last_line) << printed;
    // Holds in both directions: the directory is read if and only if a key ended the wait.
    EXPECT_EQ(printed.find("reading directory") != std::string::npos, c.overwritten) << printed;
    const std::string image = test::ReadWholeFile(record_path);
    EXPECT_EQ(image != "earlier record", c.overwritten);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/.QORVSIFT.DI_"));
    if (c.overwritten) {
      ScanRecord record;
      ASSERT_TRUE(DecodeScanRecord(image, record));
      EXPECT_EQ(record.names, (std::vector<std::string>{"new.pkt"}));
    }
  }
}

// A record is used up by -C, but an abort during the walk keeps it: the
// new files were not read, and the next -C must still find them new.
TEST(PrescanCheck, AnAbortKeepsTheRecord) {
  for (uint8_t error : {uint8_t{0}, kErrAborted}) {
    SCOPED_TRACE(int{error});
    test::TempDir dir;
    std::filesystem::create_directory(dir / "db");
    std::filesystem::create_directory(dir / "pack");
    test::WriteWholeFile(dir.path() + "pack/old.pkt", "x");
    test::WriteWholeFile(dir.path() + "pack/new.pkt", "y");
    ScanRecord record;
    record.pattern = dir.path() + "pack/*.pkt";
    record.names = {"old.pkt"};
    const std::string record_path = dir.path() + "db/QORVSIFT.DIR";
    test::WriteWholeFile(record_path, EncodeScanRecord(record));

    InputState input;
    RunStatistics stats;
    ConsoleOutput out;
    std::string printed;
    out.capture = &printed;
    ErrorCode error_code;
    // The code is set before the call, so the walk meets the abort from its start. With 0 the same
    // call runs through normally.
    error_code.Set(error);
    // The result is true in both cases, so a caller cannot tell an abort from it and has to look
    // at the error code.
    EXPECT_TRUE(CheckDirectory(input, stats, out, error_code, dir.path() + "db/")) << printed;
    EXPECT_EQ(std::filesystem::exists(record_path), error == kErrAborted);
    if (error == 0) {
      // old.pkt is listed in the record, so only new.pkt reaches the input list.
      ASSERT_EQ(input.list.size(), 1u);
      EXPECT_EQ(input.list[0].name, "new.pkt");
    }
  }
}

}  // namespace
}  // namespace qs
