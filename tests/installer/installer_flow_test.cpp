// The installer's dialogs with scripted keys on the in-memory screen, and the
// program's arguments and outcomes as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>

#include "installer/crosspoint_setup.h"
#include "installer/installer_flow.h"
#include "installer/installer_test_support.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// A scripted keyboard: an entry is a key, or a number of polls that find no
// key (so that the waits run search steps meanwhile). After the script every
// read gives Esc. `on_poll` sees the screen at every poll.
struct ScriptedKeys {
  struct Entry {
    RawKey key;
    // While this is above zero the entry gives no key. Each poll counts it down and the poll that
    // reaches zero drops the entry, so a value of 3 costs exactly three empty polls.
    int idle = 0;
  };
  std::deque<Entry> entries;
  std::function<void()> on_poll;
};

// The cast matters because plain char may be signed: without it a character above 0x7F would
// become a negative number.
RawKey Char(char c) { return RawKeyOfChar(static_cast<uint8_t>(c)); }
constexpr RawKey kEnter{0x0D, 0x1C}, kEsc{0x1B, 0x01}, kBack{0x08, 0x0E};
// These keys carry no character, so the first number is 0 and only the second tells them apart.
constexpr RawKey kLeft{0, 0x4B}, kRight{0, 0x4D}, kHome{0, 0x47}, kEnd{0, 0x4F}, kDel{0, 0x53}, kDown{0, 0x50},
    kUp{0, 0x48};

// Each test queues its whole key script first and then calls a dialog function, which pulls the
// keys through the read callback until it returns. Since an exhausted script gives Esc, a dialog
// that asks for more keys than planned is cancelled instead of waiting forever.
class Flow : public testing::Test {
 protected:
  void SetUp() override {
    setup_ = setup_dir_.path();
    WriteWholeFile(setup_ + "qorvsift", "#!/bin/sh\necho checked \"$1\"\n");
    // The execute bits are set by hand here; the new-installation test expects the same 0755 on
    // the installed copy.
    chmod((setup_ + "qorvsift").c_str(), 0755);
    WriteWholeFile(setup_ + "QORVSIFT.DOC", "documentation");
    WriteWholeFile(setup_ + "QORVSIFT.INI", test::ShippedTemplate());
    WriteWholeFile(setup_ + "COPYING", "licence");
    inst_.SetupDirectory = setup_;
    inst_.title_parade = false;
    script_ = std::make_shared<ScriptedKeys>();
    // The callback captures this local shared pointer by value, so it holds its own share of the
    // script and needs no access to the fixture.
    auto script = script_;
    inst_.screen.keys.interactive = true;
    inst_.screen.keys.read = [script](RawKey& key, int) {
      // The hook runs before the queue is looked at, so it sees the screen as it was before the
      // next key takes effect, and it also runs when the script is already empty.
      if (script->on_poll) script->on_poll();
      if (script->entries.empty()) {
        key = kEsc;
        return true;
      }
      ScriptedKeys::Entry& e = script->entries.front();
      if (e.idle > 0) {
        --e.idle;
        if (e.idle == 0) script->entries.pop_front();
        return false;
      }
      // The key has to be copied out before pop_front, because e refers to the very element that
      // is removed.
      key = e.key;
      script->entries.pop_front();
      return true;
    };
    // By default there are no roots and the walk counts as finished, so selection lists hold only
    // the entry for typing a directory. Tests that need finds call Search afterwards, which sets
    // up the search again.
    ResetSearch(inst_.search, {}, setup_);
    inst_.search.NoScan = true;
  }
  // Keys, Type, Idle and Menu all append to one queue, so consecutive calls form a single script
  // in call order.
  void Keys(std::initializer_list<RawKey> keys) {
    for (RawKey k : keys) script_->entries.push_back({k, 0});
  }
  void Type(const std::string& text) {
    for (char c : text) script_->entries.push_back({Char(c), 0});
  }
  // The key of such an entry is a filler that is never delivered. The count must be at least 1,
  // since an entry with 0 would be handed out as an empty key.
  void Idle(int polls) { script_->entries.push_back({RawKey{}, polls}); }
  // A menu choice: the menu drops keys typed ahead, so the key comes after a pause.
  void Menu(char c) {
    Idle(1);
    Keys({Char(c)});
  }
  void Search(const std::string& root) { ResetSearch(inst_.search, {root}, setup_); }

  test::TempDir setup_dir_, work_;
  std::string setup_;
  Installer inst_;
  std::shared_ptr<ScriptedKeys> script_;
};

