// The installer on a real 80 x 25 terminal (tmux): a new installation, a
// CrossPoint installation, an update, Esc in every dialog, and Ctrl+C.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "installer/installer_test_support.h"
#include "support/test_support.h"

#ifdef QORVSIFT_INSTALL_BINARY

namespace qs {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// The exit code is dropped, so a failed command shows only through what later appears, or does not
// appear, on the screen.
std::string Shell(const std::string& command) { return test::RunCommand(command).output; }

// Each test starts the real program in a tmux server of its own, sends keys and reads the screen
// back as text. A test waits for a dialog's text before it sends the next key, since program and
// test run independently and a key sent too early can be lost.
class InstallerTmux : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves socket_ empty, and TearDown, which still runs, uses that to see that
    // there is no server to stop.
    if (test::RunCommand("command -v tmux").exit_code != 0) GTEST_SKIP() << "tmux is not installed";
    static int sessions = 0;
    // The process id separates test processes running at the same time, and the counter separates
    // the tests within one process.
    socket_ = "qorvsift-install-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    setup_ = setup_dir_.path();
    // The real main program is copied too, because the installer runs it at the end to verify the
    // new configuration.
    ASSERT_EQ(test::RunCommand("cp '" QORVSIFT_INSTALL_BINARY "' '" QORVSIFT_BINARY "' '" + setup_ + "'").exit_code, 0);
    WriteWholeFile(setup_ + "QORVSIFT.INI", test::ShippedTemplate());
    WriteWholeFile(setup_ + "QORVSIFT.DOC", "documentation\r\n");
    WriteWholeFile(setup_ + "COPYING", "licence\r\n");
  }
  void TearDown() override {
    if (socket_.empty()) return;
    Shell(Tmux("kill-server"));
    // The socket file can outlast the server, so it is removed from the directory where tmux keeps
    // it: below TMUX_TMPDIR or /tmp, in a folder named after the user id.
    Shell("rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket_ + "\"");
  }
  std::string Tmux(const std::string& args) const {
    // The separate socket name keeps the user's own tmux sessions out of reach, and the empty
    // configuration file keeps personal settings from changing keys or screen.
    return "TERM=xterm tmux -u -L " + socket_ + " -f /dev/null " + args;
  }
  std::string Pane() const { return Shell(Tmux("capture-pane -p -t inst")); }
  void Start(const std::string& args) {
    // The command passes through two shells. The backslash before $? stops the outer one from
    // expanding it, so the inner one prints the installer's exit code. The sleep keeps the pane
    // alive after the installer ends, so that its last output can still be captured.
    Shell(Tmux("new-session -d -s inst -x 80 -y 25 \"cd '" + setup_ +
               "' && env LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 ./qorvsift-install " + args +
               " 2>&1; echo EXIT=\\$?; sleep 60\""));
  }
  // Words such as Enter, Escape or C-c are taken as key names here, whereas Type passes -l so that
  // its text arrives letter by letter. Type puts the text in single quotes, so it must not contain
  // one.
  void Send(const std::string& keys) { Shell(Tmux("send-keys -t inst " + keys)); }
  void Type(const std::string& text) { Shell(Tmux("send-keys -t inst -l '" + text + "'")); }
  bool WaitFor(const std::string& text) const {
    // With 300 tries and 100 ms between them this waits at least 30 seconds before giving up. The
    // text must stand within one screen row, as a line break in the capture would split it.
    for (int i = 0; i < 300; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Starts with -X and brings up the main menu; the title's parade is skipped by a key.
  void ToMenu() {
    Start("-X");
    ASSERT_TRUE(WaitFor("QQQ")) << Pane();
    Send("Space");
    ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  }

  test::TempDir setup_dir_, work_;
  std::string setup_, socket_;
};

TEST_F(InstallerTmux, NewInstallation) {
  ToMenu();
  const std::string target = work_.path() + "qorv";
  Send("1");
  ASSERT_TRUE(WaitFor("enter the directory where install QORVSIFT:")) << Pane();
  Type(target);
  // Waiting for the preview makes sure that the whole path has arrived in the editor before Enter
  // accepts it.
  ASSERT_TRUE(WaitFor("-> " + target + "/")) << Pane();
  Send("Enter");
  ASSERT_TRUE(WaitFor("enter the directory decoded files shall be written in:")) << Pane();
  ASSERT_TRUE(WaitFor(target + "/Files")) << Pane();
  Send("Enter");
  // The shell prints this only after the installer has ended, so from here on the screen and the
  // installed files no longer change.
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  const std::string shown = Pane();
  EXPECT_NE(shown.find("installation finished"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Now verifying the new configuration..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("INI file is okay"), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
  EXPECT_EQ(ReadWholeFile(target + "/COPYING"), "licence\r\n");
  EXPECT_TRUE(test::PathExistsForTest(target + "/Files"));
}

TEST_F(InstallerTmux, CrossPointInstallation) {
  const std::string xp = work_.path() + "xp/";
  test::RunCommand("mkdir -p '" + xp + "'");
  WriteWholeFile(xp + "openxp", "");
  // The empty output filter after the input filter is there to show that only the one line is
  // filled in and the rest of the file keeps its bytes.
  WriteWholeFile(xp + "fido.bfg", "Boxname=2:240/1\r\nEingangsfilter=\r\nAusgangsfilter=\r\n");
  ToMenu();
  Send("2");
  ASSERT_TRUE(WaitFor("select the directory containing Crosspoint:")) << Pane();
  ASSERT_TRUE(WaitFor("-> enter directory yourself")) << Pane();
  // ToMenu starts with -X, so nothing was searched and Enter lands on the entry for typing the
  // directory.
  Send("Enter");
  ASSERT_TRUE(WaitFor("enter the directory Crosspoint is installed in:")) << Pane();
  Type(xp);
  Send("Enter");
  ASSERT_TRUE(WaitFor("Do you wish an automatic installation (Y/N) ?")) << Pane();
  Send("y");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  const std::string shown = Pane();
  EXPECT_NE(shown.find("installation finished"), std::string::npos) << shown;
  EXPECT_NE(shown.find("INI file is okay"), std::string::npos) << shown;
  EXPECT_EQ(ReadWholeFile(xp + "fido.bfg"),
            "Boxname=2:240/1\r\nEingangsfilter=" + xp + "qorvsift $PUFFER\r\nAusgangsfilter=\r\n");
}

TEST_F(InstallerTmux, Update) {
  const std::string old = work_.path() + "old/";
  test::RunCommand("mkdir -p '" + old + "'");
  WriteWholeFile(old + "qorvsift", "old");
  WriteWholeFile(old + "QORVSIFT.INI",
                 test::CrLfLines({"[GENERAL]", "DELDAYS=12", "ALLOWLONGNAMES=NO", "STRANGE=1", "[END]"}));
  ToMenu();
  Send("3");
  ASSERT_TRUE(WaitFor("select the directory containing the old version of QORVSIFT:")) << Pane();
  Send("Enter");
  ASSERT_TRUE(WaitFor("enter the directory containing the old version of QORVSIFT:")) << Pane();
  Type(old);
  Send("Enter");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  const std::string shown = Pane();
  EXPECT_NE(shown.find("installation finished"), std::string::npos) << shown;
  EXPECT_NE(shown.find("line 4 of the old QORVSIFT.INI not carried over (unknown setting): STRANGE=1"),
            std::string::npos) << shown;
  EXPECT_NE(shown.find("INI file is okay"), std::string::npos) << shown;
  const auto general = test::SectionLines(ReadWholeFile(old + "QORVSIFT.INI"), "[GENERAL]");
  EXPECT_TRUE(test::HasLine(general, "DELDAYS=12"));
  EXPECT_TRUE(test::HasLine(general, "USELONGNAMES=NO"));
}

TEST_F(InstallerTmux, EscInEveryDialog) {
  // Without -X the program first asks about scanning, so this run also passes through the question
  // that ToMenu avoids.
  Start("");
  ASSERT_TRUE(WaitFor("Scan local drives for older version? (Y/N)")) << Pane();
  Send("n");
  ASSERT_TRUE(WaitFor("QQQ")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  Send("1");
  ASSERT_TRUE(WaitFor("enter the directory where install QORVSIFT:")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  Send("1");
  ASSERT_TRUE(WaitFor("enter the directory where install QORVSIFT:")) << Pane();
  // The directory is accepted at the first prompt and the second one is then cancelled, so the
  // final check can show that nothing was created.
  Type(work_.path() + "never");
  Send("Enter");
  ASSERT_TRUE(WaitFor("decoded files shall be written in:")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  Send("2");
  ASSERT_TRUE(WaitFor("containing Crosspoint:")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  Send("3");
  ASSERT_TRUE(WaitFor("containing the old version")) << Pane();
  Send("Enter");
  ASSERT_TRUE(WaitFor("enter the directory containing the old version of QORVSIFT:")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("Please select:")) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  const std::string shown = Pane();
  EXPECT_NE(shown.find("Bye!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
  EXPECT_FALSE(test::PathExistsForTest(work_.path() + "never"));
}

TEST_F(InstallerTmux, CtrlCAborts) {
  ToMenu();
  Send("1");
  ASSERT_TRUE(WaitFor("enter the directory where install QORVSIFT:")) << Pane();
  // The key goes through the terminal as a user would press it, and the program has to end with
  // the abort code 255, not with the 0 of a normal Esc.
  Send("C-c");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  const std::string shown = Pane();
  EXPECT_NE(shown.find("aborted by user"), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXIT=255"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Please select:"), std::string::npos) << shown;  // the normal screen is back
}

}  // namespace
}  // namespace qs

#endif
