// The screen layer on a real terminal: tmux runs this test program in a
// mode that opens a window, waits for a key and closes it again; the test
// reads the terminal's screen in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/break_handler.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "support/test_support.h"

namespace qs {
namespace {

constexpr const char* kDemoVariable = "QORVSIFT_TMUX_DEMO";

// Only runs inside tmux, started by the test below.
TEST(TmuxWindowDemo, OpenWindowWaitForKeyClose) {
  const char* mode = std::getenv(kDemoVariable);
  if (mode == nullptr) GTEST_SKIP() << "runs only inside the tmux test";
  ConsoleOutput out;
  Screen screen;
  std::atomic<uint8_t> error{0};
  InitScreen(screen, out, &error);
  InstallBreakHandler(error);
  out.PrintLine("line before the window");
  OpenWindow(screen, 30, 7, 0x1F, kFrameDouble);
  WriteAt(screen, 3, 3, 0x1E, "Hello from a window");
  out.PrintLine("line printed while the window is open");
  if (std::string(mode) == "crash") abort();  // the terminal must come back all the same
  KeyRecord key = ReadKeyRecord(screen);
  CloseWindow(screen);
  out.PrintLine("line after the window, key code " + std::to_string(key.code));
  if (std::string(mode) == "twice") {  // a key read on the normal screen, then full-screen again
    key = ReadKeyRecord(screen);
    out.PrintLine("key without a window, key code " + std::to_string(key.code));
    ShowBusy(screen, "second window");
    key = ReadKeyRecord(screen);
    CloseWindow(screen);
    out.PrintLine("after the second window, key code " + std::to_string(key.code));
  }
  ShutdownScreen(screen);
}

std::string Shell(const std::string& command) { return test::RunCommand(command).output; }

class TmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kDemoVariable) != nullptr) GTEST_SKIP();
    if (test::RunCommand("command -v tmux").exit_code != 0) GTEST_SKIP() << "tmux is not installed";
    static int sessions = 0;  // a server of its own for every test
    socket_ = "qorvsift-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  }
  void TearDown() override {
    if (socket_.empty()) return;
    Shell(Tmux("kill-server"));
    Shell("rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket_ + "\"");
  }
  std::string Tmux(const std::string& args) const { return "TERM=xterm tmux -u -L " + socket_ + " -f /dev/null " + args; }
  std::string Pane() const { return Shell(Tmux("capture-pane -p -t demo")); }
  // Starts the demo test of this program in a new 80 x 25 session "demo",
  // followed by the shell command `after`.
  void StartDemo(const std::string& mode, const std::string& after) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string program =
        std::string(self) + " --gtest_filter=TmuxWindowDemo.OpenWindowWaitForKeyClose --gtest_brief=1";
    Shell(Tmux("new-session -d -s demo -x 80 -y 25 \"env " + std::string(kDemoVariable) + "=" + mode +
               " LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 " + program + " 2>/dev/null; " + after +
               "; sleep 60\""));
  }
  // Waits until the pane shows `text` (true) or 20 seconds pass.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string socket_;
};

TEST_F(TmuxTest, WindowIsDrawnAndTheNormalScreenComesBack) {
  StartDemo("twice", "true");

  ASSERT_TRUE(WaitFor("Hello from a window")) << Pane();
  std::string shown = Pane();
  EXPECT_NE(shown.find("\u2554"), std::string::npos) << shown;  // double frame corner
  EXPECT_NE(shown.find("\u2592"), std::string::npos) << shown;  // shadow
  EXPECT_EQ(shown.find("line before the window"), std::string::npos) << shown;  // full-screen
  EXPECT_EQ(shown.find("line printed while"), std::string::npos) << shown;       // held back

  Shell(Tmux("send-keys -t demo Up"));
  ASSERT_TRUE(WaitFor("line after the window")) << Pane();
  shown = Pane();
  EXPECT_NE(shown.find("line before the window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("line printed while the window is open"), std::string::npos) << shown;
  EXPECT_NE(shown.find("key code 18432"), std::string::npos) << shown;  // Up = 0x4800
  EXPECT_EQ(shown.find("Hello from a window"), std::string::npos) << shown;

  Shell(Tmux("send-keys -t demo x"));
  ASSERT_TRUE(WaitFor("second window...")) << Pane();
  EXPECT_EQ(Pane().find("line before the window"), std::string::npos) << Pane();
  Shell(Tmux("send-keys -t demo Escape"));
  ASSERT_TRUE(WaitFor("after the second window, key code 283")) << Pane();
  shown = Pane();
  EXPECT_NE(shown.find("line after the window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("key without a window, key code 11640"), std::string::npos) << shown;  // x = 0x2D78
  EXPECT_EQ(shown.find("second window..."), std::string::npos) << shown;
}

// After the terminal shrank and grew again, the window is drawn whole again.
TEST_F(TmuxTest, ResizeRedrawsTheWindow) {
  StartDemo("key", "true");
  ASSERT_TRUE(WaitFor("Hello from a window")) << Pane();
  Shell(Tmux("resize-window -t demo -x 40 -y 12"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell(Tmux("resize-window -t demo -x 80 -y 25"));
  ASSERT_TRUE(WaitFor("\u255D")) << Pane();  // bottom-right corner, cut off while small
  std::string shown = Pane();
  EXPECT_NE(shown.find("Hello from a window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2557"), std::string::npos) << shown;  // top-right corner
  Shell(Tmux("send-keys -t demo Enter"));
  ASSERT_TRUE(WaitFor("key code 7181")) << Pane();  // Enter = 0x1C0D
}

// Ctrl+C typed on the terminal does not end the program: the key wait ends
// as Esc, the window closes and the program goes on.
TEST_F(TmuxTest, CtrlCEndsTheKeyWaitAndTheProgramGoesOn) {
  StartDemo("key", "true");
  ASSERT_TRUE(WaitFor("Hello from a window")) << Pane();
  Shell(Tmux("send-keys -t demo C-c"));
  ASSERT_TRUE(WaitFor("line after the window")) << Pane();
  EXPECT_NE(Pane().find("key code 283"), std::string::npos) << Pane();  // Esc = 0x011B
}

// A crash while a window is open still gives the terminal back: the normal
// screen with the lines printed before, line editing and echo on again.
TEST_F(TmuxTest, TerminalIsRestoredAfterACrash) {
  StartDemo("crash",
            "stty -a | grep -qw -e -icanon -e -echo && echo mode: raw || echo mode: cooked");
  ASSERT_TRUE(WaitFor("mode: ")) << Pane();
  std::string shown = Pane();
  EXPECT_NE(shown.find("line before the window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode: cooked"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Hello from a window"), std::string::npos) << shown;
}

}  // namespace
}  // namespace qs
