// The real program waits for a database directory that another process holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

}  // namespace
}  // namespace qs
