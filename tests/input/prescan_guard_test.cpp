/*
 * Checks the wait that a leftover QORVSIFT.DIR causes, without waiting in real time. FakeTime
 * supplies the screen's keys, clock and sleeper, so a sleep just adds its milliseconds to a
 * counter and then runs a callback that can press a key, remove the file or set an error. Guard
 * joins this screen with a temporary directory, captured output and an error code, and Run hands
 * them to WaitForScanFile. The tests compare the number of sleeps and the printed countdown; the
 * last one goes through GuardScanFile, which takes the directory instead of the file's path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "console/console_output.h"
#include "console/screen.h"
#include "input/directory_prescan.h"
#include "system/error_code.h"
#include "support/test_support.h"

namespace qs {
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test has to come first: with a tail longer than s the unsigned subtraction would wrap
  // and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr const char* kNotice =
    "\n"
    "A temprorary file of QorvSift was found in the database directory. Either\n"
    "QorvSift already runs in another task or another directory has been scanned\n"
    "before. I will wait a minute before overwriting the file. Press any key to\n"
    "abort waiting.\n";

// A screen whose clock only moves when the guard sleeps.
struct FakeTime {
  Screen screen;
  std::shared_ptr<std::deque<RawKey>> keys = std::make_shared<std::deque<RawKey>>();
  int64_t now = 5000000;
  int sleeps = 0;
  std::function<void(int64_t elapsed)> on_sleep;
  // Copies now, so it must be declared after it: members are initialised in declaration order.
  int64_t start = now;

  FakeTime() {
    screen.keys = QueuedKeys(keys);
    screen.monotonic_ms = [this] { return now; };
    screen.sleeper = [this](int ms) {
      // The clock moves before on_sleep runs, so the callback sees the time after this sleep.
      now += ms;
      ++sleeps;
      if (on_sleep) on_sleep(now - start);
    };
  }
};

struct Guard {
  test::TempDir dir;
  std::string scan_file = dir / "QORVSIFT.DIR";
  std::string printed;
  ConsoleOutput out;
  ErrorCode error;
  FakeTime time;
  Guard() { out.capture = &printed; }
  void Run() { WaitForScanFile(out, time.screen, error, scan_file); }
};

TEST(GuardScanFileTest, NoFileNoWait) {
  Guard g;
  g.Run();
  EXPECT_EQ(g.printed, "");
  EXPECT_EQ(g.time.sleeps, 0);
}

TEST(GuardScanFileTest, WaitsAMinuteCountingDown) {
  Guard g;
  test::WriteWholeFile(g.scan_file, std::string(258, '\0'));
  g.time.keys->push_back(RawKey{'a', 0x1E});  // typed before: discarded, does not end the wait
  g.Run();
  // 60000 ms in steps of 100 ms.
  EXPECT_EQ(g.time.sleeps, 600);
  EXPECT_EQ(g.printed.substr(0, std::string(kNotice).size()), kNotice);
  std::string countdown = g.printed.substr(std::string(kNotice).size());
  EXPECT_EQ(countdown.substr(0, 6), "\r60\r59");
  EXPECT_NE(countdown.find("\r10\r 9\r 9"), std::string::npos);
  // Whole seconds left, rounded down: 60 shows once, 0 nine times.
  std::string last_second;
  // From 59100 ms to 59900 ms less than a second is left, which gives nine steps showing 0.
  for (int i = 0; i < 9; ++i) last_second += "\r 0";
  EXPECT_TRUE(EndsWith(countdown, "\r 1" + last_second + "\rSchwupps...\n\n"));
  EXPECT_TRUE(test::ReadWholeFile(g.scan_file).size() == 258);  // the caller overwrites it
}

TEST(GuardScanFileTest, EndsEarly) {
  const struct {
    const char* what;
    int64_t after_ms;
    int sleeps;
  } cases[] = {{"key", 5000, 50}, {"file removed", 12000, 120}, {"aborted", 3000, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Guard g;
    test::WriteWholeFile(g.scan_file, "x");
    std::string what = c.what;
    g.time.on_sleep = [&](int64_t elapsed) {
      // Equality is enough because the times are multiples of the 100 ms step: 5000 ms is reached
      // by sleep 50.
      if (elapsed != c.after_ms) return;
      if (what == "key") g.time.keys->push_back(RawKey{0, 0x48});
      if (what == "file removed") unlink(g.scan_file.c_str());
      if (what == "aborted") g.error.Set(kErrAborted);
    };
    g.Run();
    EXPECT_EQ(g.time.sleeps, c.sleeps);
    EXPECT_TRUE(EndsWith(g.printed, "\rSchwupps...\n\n"));
    EXPECT_FALSE(KeyPressed(g.time.screen));  // the extended key was read completely
  }
}

TEST(GuardScanFileTest, LooksForThePrescanFileInTheDatabaseDirectory) {
  test::TempDir dir;
  ConsoleOutput out;
  Screen screen;
  ErrorCode error;
  std::string printed;
  out.capture = &printed;
  GuardScanFile(out, screen, error, dir.path());
  EXPECT_EQ(printed, "");  // nothing there yet
  test::WriteWholeFile(dir / "QORVSIFT.DIR", "x");
  int64_t now = 0;
  screen.monotonic_ms = [&] { return now; };
  screen.sleeper = [&](int ms) {
    now += ms;
    // The file goes with 59.3 seconds left, so 59 is the last figure shown.
    if (now == 700) unlink((dir / "QORVSIFT.DIR").c_str());
  };
  GuardScanFile(out, screen, error, dir.path());
  EXPECT_TRUE(EndsWith(printed, "\r59\rSchwupps...\n\n")) << printed;
}

}  // namespace
}  // namespace qs