TEST_F(Flow, DirectoryEditorKeys) {
  // Traced: two Lefts and X give /tmp/aXbc, Home and Del remove the first slash, two slashes give
  // //tmp/aXbc and Backspace takes one away again. Del at the end has nothing to remove, Z is
  // appended, and Enter adds the closing slash.
  Keys({kLeft, kLeft, Char('X'), kHome, kDel, Char('/'), Char('/'), kBack, kRight, kEnd, kDel, Char('Z'), kEnter});
  EXPECT_EQ(EnterDirectory(inst_, "prompt:", "/tmp/abc"), "/tmp/aXbcZ/");

  std::string full(70, 'a');
  full[0] = '/';
  Keys({Char('z'), kHome, kBack, kEnter});  // nothing fits, nothing before the first character
  EXPECT_EQ(EnterDirectory(inst_, "prompt:", full), full + "/");

  // Esc gives an empty string, not the text edited so far, which is how a caller can tell a
  // cancelled prompt from an accepted one.
  Keys({Char('q'), kEsc});
  EXPECT_EQ(EnterDirectory(inst_, "prompt:", "/tmp"), "");
  EXPECT_EQ(OpenWindowCount(inst_.screen), 0u);
}

TEST_F(Flow, DirectoryEditorShowsTheFullPathAsPreview) {
  std::string preview_row;
  // Every poll overwrites the row, so what remains is the row at the last poll, the one that
  // delivers Enter, just before the editor closes.
  script_->on_poll = [&] { preview_row = RowText(inst_.screen, 13); };
  Keys({kEnter});
  const std::string result = EnterDirectory(inst_, "prompt:", "/tmp/x/../y");
  EXPECT_EQ(result, "/tmp/y/");
  EXPECT_NE(preview_row.find("-> /tmp/y/"), std::string::npos) << preview_row;
}

TEST_F(Flow, SelectionListGrowsWhileTheWindowIsOpen) {
  const std::string root = work_.path();
  for (const char* name : {"a", "b", "c"}) {
    test::RunCommand("mkdir -p '" + root + name + "'");
    // Empty files are enough here: the program's name together with the INI name makes a directory
    // count as an old version.
    WriteWholeFile(root + name + "/qorvsift", "");
    WriteWholeFile(root + name + "/QORVSIFT.INI", "");
  }
  Search(root);
  std::vector<std::string> first_rows;
  script_->on_poll = [&] {
    // Only the first poll is recorded, before the search has had time to add anything; later polls
    // find the vector filled and leave it alone.
    if (first_rows.empty()) first_rows = {RowText(inst_.screen, 9), RowText(inst_.screen, 10)};
  };
  // These empty polls give the search time to find all three directories before the first Down
  // arrives; otherwise the bar would move in a shorter list.
  Idle(400);
  // The list has four rows, the editor entry and three finds. Three Downs reach the last row, the
  // fourth stays there, and Up goes to the second find, index 1. A list that wrapped around would
  // end on another row.
  Keys({kDown, kDown, kDown, kDown, kUp, kEnter});
  SelectDirectory(inst_, DirectoryKind::OldVersion);
  EXPECT_NE(first_rows[0].find("-> enter directory yourself"), std::string::npos);
  EXPECT_EQ(first_rows[1].find(root), std::string::npos);  // nothing found yet
  ASSERT_EQ(inst_.search.OldVersionList.size(), 3u);
  EXPECT_EQ(inst_.TargetDirectory, inst_.search.OldVersionList[1]);
}

TEST_F(Flow, SelectionWithoutSearchOffersOnlyTheEditor) {
  // With a single row Down has nowhere to go, so Enter still opens the editor.
  Keys({kDown, kEnter});
  Type("/opt/xp");
  Keys({kEnter});
  SelectDirectory(inst_, DirectoryKind::CrossPoint);
  EXPECT_EQ(inst_.TargetDirectory, "/opt/xp/");
  // The installer still holds /opt/xp/ from the first call, so this shows that cancelling clears
  // the target instead of leaving the earlier one.
  Keys({kEsc});
  SelectDirectory(inst_, DirectoryKind::CrossPoint);
  EXPECT_EQ(inst_.TargetDirectory, "");
}

