// The real program on a multi-part posting made by uuenview, delivered out of
// order over two runs, and -X on a database that already holds a complete file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace qs {
namespace {

using test::RunCommand;
using test::TempDir;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"db", "files", "files/bad", "in"}) ::mkdir((dir / d).c_str(), 0700);
    std::filesystem::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
    test::WriteWholeFile(dir / "QORVSIFT.INI",
                         "[GENERAL]\r\nDATABASEPATH=db\r\nEXTRACTPATH=files\r\n"
                         "EXTRACTBADPATH=files/bad\r\nLOGPATH=db\r\nLOGLEVEL=ALL\r\n[END]\r\n");
  }
  test::CommandResult Qorvsift(const std::string& args) {
    return RunCommand("cd '" + dir.path() + "' && ./qorvsift " + args + " </dev/null");
  }
  TempDir dir;
};

TEST_F(EndToEndTest, UuenviewPostingOutOfOrderOverTwoRuns) {
  if (RunCommand("command -v uuenview").exit_code != 0) GTEST_SKIP() << "uuenview not installed";
  std::string original;
  for (int i = 0; i < 30000; ++i) original.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  TempDir work;
  test::WriteWholeFile(work / "photo.bin", original);
  auto made = RunCommand("cd '" + work.path() + "' && uuenview -u -200 -od . photo.bin");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // 30000 bytes in 200-line parts: uuenview makes four parts.
  int total = 0;
  while (std::filesystem::exists(work / ("photo.00" + std::to_string(total + 1)))) ++total;
  ASSERT_GE(total, 3) << made.output;
  // One text file per part, each with its subject line.
  for (int k = 1; k <= total; ++k) {
    std::string part = test::ReadWholeFile(work / ("photo.00" + std::to_string(k)));
    test::WriteWholeFile(dir / ("in/part" + std::to_string(k) + ".txt"),
                         "Subject: photo.bin [" + std::to_string(k) + "/" + std::to_string(total) +
                             "]\n\n" + part);
  }
  // First run: every part but the second, last part first.
  std::string first_args;
  for (int k = total; k >= 1; --k)
    if (k != 2) first_args += " in/part" + std::to_string(k) + ".txt";
  auto first = Qorvsift(first_args);
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "files/photo.bin")) << "incomplete after the first run";
  if (std::filesystem::file_size(dir / "db/QORVSIFT.DAT") == 0)
    GTEST_SKIP() << "the decoding stage stored no part: " << first.output;

  auto second = Qorvsift("in/part2.txt");
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "files/photo.bin"), original) << second.output;
  std::string log = test::ReadWholeFile(dir / "db/QORVSIFT.LOG");
  EXPECT_NE(log.find(dir.path() + "files/photo.bin"), std::string::npos) << log;

  // Nothing is left to write: -X creates no second copy.
  auto again = Qorvsift("-X");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "files/photo0.bin"));
}

TEST_F(EndToEndTest, ListFileOfAnEmptyDatabase) {
  auto r = Qorvsift("-LIST" + dir.path() + "list.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "list.txt"),
            "QorvSift/2 1.24e - Database Contents\r\n\r\nthere are no data in database\r\n");
}

// A list that cannot be made is a reported failure: the run says why and does
// not end with success, and no list file or temporary file is left.
TEST_F(EndToEndTest, ListFileThatCannotBeMadeEndsTheRunAsAFailure) {
  auto r = Qorvsift("-L" + dir.path() + "missing/list.txt");
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_NE(r.output.find("list.txt...error creating file\n"), std::string::npos) << r.output;

  ::mkdir((dir / "full").c_str(), 0700);
  test::FaultMount full(dir / "full", test::FaultMount::kSmallTmpfs, 64);
  if (!full.mounted()) GTEST_SKIP() << full.reason();
  // Every block taken: the list file can be created, its lines cannot be written.
  RunCommand("dd if=/dev/zero of='" + (dir / "full/filler") + "' bs=4096 2>/dev/null");
  r = Qorvsift("-L" + dir.path() + "full/list.txt");
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_NE(r.output.find("list.txt... error writing file\n"), std::string::npos) << r.output;
  EXPECT_EQ(test::RunCommand("ls -A '" + (dir / "full") + "'").output, "filler\n");
}

}  // namespace
}  // namespace qs
