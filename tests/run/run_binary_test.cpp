// Runs the real program: usage, exit codes, the missing -E= directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  test::CommandResult missing = Run("-T");
  EXPECT_EQ(missing.exit_code, 254);
  const std::string tail = "\nunable to read INI file\n";
  ASSERT_GE(missing.output.size(), tail.size()) << missing.output;
  EXPECT_EQ(missing.output.substr(missing.output.size() - tail.size()), tail) << missing.output;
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

}  // namespace
}  // namespace qs
