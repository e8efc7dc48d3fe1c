// The real program waits for a database directory that another process holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "decode/coding_helpers.h"
#include "support/test_support.h"

namespace qs {
namespace {

TEST(DatabaseProgramTest, WaitsForTheDatabaseOfAnotherInstance) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
  fs::copy_file(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI", dir / "QORVSIFT.INI");
  for (const char* sub : {"database", "files", "files/bad", "logs"}) fs::create_directories(dir / sub);
  test::WriteWholeFile(dir / "mail.txt", "hello\r\n");

  // Another instance: the database directory is locked.
  const int lock = ::open((dir / "database").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  std::thread release([lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ::close(lock);
  });
  const auto result =
      test::RunCommand("cd '" + dir.path() + "' && ./qorvsift mail.txt < /dev/null");
  release.join();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string first =
      "No access to database possible. Most probably QorvSift is currently running\n"
      "in anohter task. Waiting for release of files, hit ESC to abort...\n";
  const size_t at = result.output.find(first);
  ASSERT_NE(at, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("No access", at + 1), std::string::npos);  // once
  EXPECT_GT(at, 0u);
  EXPECT_EQ(result.output[at - 1], '\n');  // on a line of its own
  // Standard output is not a terminal: no spinner, nothing redrawn.
  EXPECT_EQ(result.output.find('\r'), std::string::npos) << result.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "database/QORVSIFT.IDX").substr(0, 10), "QorvIdx120");
}

// A run directory for the real program: INI, db/, out/, bad/, log/, mail/.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char* d : {"db", "out", "bad", "log", "mail"}) fs::create_directory(dir / d);
    fs::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
    test::WriteWholeFile(dir / "QORVSIFT.INI",
                         "[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=out\nEXTRACTBADPATH=bad\n"
                         "LOGPATH=log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=RENAME\n"
                         "[END]\n[MODIFYAREA]\n*,SHORTEN,TEXT\n[END]\n");
  }
  test::CommandResult Run(const std::string& args) {
    return test::RunCommand("cd '" + dir.path() + "' && ./qorvsift " + args + " </dev/null");
  }
  test::TempDir dir;
};

std::string Original(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Part k of n of a UUENCODE posting of `data` named `name`, as a text mail.
std::string PostingPart(const std::string& name, const std::string& data, int k, int n) {
  const std::vector<std::string> lines = test::UuLines(data);
  const size_t per = (lines.size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n);
  std::string mail = "Subject: " + name + " [" + std::to_string(k) + "/" + std::to_string(n) +
                     "]\n\nText before.\n";
  if (k == 1) mail += "begin 644 " + name + "\n";
  for (size_t i = per * static_cast<size_t>(k - 1); i < std::min(lines.size(), per * k); ++i)
    mail += lines[i] + "\n";
  if (k == n) mail += "`\nend\n";
  return mail + "Text after.\n";
}

// The database directory on a small file system: the run ends with "disk
// full" (107), the mail stays as it was, and once there is room again the
// same mail gives every file whole.
TEST_F(ProgramRun, FullDatabaseDiskKeepsTheMailAndLosesNothing) {
  test::FaultMount mount(dir / "db", test::FaultMount::kSmallTmpfs, 300);
  if (!mount.mounted()) GTEST_SKIP() << mount.reason();
  test::WriteWholeFile(dir / "db/filler", std::string(200 * 1024, 'x'));
  const std::string a = Original(60000, 1), b = Original(80000, 2);
  std::string mail;
  for (int k = 1; k <= 2; ++k) mail += PostingPart("a.bin", a, k, 2);
  for (int k = 1; k <= 2; ++k) mail += PostingPart("b.bin", b, k, 2);
  test::WriteWholeFile(dir / "mail/in.txt", mail);

  const auto full = Run("mail/in.txt");
  EXPECT_EQ(full.exit_code, 107) << full.output;
  EXPECT_NE(full.output.find("disk full"), std::string::npos) << full.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "mail/in.txt"), mail) << "the mail was changed";
  const std::string data = test::ReadWholeFile(dir / "db/QORVSIFT.DAT");
  EXPECT_EQ(data.find(std::string(4096, '\0')), std::string::npos) << "a hole in the data file";

  std::filesystem::remove(dir / "db/filler");
  const auto again = Run("mail/in.txt");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "out/a.bin"), a) << again.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "out/b.bin"), b) << again.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a0.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b0.bin"));
}

// Mail read twice (a run killed after its parts were stored, before the mail
// was replaced), then the rest of the posting: one file, whole.
TEST_F(ProgramRun, TheSameMailReadTwiceStoresItsPartsOnce) {
  test::WriteWholeFile(dir / "QORVSIFT.INI",
                       "[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=out\nEXTRACTBADPATH=bad\n"
                       "LOGPATH=log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=RENAME\n"
                       "[END]\n");
  const std::string data = Original(150000, 3);
  for (int k = 1; k <= 3; ++k) test::WriteWholeFile(dir / ("mail/p" + std::to_string(k) + ".txt"), PostingPart("c.bin", data, k, 3));
  EXPECT_EQ(Run("mail/p1.txt mail/p2.txt").exit_code, 0);
  EXPECT_EQ(Run("mail/p2.txt mail/p1.txt").exit_code, 0);
  const auto last = Run("mail/p3.txt");
  EXPECT_EQ(last.exit_code, 0) << last.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "out/c.bin"), data) << last.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/c0.bin"));
  // Nothing is left in the database.
  const std::string index = test::ReadWholeFile(dir / "db/QORVSIFT.IDX");
  ASSERT_GE(index.size(), 512u);
  EXPECT_EQ(index.size(), 512u) << "parts left in the database";
}

}  // namespace
}  // namespace qs