TEST_F(Flow, NewInstallationCopiesAndWritesTheConfiguration) {
  const std::string target = work_.path() + "qorv";
  Menu('1');
  Type(target);
  // The first Enter accepts the typed directory, the second the proposed directory for decoded
  // files, which is why EXTRACTPATH is expected to be Files below the target.
  Keys({kEnter, kEnter});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallFinished);
  EXPECT_EQ(inst_.TargetDirectory, target + "/");
  EXPECT_EQ(ReadWholeFile(target + "/COPYING"), "licence");
  EXPECT_EQ(ReadWholeFile(target + "/QORVSIFT.DOC"), "documentation");
  struct stat st {};
  ASSERT_EQ(stat((target + "/qorvsift").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const auto general = test::SectionLines(ReadWholeFile(target + "/QORVSIFT.INI"), "[GENERAL]");
  EXPECT_TRUE(test::HasLine(general, "EXTRACTPATH=" + target + "/Files/"));
  EXPECT_TRUE(test::HasLine(general, "LOGPATH=" + target + "/"));
  EXPECT_EQ(OpenWindowCount(inst_.screen), 0u);
}

TEST_F(Flow, EscInEachDialogReturnsToTheMenuWithoutChanges) {
  Menu('1');
  Keys({kEsc});  // first directory prompt
  Menu('1');
  Type("/tmp/never");
  // The target is already accepted at this point, yet nothing may be created until the second
  // prompt is accepted too; the check for /tmp/never below relies on that.
  Keys({kEnter, kEsc});  // second prompt
  Menu('2');
  Keys({kEsc});  // CrossPoint selection
  Menu('3');
  Keys({kEnter, kEsc});  // the editor of the old-version selection
  // No menu entry belongs to x, so it must be ignored and leave the menu open for the Esc that
  // ends it.
  Menu('x');
  Keys({kEsc});  // the menu itself
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallNothingDone);
  EXPECT_FALSE(test::PathExistsForTest("/tmp/never"));
  EXPECT_EQ(ResultMessage(inst_.ResultCode), "Bye!");
  EXPECT_EQ(OpenWindowCount(inst_.screen), 0u);
}

TEST_F(Flow, UpdateCarriesTheOldSettings) {
  const std::string old = work_.path() + "old/";
  test::RunCommand("mkdir -p '" + old + "'");
  WriteWholeFile(old + "qorvsift", "old program");
  WriteWholeFile(old + "QORVSIFT.INI", test::CrLfLines({"[GENERAL]", "DELDAYS=9", "BOGUS=1", "[END]"}));
  Search(work_.path());
  // The pause comes before the menu choice so that the old directory is already in the list when
  // the selection opens and Down can reach it.
  Idle(200);
  Menu('3');
  Keys({kDown, kEnter});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallFinished);
  EXPECT_EQ(inst_.TargetDirectory, old);
  EXPECT_EQ(ReadWholeFile(old + "qorvsift"), ReadWholeFile(setup_ + "qorvsift"));
  EXPECT_TRUE(test::HasLine(test::SectionLines(ReadWholeFile(old + "QORVSIFT.INI"), "[GENERAL]"), "DELDAYS=9"));
  // The previous INI survives under this name, so a setting that is not carried over can still be
  // looked up.
  EXPECT_NE(ReadWholeFile(old + "QORVSIFT.IN_").find("BOGUS=1"), std::string::npos);
  ASSERT_EQ(inst_.dropped.size(), 1u);
  // Lines are counted from 1 and the section head counts as well: [GENERAL] is 1, DELDAYS is 2 and
  // BOGUS is 3.
  EXPECT_EQ(inst_.dropped[0].line_number, 3);
}

TEST_F(Flow, CrossPointInstallationAdaptsTheBoxFilesOnlyWhenAsked) {
  const std::string xp = work_.path() + "xp/";
  test::RunCommand("mkdir -p '" + xp + "'");
  WriteWholeFile(xp + "xp", "");
  const std::string box = "Boxname=X\r\nEingangsfilter=\r\n";
  WriteWholeFile(xp + "box.bfg", box);
  Search(work_.path());
  Idle(200);
  Menu('2');
  // The n declines only the change to the box files; the installation itself still finishes.
  Keys({kDown, kEnter, Char('n')});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallFinished);
  EXPECT_EQ(ReadWholeFile(xp + "box.bfg"), box);

  // The same installer object runs a second time, and without this reset the code left by the
  // first run could satisfy the check below.
  inst_.ResultCode = kInstallNothingDone;
  Menu('2');
  // The letter j is accepted as yes, just as y is.
  Keys({kDown, kEnter, Char('j')});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallFinished);
  EXPECT_EQ(ReadWholeFile(xp + "box.bfg"), "Boxname=X\r\nEingangsfilter=" + xp + "qorvsift $PUFFER\r\n");
}

TEST_F(Flow, CrossPointDirectoryWithBlanksIsNotHookedIn) {
  const std::string xp = work_.path() + "cross point/";
  test::RunCommand("mkdir -p '" + xp + "'");
  WriteWholeFile(xp + "box.bfg", "Eingangsfilter=\r\n");
  Menu('2');
  Keys({kEnter});
  Type(xp);
  // The answer is yes, so it is the blank in the path that keeps the box file unchanged and leads
  // to the error result.
  Keys({kEnter, Char('y')});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallXpError);
  EXPECT_EQ(ReadWholeFile(xp + "box.bfg"), "Eingangsfilter=\r\n");
  // This has to be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(inst_.reasons.empty());
  EXPECT_NE(inst_.reasons.back().find("blanks or shell characters"), std::string::npos);
}

