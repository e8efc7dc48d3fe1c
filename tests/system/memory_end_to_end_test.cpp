// The budget line of the real program, for the MEMSIZE settings and run kinds.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::RunCommand;
using test::TempDir;
using test::WriteWholeFile;

// A program directory with the example configuration, MEMSIZE replaced.
void SetUpProgram(const TempDir& dir, const std::string& memsize) {
  std::string ini = ReadWholeFile(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI");
  ASSERT_FALSE(ini.empty());
  size_t at = ini.find("MEMSIZE=");
  ASSERT_NE(at, std::string::npos);
  size_t end = ini.find_first_of("\r\n", at);
  ini.replace(at, end - at, "MEMSIZE=" + memsize);
  WriteWholeFile(dir / "QORVSIFT.INI", ini);
  ASSERT_EQ(RunCommand("cp '" + std::string(QORVSIFT_BINARY) + "' '" + dir.path() + "'").exit_code, 0);
  for (const char* sub : {"database", "files", "files/bad", "logs", "in"})
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  WriteWholeFile(dir / "in/mail.txt", "Subject: hello\r\n\r\nno coded data here\r\n");
}

// True when text holds a whole line "<head><digits><tail>" (tail may be empty
// and head then holds the whole line).
bool HasLine(const std::string& text, const std::string& head, const std::string& tail) {
  for (size_t at = text.find("\n" + head); at != std::string::npos;
       at = text.find("\n" + head, at + 1)) {
    size_t pos = at + 1 + head.size();
    if (tail.empty()) {
      if (pos < text.size() && text[pos] == '\n') return true;
      continue;
    }
    size_t digits = pos;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > pos && text.compare(digits, tail.size() + 1, tail + "\n") == 0) return true;
  }
  return false;
}

TEST(MemoryEndToEnd, BudgetLineOfTheRunKinds) {
  const struct {
    const char* memsize;
    const char* args;
    const char* head;  // the budget line up to the amount used
    const char* tail;  // behind the amount used; empty: no amount
    bool budget_shown;
  } cases[] = {
      // A decoding run leaves the line open for the use at the close.
      {"AUTO", "in/mail.txt", "Using up to 2048 kb RAM -> ", " kb used", true},
      // Other runs end the line at once.
      {"1000", "-X", "Using up to 992 kb RAM", "", true},
      {"128", "-L", "Using up to 128 kb RAM", "", true},
      // Below 128 KB: no cache, nothing printed, no use reported.
      {"100", "-X", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.memsize) + " " + c.args);
    TempDir dir;
    SetUpProgram(dir, c.memsize);
    test::CommandResult r =
        RunCommand("cd '" + dir.path() + "' && timeout 60 ./qorvsift " + c.args + " </dev/null");
    if (c.budget_shown) {
      EXPECT_TRUE(HasLine(r.output, c.head, c.tail)) << r.output;
    }
    EXPECT_EQ(r.output.find("Using up to") != std::string::npos, c.budget_shown) << r.output;
    EXPECT_EQ(r.output.find(" kb used") != std::string::npos, c.args[0] != '-') << r.output;
  }
}

}  // namespace
}  // namespace qs
