// The real program with -T on a valid, a broken and a missing QORVSIFT.INI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/system_configuration.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::RunCommand;
using test::TempDir;

// Copies the program into `dir` (it reads the INI from its own directory)
// and runs it there with -T, without a keyboard.
test::CommandResult RunTest(const TempDir& dir) {
  // One test runs the program twice in the same directory; without overwrite_existing the second
  // copy would throw.
  std::filesystem::copy_file(QORVSIFT_BINARY, dir / "qorvsift",
                             std::filesystem::copy_options::overwrite_existing);
  return RunCommand("cd '" + dir.path() + "' && ./qorvsift -T </dev/null");
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned: a tail of 5 bytes against a
  // text of 3 would wrap round and make compare throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(IniEndToEndTest, ValidConfigurationIsOkay) {
  TempDir dir;
  // mkdir makes no parent directories, so files has to come before files/bad.
  for (const char* d : {"db", "files", "files/bad"}) mkdir((dir / d).c_str(), 0700);
  test::WriteWholeFile(dir / "QORVSIFT.INI",
                       "[GENERAL]\r\nDATABASEPATH=db\r\nEXTRACTPATH=files\r\n"
                       "EXTRACTBADPATH=files/bad\r\nLOGLEVEL=ALL\r\n[END]\r\n");
  auto r = RunTest(dir);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "INI file is okay\n")) << r.output;
}

TEST(IniEndToEndTest, BrokenConfigurationStopsWith254) {
  // The first row fails on the MEMSIZE line itself. The second is refused at [END], its third
  // line, because EXTRACTPATH never came. The empty INI has no line to blame, so its message
  // carries no line number.
  const struct {
    std::string ini;
    std::string tail;
  } cases[] = {
      {"[GENERAL]\nDATABASEPATH=db\nMEMSIZE=40000\n[END]\n",
       "error in line 3 of INI file !\nreason: invalid MEMSIZE setting\n"},
      {"[GENERAL]\nDATABASEPATH=db\n[END]\n",
       "error in line 3 of INI file !\nreason: path for new files not defined\n"},
      {"", "\npath for database not defined\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    TempDir dir;
    // The database directory exists so that the first two rows get past DATABASEPATH to the error
    // they are about.
    mkdir((dir / "db").c_str(), 0700);
    test::WriteWholeFile(dir / "QORVSIFT.INI", c.ini);
    auto r = RunTest(dir);
    EXPECT_EQ(r.exit_code, 254) << r.output;
    EXPECT_TRUE(EndsWith(r.output, c.tail + "INI file: " + dir.path() + "QORVSIFT.INI\n"))
        << r.output;
    EXPECT_EQ(r.output.find("INI file is okay"), std::string::npos);
  }
}

TEST(IniEndToEndTest, MissingConfigurationAndMissingDirectory) {
  test::NoSystemConfiguration guard;
  // The program tries the system file after the one in its own directory, so an existing system
  // file would be read and the two "No such file" messages would not appear.
  if (guard.present()) GTEST_SKIP() << "/etc/qorvsift/QORVSIFT.INI exists: the program would read it";
  TempDir dir;
  auto r = RunTest(dir);
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "\nunable to read INI file\n  " + dir.path() +
                                     "QORVSIFT.INI: No such file or directory\n"
                                     "  /etc/qorvsift/QORVSIFT.INI: No such file or directory\n"))
      << r.output;

  // Without a keyboard the question is answered No at once; without a
  // terminal on standard output there is no countdown.
  test::WriteWholeFile(dir / "QORVSIFT.INI", "[GENERAL]\nDATABASEPATH=db\n");
  r = RunTest(dir);
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_TRUE(EndsWith(r.output, dir.path() + "db/ doesn't exist\nCreate (Yes/No/All) ?\n"
                                     "error in line 2 of INI file !\nreason: " + dir.path() +
                                     "db/ doesn't exist\nINI file: " + dir.path() + "QORVSIFT.INI\n"))
      << r.output;
  struct stat st;
  // stat has to fail here: the question answered No must leave the directory uncreated.
  EXPECT_NE(stat((dir / "db").c_str(), &st), 0);
}

TEST(IniEndToEndTest, TheBundledExampleIsValid) {
  TempDir dir;
  std::filesystem::copy_file(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI",
                             dir / "QORVSIFT.INI");
  // The example's relative paths resolve against the temporary directory, so its directories are
  // made there first; a missing one could not be created without a keyboard.
  for (const char* d : {"database", "files", "files/bad", "logs"}) mkdir((dir / d).c_str(), 0700);
  auto r = RunTest(dir);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "INI file is okay\n")) << r.output;
}

}  // namespace
}  // namespace qs