TEST_F(Flow, CopyFailureIsReportedAndStopsTheInstallation) {
  // With one setup file gone the copying fails, and the missing INI in the target shows that the
  // later step of writing the configuration is not reached.
  unlink((setup_ + "COPYING").c_str());
  Menu('1');
  Type(work_.path() + "t");
  Keys({kEnter, kEnter});
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallCopyError);
  EXPECT_FALSE(test::PathExistsForTest(work_.path() + "t/QORVSIFT.INI"));
}

TEST_F(Flow, BreakEndsTheDialogsAsAnAbort) {
  Menu('1');
  script_->on_poll = [&] {
    // The break is set only when the script has run out, that is after 1 has opened the directory
    // prompt. That poll also returns Esc, so the result shows that a break outranks an ordinary
    // cancel.
    if (script_->entries.empty()) inst_.break_code = 255;
  };
  MainMenu(inst_);
  EXPECT_EQ(inst_.ResultCode, kInstallAborted);
  EXPECT_EQ(ResultMessage(255), "aborted by user");
  EXPECT_EQ(ResultMessage(17), "internal error #17");
}

TEST_F(Flow, WholeRunExitCodesAndMessages) {
  std::string printed;
  inst_.out.capture = &printed;
  std::string checked;
  // Replacing the check keeps the test from starting the installed program and records which path
  // would have been run.
  inst_.run_check = [&](const std::string& program) {
    checked = program;
    return 0;
  };
  const std::string target = work_.path() + "n/";
  Menu('1');
  Type(target);
  Keys({kEnter, kEnter});
  EXPECT_EQ(RunInstaller(inst_, {"qorvsift-install", "-x"}), 0);
  EXPECT_EQ(checked, target + "qorvsift");
  EXPECT_NE(printed.find("installation finished\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Now verifying the new configuration...\n\n"), std::string::npos) << printed;
}

TEST_F(Flow, BreakBeforeTheMenuIsNotForgotten) {
  std::string printed;
  inst_.out.capture = &printed;
  inst_.search_roots = {work_.path()};
  // Without -x the scan question comes before the menu, so the break is already set there and must
  // still decide the exit code at the end.
  script_->on_poll = [&] { inst_.break_code = 255; };  // Ctrl+C at the scan question
  EXPECT_EQ(RunInstaller(inst_, {"qorvsift-install"}), 255);
  EXPECT_NE(printed.find("aborted by user"), std::string::npos) << printed;
}

#ifdef QORVSIFT_INSTALL_BINARY
TEST(InstallerProgram, ArgumentsAndMissingSetupFiles) {
  // The macro is a string literal that the compiler joins with its neighbours, and the single
  // quotes protect blanks in the path. Two arguments are one too many, which brings up the
  // parameter help with exit code 0.
  auto run = test::RunCommand("'" QORVSIFT_INSTALL_BINARY "' -X -X </dev/null");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "\npossible parameters:\n  -X - avoids automatical scan of all drives for older programm\n       version\n");
  run = test::RunCommand("'" QORVSIFT_INSTALL_BINARY "' /X </dev/null");
  EXPECT_NE(run.output.find("possible parameters:"), std::string::npos);
  // The build directory holds no QORVSIFT.DOC.
  run = test::RunCommand("'" QORVSIFT_INSTALL_BINARY "' -x </dev/null");
  EXPECT_EQ(run.output, "error: installation files are incomplete\n");
  EXPECT_EQ(run.exit_code, 254);

  // The installer looks for its setup files beside itself, so the binary is copied into a
  // directory that holds all four of them.
  test::TempDir setup;
  ASSERT_EQ(test::RunCommand("cp '" QORVSIFT_INSTALL_BINARY "' '" + setup.path() + "'").exit_code, 0);
  for (const char* name : {"qorvsift", "QORVSIFT.DOC", "QORVSIFT.INI", "COPYING"}) WriteWholeFile(setup / name, "x");
  // In a build with AddressSanitizer a leak report would mix into the compared output and change
  // the exit code; other builds ignore the variable.
  run = test::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + setup.path() + "qorvsift-install' -x </dev/null");
  EXPECT_EQ(run.output, "Bye!\n");  // no keyboard: every dialog ends as with Esc
  EXPECT_EQ(run.exit_code, 0);
}
#endif

}  // namespace
}  // namespace qs
