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

}  // namespace
}  // namespace qs
