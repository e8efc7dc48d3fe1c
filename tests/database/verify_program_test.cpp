// The program's -V on a damaged database, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/maintenance_fixture.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::RunCommand;
using test::TempDir;
using test::WriteWholeFile;

// Runs the built program in a scratch directory, so its command line, settings file, console
// output, log and exit code are tested together. The database is built in-process beforehand;
// Install only puts the program and its settings around it.
class VerifyProgramTest : public test::DatabaseFixture {
 protected:
  // The program beside its QORVSIFT.INI, the database in "db/".
  void Install(const std::string& loglevel) {
    namespace fs = std::filesystem;
    // Names are appended directly, so the path must end with a slash.
    const std::string root = dir().path();
    fs::copy_file(QORVSIFT_BINARY, root + "qorvsift");
    for (const char* d : {"files", "files/bad", "logs"}) fs::create_directories(root + d);
    WriteWholeFile(root + "QORVSIFT.INI",
                   "[GENERAL]\r\n"
                   "DATABASEPATH=db\r\n"
                   "EXTRACTPATH=files\r\n"
                   "EXTRACTBADPATH=files/bad\r\n"
                   "LOGPATH=logs\r\n"
                   "LOGSUMPATH=logs\r\n"
                   // The parts carry a fixed date; the real clock must not expire them.
                   "DELDAYS=30000\r\n"
                   "LOGLEVEL=" + loglevel + "\r\n"
                   "[END]\r\n");
  }
};

TEST_F(VerifyProgramTest, CutIndexAndDataFileAreRepaired) {
  // The database lives in a subdirectory of the installation.
  s->settings.DATABASEPATH = dir().path() + "db/";
  std::filesystem::create_directories(s->settings.DATABASEPATH);
  std::vector<test::TestPart> parts;
  // Each part has 1000 bytes, so part n occupies bytes (n - 1) * 1000 up to n * 1000 of the data
  // file.
  for (int i = 1; i <= 10; ++i) parts.push_back({"r" + std::to_string(i), 0, 1000});
  Build(parts);
  for (const char* name : {"QORVSIFT.IDX", "QORVSIFT.DAT"}) {
    // Build leaves both files in the fixture's own directory; they are moved to where the INI file
    // will point.
    std::filesystem::rename(dir() / name, s->settings.DATABASEPATH + name);
  }
  const std::string db = s->settings.DATABASEPATH;
  // The header fills the first 512 bytes and record n starts at n * 512, so this cut keeps records
  // 1 to 6 whole.
  std::filesystem::resize_file(db + "QORVSIFT.IDX", 7 * 512 + 100);  // inside record 7
  std::filesystem::resize_file(db + "QORVSIFT.DAT", 4500);           // inside part 5
  Install("");  // an empty level: the check's lines are logged all the same

  // Standard input is empty, so the program cannot sit waiting for a key.
  test::CommandResult result = RunCommand("cd '" + dir().path() + "' && ./qorvsift -V </dev/null");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("checking database"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("* index file shortened"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("* data file shortened"), std::string::npos) << result.output;
  // Six whole records survive the index cut. Part 5 would end at byte 5000 and part 6 starts
  // there, both beyond the 4500 bytes left, so these two are dropped.
  const std::string result_line = "6 records checked, 2 dropped, 0 repaired\n";
  ASSERT_GE(result.output.size(), result_line.size());
  // The result line must be the very last output, not merely appear somewhere in it.
  EXPECT_EQ(result.output.substr(result.output.size() - result_line.size()), result_line)
      << result.output;

  std::string idx = ReadWholeFile(db + "QORVSIFT.IDX");
  // Header plus four records: the index is shortened a second time, behind the last record that
  // still has its data.
  ASSERT_EQ(idx.size(), 5u * 512);  // r1 .. r4 remain
  IndexHeader h = DecodeIndexHeader(reinterpret_cast<const uint8_t*>(idx.data()));
  EXPECT_EQ(h.last_record, 4);
  EXPECT_EQ(h.data_end, 4000);
  EXPECT_EQ(ReadWholeFile(db + "QORVSIFT.DAT"),
            Data("r1") + Data("r2") + Data("r3") + Data("r4"));

  std::string log = ReadWholeFile(dir() / "logs/QORVSIFT.LOG");
  EXPECT_NE(log.find(" checking database\r\n"), std::string::npos) << log;
  // In the log these detail lines are indented by 18 blanks, which the console check above does
  // not ask for.
  EXPECT_NE(log.find(std::string(18, ' ') + "* index file shortened\r\n"), std::string::npos);
  EXPECT_NE(log.find(std::string(18, ' ') + "* data file shortened\r\n"), std::string::npos);
  for (int record : {5, 6}) {
    EXPECT_NE(log.find(std::string(18, ' ') + "* record " + std::to_string(record) +
                       " dropped (its data are not in the data file)\r\n"),
              std::string::npos)
        << log;
  }
  // No ID_ or DA_ file may remain beside the repaired database.
  EXPECT_FALSE(std::filesystem::exists(db + "QORVSIFT.ID_"));
  EXPECT_FALSE(std::filesystem::exists(db + "QORVSIFT.DA_"));

  // A second -V finds nothing to repair.
  result = RunCommand("cd '" + dir().path() + "' && ./qorvsift -V </dev/null");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("shortened"), std::string::npos) << result.output;
  // The leading line break anchors the count, so a line such as "14 records checked" would not
  // match.
  EXPECT_NE(result.output.find("\n4 records checked, 0 dropped, 0 repaired\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(ReadWholeFile(db + "QORVSIFT.IDX").size(), 5u * 512);
}

}  // namespace
}  // namespace qs
