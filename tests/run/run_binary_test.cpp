// Runs the real program: usage, exit codes, the missing -E= directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/system_configuration.h"
#include "support/test_support.h"

namespace qs {
namespace {

class RunBinaryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QORVSIFT_BINARY, dir.path() + "qorvsift");
  }
  test::CommandResult Run(const std::string& args) {
    // Standard input is not a terminal, so nothing waits for a key.
    return test::RunCommand("cd " + dir.path() + " && ./qorvsift " + args + " </dev/null");
  }
  test::TempDir dir;
};

constexpr const char* kUsageStart =
    "\n"
    "Function: decodes with UUENCODE, XXENCODE, BASE64 or BINHEX encoded files out\n";
constexpr const char* kUsageEnd = "  -V[ERIFY]              to verify database\n";

TEST_F(RunBinaryTest, UsageAndExitCode0) {
  for (const char* args : {"", "-Q", "--help", "-h"}) {
    SCOPED_TRACE(args);
    test::CommandResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    size_t start = r.output.find(kUsageStart);
    ASSERT_NE(start, std::string::npos) << r.output;
    EXPECT_GT(start, 0u);  // the banner comes first
    std::string end = kUsageEnd;
    ASSERT_GE(r.output.size(), end.size());
    EXPECT_EQ(r.output.substr(r.output.size() - end.size()), end);
  }
}

TEST_F(RunBinaryTest, MissingExtractDirectoryEndsWith254) {
  for (const char* args : {"-E=/no/such/dir", "-E=/no/such/dir -X", "-X -E=/no/such/dir/"}) {
    SCOPED_TRACE(args);
    test::CommandResult r = Run(args);
    EXPECT_EQ(r.exit_code, 254);
    const std::string tail = "\n\n/no/such/dir/ doesn't exist\n";  // banner line end, empty line, message
    ASSERT_GE(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
  }
}

TEST_F(RunBinaryTest, OutputThroughAPipeIsPlainUtf8Lines) {
  test::CommandResult r = Run("-Q | cat");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);  // no terminal control
}

// -T with the example configuration says so and ends with 0; without a
// configuration only the reader's message is shown, and the code is 254.
TEST_F(RunBinaryTest, TestSwitchWithAndWithoutConfiguration) {
  test::NoSystemConfiguration guard;
  if (guard.present()) GTEST_SKIP() << "/etc/qorvsift/QORVSIFT.INI exists: the program would read it";
  test::CommandResult missing = Run("-T");
  EXPECT_EQ(missing.exit_code, 254);
  const std::string tail = "\nunable to read INI file\n  " + dir.path() +
                           "QORVSIFT.INI: No such file or directory\n";
  EXPECT_NE(missing.output.find(tail), std::string::npos) << missing.output;
  EXPECT_EQ(missing.output.find("INI file is okay"), std::string::npos);

  std::filesystem::copy_file(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI",
                             dir / "QORVSIFT.INI");
  for (const char* sub : {"database", "files", "files/bad", "logs"})
    std::filesystem::create_directories(dir / sub);
  test::CommandResult okay = Run("-TEST");
  EXPECT_EQ(okay.exit_code, 0) << okay.output;
  const std::string okay_tail = "\nINI file is okay\n";
  ASSERT_GE(okay.output.size(), okay_tail.size()) << okay.output;
  EXPECT_EQ(okay.output.substr(okay.output.size() - okay_tail.size()), okay_tail) << okay.output;
}

// A run waiting for another instance's pre-scan file ends at once on Ctrl+C,
// SIGTERM or SIGHUP: the closing sequence runs and "aborted by user" is the
// last line, with exit code 255.
TEST_F(RunBinaryTest, SignalEndsAWaitingRunWithAbortedByUser) {
  std::filesystem::copy_file(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI",
                             dir / "QORVSIFT.INI");
  for (const char* sub : {"database", "files", "files/bad", "logs", "in"})
    std::filesystem::create_directories(dir / sub);
  test::WriteWholeFile(dir / "in/a.pkt", "x");
  for (const char* sig : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    test::WriteWholeFile(dir / "database/QORVSIFT.DIR", "x");
    // The shell waits until the program shows its notice, then signals it.
    test::CommandResult r = test::RunCommand(
        "cd " + dir.path() +
        " && (./qorvsift '-R=in/*.*' </dev/null >out.txt 2>&1 & pid=$!;"
        " for i in $(seq 300); do grep -q 'abort waiting' out.txt && break; sleep 0.1; done;"
        " sleep 0.3; kill -" + sig + " $pid; wait $pid; echo \"exit=$?\")");
    EXPECT_NE(r.output.find("exit=255"), std::string::npos) << r.output;
    std::string out = test::ReadWholeFile(dir / "out.txt");
    const std::string tail = "\n\naborted by user\n";
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_NE(out.find("Schwupps..."), std::string::npos) << out;
  }
}

TEST_F(RunBinaryTest, VersionPrintsTheBannerAndEnds0) {
  for (const char* args : {"--version", "-T --version", "--version a.pkt"}) {
    SCOPED_TRACE(args);
    test::CommandResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.rfind("QorvSift/2 1.24e", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("GNU General Public License"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Usage"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("INI"), std::string::npos) << r.output;  // nothing was run
  }
}

// The banner stays on standard output; what stopped the run goes to standard
// error, so `qorvsift ... >/dev/null` from cron still shows it.
TEST_F(RunBinaryTest, MessagesOfAStoppedRunGoToStandardError) {
  test::NoSystemConfiguration guard;
  if (guard.present()) GTEST_SKIP() << "/etc/qorvsift/QORVSIFT.INI exists: the program would read it";
  const auto streams = [&](const std::string& args, const std::string& redirect) {
    return test::RunCommand("cd " + dir.path() + " && (./qorvsift " + args + " </dev/null " +
                            redirect + ")");
  };
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"-T", "unable to read INI file\n"},
      {"-E=/no/such/dir", "/no/such/dir/ doesn't exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::CommandResult out = streams(c.args, "2>/dev/null");
    test::CommandResult err = streams(c.args, "2>&1 >/dev/null");
    EXPECT_EQ(out.exit_code, 254);
    EXPECT_EQ(err.exit_code, 254);
    EXPECT_EQ(out.output.rfind("QorvSift/2 1.24e", 0), 0u) << out.output;
    EXPECT_EQ(out.output.find(c.message), std::string::npos) << out.output;
    EXPECT_EQ(err.output.rfind(c.message, 0), 0u) << err.output;
    EXPECT_EQ(err.output.find("QorvSift/2"), std::string::npos) << err.output;
  }
}

// QORVSIFT_INI names the configuration; relative directories in it are taken
// from its own directory, wherever the program runs.
TEST_F(RunBinaryTest, TheVariableNamesTheConfiguration) {
  for (const char* sub : {"conf/db", "conf/files", "conf/bad", "elsewhere"})
    std::filesystem::create_directories(dir / sub);
  test::WriteWholeFile(dir / "conf/my.ini",
                       "[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=files\nEXTRACTBADPATH=bad\n[END]\n");
  test::WriteWholeFile(dir / "QORVSIFT.INI", "[GENERAL]\nMEMSIZE=99999\n[END]\n");  // not read
  test::CommandResult r = test::RunCommand("cd " + dir.path() +
                                           "elsewhere && QORVSIFT_INI=../conf/my.ini ../qorvsift -T"
                                           " </dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("\nINI file is okay\n"), std::string::npos) << r.output;

  r = test::RunCommand("cd " + dir.path() + " && QORVSIFT_INI=" + dir.path() +
                       "conf/none.ini ./qorvsift -T </dev/null");
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_NE(r.output.find("unable to read INI file\n  " + dir.path() +
                          "conf/none.ini: No such file or directory\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("QORVSIFT.INI:"), std::string::npos) << r.output;  // tried alone
}

}  // namespace
}  // namespace qs
