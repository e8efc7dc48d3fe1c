// The installer's screens and steps.
//
// Every wait for a key runs steps of the search for older installations, so
// the selection lists fill while the user reads. A break (Ctrl+C, SIGTERM,
// SIGHUP) ends every wait as if Esc had been pressed and makes the outcome
// "aborted by user", also when it came before the main menu.
#include "installer/installer_flow.h"

#include <algorithm>
#include <cerrno>

#include "config/config_reader.h"
#include "console/break_handler.h"
#include "console/terminal_backend.h"
#include "installer/crosspoint_setup.h"
#include "installer/installer_files.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

namespace {

constexpr int kScanSliceMs = 15;  // the longest a wait searches before it looks at the keyboard again
// The field is drawn one cell wider than this, so that the cursor can stand behind the last
// character: with 70 characters it is in column 2 + 70 = 72.
constexpr size_t kEditLength = 70;

const char* const kFeatureNames[] = {
    "UUDECODE", "XXDECODE", "BASE64-DECODE", "BINHEX-DECODE", "SPLITTED & UNSORTED MESSAGES",
    "DATABASE FOR INCOMPLETE FILES", "FAST ASSEMBLER DECODING", "EASY PROGRAM UPDATE",
    "AUTOMATIC CROSSPOINT INSTALLATION", "CRAZY INSTALLATION PROGRAM",
};

// The product name in block letters, each drawn with copies of itself.
const char* const kBlockLetters[][5] = {
    {" QQQ ", "Q   Q", "Q   Q", "Q  QQ", " QQQQ"}, {" OOO ", "O   O", "O   O", "O   O", " OOO "},
    {"RRRR ", "R   R", "RRRR ", "R  R ", "R   R"}, {"V   V", "V   V", "V   V", " V V ", "  V  "},
    {" SSSS", "S    ", " SSS ", "    S", "SSSS "}, {"IIIII", "  I  ", "  I  ", "  I  ", "IIIII"},
    {"FFFFF", "F    ", "FFFF ", "F    ", "F    "}, {"TTTTT", "  T  ", "  T  ", "  T  ", "  T  "},
};

// Decides whether a wait may search or pause. Without a key reader, or with one that is not
// interactive, WaitKeyScanning goes straight to the read and PauseScanning returns at once.
bool Interactive(const Screen& s) { return s.keys.read && s.keys.interactive; }

// Stands for a break, so that key loops need only their Esc branch to end on one.
KeyRecord EscRecord() { return MakeKeyRecord(RawKey{0x1B, 0x01}); }

// Cuts or fills to exactly `width`, so a shorter text written over a longer one leaves nothing of
// it behind: "abc" at width 5 becomes "abc" and two blanks.
std::string Padded(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

// Search steps for a short while (or until a key waits), then the progress row.
void ScanSlice(Installer& inst) {
  const int64_t until = NowMillis(inst.screen) + kScanSliceMs;
  for (int i = 0; !inst.search.NoScan; ++i) {
    ScanStep(inst.search);
    // The clock is read only after step 64, 128 and so on. A slice therefore does at least 64
    // steps unless the search ends first, and the time limit can be overrun by the steps in
    // between.
    if (i % 64 == 63 && NowMillis(inst.screen) >= until) break;
  }
  if (OpenWindowCount(inst.screen) > 0) ShowSearchProgress(inst.search, inst.screen);
  if (TakeResizeRequest() && inst.screen.terminal) inst.screen.terminal->Resize(inst.screen);
}

// Reads keys until one of J, Y or N; Esc (and a break) count as N.
uint8_t AskYesNo(Installer& inst) {
  for (;;) {
    KeyRecord key = WaitKeyScanning(inst);
    if (key.code == kKeyEsc) return 'N';
    // The callers compare the answer with 'N' only, so J and Y both mean yes.
    if (key.upper == 'J' || key.upper == 'Y' || key.upper == 'N') return key.upper;
  }
}

// The latest code replaces the one before, while the reasons add up, so several failures of one
// step are all reported.
void AddFailure(Installer& inst, uint8_t code, std::string reason) {
  inst.ResultCode = code;
  inst.reasons.push_back(std::move(reason));
}

// A relative value counts from the target directory, not from the current one: "db" with the
// target "/opt/qs/" gives "/opt/qs/db/". An empty or absolute value is returned unchanged.
std::string ConfiguredDirectory(const std::string& target, const std::string& value) {
  if (value.empty() || value.front() == '/') return value;
  return AddBackslash(FullPath(target + value));
}

// Used when inst.run_check is not set. RunInstaller ignores the result, so a failed check does not
// change the installer's exit code.
int RunCheck(const std::string& program) { return RunAndWait(program, {"-T"}); }

// Runs whatever the result code is, so lines dropped during a successful update are listed too.
void PrintReports(Installer& inst) {
  for (const std::string& reason : inst.reasons) inst.out.PrintPathLine("reason: ", reason, "");
  for (const DroppedLine& d : inst.dropped)
    inst.out.PrintPathLine("line " + std::to_string(d.line_number) + " of the old QORVSIFT.INI not carried over (" +
                               d.reason + "): ",
                           d.text, "");
}

}  // namespace

// A test with a side effect: a pending break overwrites ResultCode, even a kInstallFinished. That
// is why some callers ignore the return value and call it just to record the break.
bool Aborted(Installer& inst) {
  if (inst.break_code.load() != 0) inst.ResultCode = kInstallAborted;
  return inst.ResultCode == kInstallAborted;
}

// The break is looked at first and so wins over keys already typed. The plain read is used when a
// key waits, the search is over or the keys are not interactive. Otherwise one slice of searching
// runs and the tests start again, so a search that ends during the wait passes over to the plain
// read.
KeyRecord WaitKeyScanning(Installer& inst) {
  Screen& s = inst.screen;
  for (;;) {
    if (inst.break_code.load() != 0) return EscRecord();
    if (KeyPressed(s)) return ReadKeyRecord(s);
    if (inst.search.NoScan || !Interactive(s)) return ReadKeyRecord(s);
    ScanSlice(inst);
  }
}

// The key that ends the pause is only detected, not read; it stays in the queue for the next
// reader, which is why MainMenu discards keys first.
void PauseScanning(Installer& inst, int milliseconds) {
  Screen& s = inst.screen;
  if (!Interactive(s)) return;  // nobody to read the screen
  const int64_t deadline = NowMillis(s) + milliseconds;
  while (inst.break_code.load() == 0 && !KeyPressed(s)) {
    const int64_t left = deadline - NowMillis(s);
    if (left <= 0) break;
    if (inst.search.NoScan) {
      // Sleeps in pieces of at most 20 ms, so that a key or a break is noticed soon, and for less
      // when less is left.
      Delay(s, static_cast<int>(std::min<int64_t>(left, 20)));
    } else {
      ScanSlice(inst);
    }
  }
}

// Asked when the search has already been set up, so the search goes on while the question is open;
// RunInstaller ends it on a no.
bool AskScan(Installer& inst) {
  OpenWindow(inst.screen, 46, 5, 0x1F, kFrameSingle);
  WriteAt(inst.screen, 2, 2, 0x1F, "Scan local drives for older version? (Y/N)");
  uint8_t answer = AskYesNo(inst);
  CloseWindow(inst.screen);
  return answer != 'N';
}

// This goes through kSetupFiles, while CopySetupFiles goes through kCopiedFiles; a file added to
// the package may have to be entered in both.
bool CheckSetupFiles(const Installer& inst) {
  for (const char* name : kSetupFiles)
    if (!FileExists(inst.SetupDirectory + name)) return false;
  return true;
}

// Leaves its window open as the background of the menu; RunInstaller closes it at the end. It also
// sets the result code that MainMenu relies on.
void ShowTitle(Installer& inst) {
  Screen& s = inst.screen;
  OpenWindow(s, 80, 25, 0x07, kFrameBlank);
  if (!inst.search.NoScan) WriteAt(s, 0, 23, 0x07, "Searching for old version:");
  const std::string banner = "qorvsift-install 1.24e - written and maintained by the QorvSift authors";
  // Centred on 80 columns: the 71 characters start at 40 - 35 = column 5.
  WriteAt(s, 40 - static_cast<int>(banner.size() / 2), 2, 0x07, banner);
  // A key (or a break) skips the rest of the title at once.
  auto pause = [&](int ms) {
    // Without the parade each pause reports a stop, so the first one leaves the block and only the
    // banner is shown.
    if (!inst.title_parade) return true;
    PauseScanning(inst, ms);
    return inst.break_code.load() != 0 || KeyPressed(s);
  };
  // Runs once; the loop form lets `break` lead from any stage to the clearing below.
  do {
    if (pause(500)) break;
    for (int row = 0; row < 5; ++row) {
      std::string line;
      // Eight letters of five columns and a blank each make 48 columns, 20 to 67.
      for (const auto& letter : kBlockLetters) line += std::string(letter[row]) + " ";
      WriteAt(s, 20, 9 + row, 0x0C, line);
    }
    if (pause(1000)) break;
    const std::pair<int, const char*> words[] = {{19, "this"}, {35, "program"}, {52, "features"}};
    // A `break` inside the word loop leaves only that loop; `stop` carries the decision out to the
    // enclosing block.
    bool stop = false;
    for (const auto& [x, word] : words) {
      WriteAt(s, x, 8, 0x0F, word);
      stop = pause(100);
      WriteAt(s, x, 8, 0x07, word);
      if (stop || pause(500)) {
        stop = true;
        break;
      }
    }
    if (stop) break;
    for (const char* feature : kFeatureNames) {
      const std::string t = feature;
      const int len = static_cast<int>(t.size());
      if (pause(500)) break;
      const int x = 39 - len / 2;
      WriteAt(s, x, 16, 0x0F, t);
      stop = pause(100);
      WriteAt(s, x, 16, 0x07, t);
      // Longer names stay longer: "UUDECODE" with 8 characters gets 120 ms here and 80 ms dimmed.
      // After a stop the remaining pauses are skipped, but the row is still blanked.
      stop = stop || pause(15 * len);
      WriteAt(s, x, 16, 0x08, t);
      stop = stop || pause(10 * len);
      WriteAt(s, 0, 16, 0x07, Blanks(80));
      if (stop) break;
    }
    pause(500);
  } while (false);
  // This also wipes row 23 with the search text, so the progress is drawn again while the search
  // is running.
  FillArea(s, 0, 0, 79, 23, 0x07);
  if (!inst.search.NoScan) ShowSearchProgress(inst.search, s);
  // MainMenu takes any other code as a finished action. The reset must come before the Aborted
  // call, which would otherwise have its result overwritten.
  inst.ResultCode = kInstallNothingDone;
  Aborted(inst);  // a break before the menu is not forgotten
}

void MainMenu(Installer& inst) {
  Screen& s = inst.screen;
  OpenWindow(s, 47, 9, 0x70, kFrameSingle);
  WriteAt(s, 2, 2, 0x70, "Please select:");
  WriteAt(s, 2, 3, 0x70, "(1) new installation of QORVSIFT");
  WriteAt(s, 2, 4, 0x70, "(2) install QORVSIFT in Crosspoint");
  WriteAt(s, 2, 5, 0x70, "(3) update existing version of QORVSIFT");
  WriteAt(s, 2, 6, 0x70, "(4) quit");
  while (!Aborted(inst)) {
    // Keys typed ahead, such as the one that skipped the title, must not choose a menu entry.
    DiscardKeys(s);
    KeyRecord key;
    do {
      key = WaitKeyScanning(inst);
    } while (key.code != kKeyEsc && (key.character < '1' || key.character > '4'));
    if (key.character == '1') NewInstallation(inst);
    if (key.character == '2') CrossPointInstallation(inst);
    if (key.character == '3') UpdateInstallation(inst);
    // An action cancelled with Esc leaves kInstallNothingDone, and the menu waits for another
    // choice. Success or failure changes the code and ends the menu.
    if (Aborted(inst) || key.code == kKeyEsc || key.character == '4' || inst.ResultCode != kInstallNothingDone)
      break;
  }
  CloseWindow(s);
}

// Both directories are asked for before anything is copied, so Esc at either prompt leaves the
// disk as it was.
void NewInstallation(Installer& inst) {
  std::string target = EnterDirectory(inst, "enter the directory where install QORVSIFT:", "");
  if (target.empty() || Aborted(inst)) return;
  inst.TargetDirectory = target;
  std::string files =
      EnterDirectory(inst, "enter the directory decoded files shall be written in:", target + "Files");
  if (files.empty() || Aborted(inst)) return;
  inst.settings.general.EXTRACTPATH = files;
  inst.settings.general.LOGPATH = inst.TargetDirectory;
  inst.settings.general.LOGSUMPATH = inst.TargetDirectory;
  CopySetupFiles(inst);
  // CopySetupFiles sets a code only on failure, so an unchanged kInstallNothingDone means that the
  // copies succeeded. The configuration is not written after a failed copy.
  if (inst.ResultCode != kInstallNothingDone || Aborted(inst)) return;
  std::string reason;
  inst.ResultCode = WriteConfigurationFile(inst.SetupDirectory, inst.TargetDirectory, inst.settings, &reason);
  if (!reason.empty()) inst.reasons.push_back(reason);
}

// The box configurations come last, when the program and its QORVSIFT.INI are in place, since the
// filters entered there call that program.
void CrossPointInstallation(Installer& inst) {
  Screen& s = inst.screen;
  SelectDirectory(inst, DirectoryKind::CrossPoint);
  if (inst.TargetDirectory.empty() || Aborted(inst)) return;
  CopySetupFiles(inst);
  if (inst.ResultCode != kInstallNothingDone || Aborted(inst)) return;
  std::string reason;
  inst.ResultCode = WriteConfigurationFile(inst.SetupDirectory, inst.TargetDirectory, inst.settings, &reason);
  if (!reason.empty()) inst.reasons.push_back(reason);
  if (inst.ResultCode != kInstallFinished) return;
  OpenWindow(s, 51, 8, 0x1F, kFrameSingle);
  WriteAt(s, 2, 2, 0x1F, "The installation program can now actualize your");
  WriteAt(s, 2, 3, 0x1F, "XP-configuration. You can also carry out this step");
  WriteAt(s, 2, 4, 0x1F, "on your own as mentioned in the documentation.");
  WriteAt(s, 2, 5, 0x1F, "Do you wish an automatic installation (Y/N) ?");
  uint8_t answer = AskYesNo(inst);
  CloseWindow(s);
  // Declining keeps kInstallFinished: the installation is complete and only the box files are left
  // to the user.
  if (answer == 'N' || Aborted(inst)) return;
  ShowBusy(s, "\x84ndere XP-Konfiguration");
  bool adapted = AdaptCrossPoint(inst.TargetDirectory, inst.reasons);
  CloseWindow(s);
  // Replaces kInstallFinished, so RunInstaller then skips the database cleaning and the check run.
  // The reasons were added by AdaptCrossPoint itself.
  if (!adapted) inst.ResultCode = kInstallXpError;
}

void UpdateInstallation(Installer& inst) {
  SelectDirectory(inst, DirectoryKind::OldVersion);
  if (inst.TargetDirectory.empty() || Aborted(inst)) return;
  // Must come before WriteConfigurationFile, which puts the new file under the same name. The
  // result is not tested: if the old file cannot be read, nothing is taken from it and the update
  // goes on with the settings as they are.
  ReadOldConfiguration(inst.TargetDirectory + kIniFileName, inst.settings, inst.dropped);
  CopySetupFiles(inst);
  if (inst.ResultCode != kInstallNothingDone || Aborted(inst)) return;
  std::string reason;
  inst.ResultCode = WriteConfigurationFile(inst.SetupDirectory, inst.TargetDirectory, inst.settings, &reason);
  if (!reason.empty()) inst.reasons.push_back(reason);
}

// Lets the user edit a path and returns the resolved form shown in the "->" line, not the typed
// text. An empty result means Esc or a break, and the callers then stop.
std::string EnterDirectory(Installer& inst, const std::string& prompt, const std::string& default_text) {
  Screen& s = inst.screen;
  OpenWindow(s, 76, 8, 0x70, kFrameSingle);
  WriteAt(s, 2, 2, 0x70, prompt);
  std::string text = default_text.substr(0, kEditLength);
  // Insert position, kept between 0 and text.size() by each key below; it starts behind the
  // default text.
  size_t pos = text.size();
  const int saved_x = s.cursor_x, saved_y = s.cursor_y;
  ShowCursor(s);
  std::string preview;
  KeyRecord key;
  for (;;) {
    SetCursor(s, 2 + static_cast<int>(pos), 4);
    // The whole field is redrawn on each pass, so the cell freed by a deletion is blanked.
    WriteAt(s, 2, 4, 0x1E, Padded(text, kEditLength + 1));
    preview = AddBackslash(FullPath(text));
    if (!LongNamesAvailable(preview)) ShortenPath(preview);
    WriteAt(s, 2, 5, 0x70, Padded(("-> " + preview).substr(0, kEditLength), kEditLength + 1));
    key = WaitKeyScanning(inst);
    if (key.code == kKeyEnter || key.code == kKeyEsc) break;
    if (key.code == kKeyBackspace) {
      // Steps back first, then erases there: "abc" with pos 2 loses the "b" and leaves pos 1.
      if (pos > 0) text.erase(--pos, 1);
    } else if (key.code == kKeyDelete) {
      if (pos < text.size()) text.erase(pos, 1);
    } else if (key.code == kKeyLeft) {
      if (pos > 0) --pos;
    } else if (key.code == kKeyRight) {
      if (pos < text.size()) ++pos;
    } else if (key.code == kKeyHome) {
      pos = 0;
    } else if (key.code == kKeyEnd) {
      pos = text.size();
    } else if (key.character >= 32 && key.character < 127 && text.size() < kEditLength) {
      text.insert(pos++, 1, static_cast<char>(key.character));
    }
  }
  HideCursor(s);
  s.cursor_x = saved_x;
  s.cursor_y = saved_y;
  CloseWindow(s);
  // A break may still arrive after Enter was read, so Enter alone does not confirm.
  return key.code == kKeyEnter && !Aborted(inst) ? preview : std::string();
}

void SelectDirectory(Installer& inst, DirectoryKind kind) {
  Screen& s = inst.screen;
  // Cleared first, so that each way out without a choice leaves it empty, which the callers take
  // as cancelled.
  inst.TargetDirectory.clear();
  const bool crosspoint = kind == DirectoryKind::CrossPoint;
  // A reference, not a copy: the search adds to the list while it is on screen, so its size is
  // read anew on each pass.
  const std::vector<std::string>& list = crosspoint ? inst.search.CrossPointList : inst.search.OldVersionList;
  OpenWindow(s, 76, 17, 0x70, kFrameSingle);
  if (crosspoint) {
    WriteAt(s, 10, 2, 0x70, "select the directory containing Crosspoint:");
  } else {
    WriteAt(s, 7, 2, 0x70, "select the directory containing the old version of QORVSIFT:");
  }
  WriteAt(s, 7, 3, 0x70, "(keys: cursor keys=select, return=confirm, ESC=abort)");
  // Both count from 1. Entry 1 is the line for typing a directory and entry n stands for list[n -
  // 2], so with three finds `sel` runs from 1 to 4 and 4 means list[2].
  size_t sel = 1, top = 1;
  size_t drawn = static_cast<size_t>(-1);
  bool redraw = true;
  KeyRecord key;
  for (;;) {
    const size_t found = inst.search.OldVersionList.size() + inst.search.CrossPointList.size();
    if (redraw || found != drawn) {
      // Moves the ten visible rows just far enough to hold the selection: with `top` 1, selecting
      // entry 12 sets `top` to 3 and shows entries 3 to 12.
      if (sel < top) top = sel;
      if (sel > top + 9) top = sel - 9;
      for (size_t r = 0; r < 10; ++r) {
        const size_t entry = top + r;
        std::string row;
        if (entry <= list.size() + 1) {
          const std::string name = entry == 1 ? "enter directory yourself" : list[entry - 2];
          row = (entry == sel ? "-> " : "   ") + Padded(name, 69);
        }
        WriteAt(s, 2, 5 + static_cast<int>(r), 0x1E, Padded(row, 72));
      }
      drawn = found;
      redraw = false;
    }
    if (inst.break_code.load() != 0) {
      key = EscRecord();
      break;
    }
    // WaitKeyScanning is not used here, because it would return only with a key; this loop must
    // come round after each slice to draw new finds.
    if (!inst.search.NoScan && Interactive(s) && !KeyPressed(s)) {
      ScanSlice(inst);
      continue;
    }
    key = ReadKeyRecord(s);
    if (key.code == kKeyEnter || key.code == kKeyEsc) break;
    if (key.code == kKeyUp && sel > 1) --sel;
    if (key.code == kKeyDown && sel < list.size() + 1) ++sel;
    if (key.code == kKeyHome) sel = 1;
    if (key.code == kKeyEnd) sel = list.size() + 1;
    redraw = true;
  }
  CloseWindow(s);
  if (key.code != kKeyEnter || Aborted(inst)) return;
  std::string chosen;
  if (sel == 1) {
    chosen = EnterDirectory(inst,
                            crosspoint ? "enter the directory Crosspoint is installed in:"
                                       : "enter the directory containing the old version of QORVSIFT:",
                            "");
  } else {
    chosen = list[sel - 2];
  }
  if (!chosen.empty()) inst.TargetDirectory = AddBackslash(chosen);
}

// A failed copy does not stop the loop, so the reasons name each file that failed. Success leaves
// ResultCode untouched.
void CopySetupFiles(Installer& inst) {
  ShowBusy(inst.screen, "copying files");
  // ProvideDirectory works on a copy, so the failure message still shows the path that was chosen.
  std::string directory = inst.TargetDirectory;
  if (!ProvideDirectory(directory)) {
    AddFailure(inst, kInstallCopyError, inst.TargetDirectory + " cannot be created");
  } else {
    inst.TargetDirectory = AddBackslash(directory);
    for (const char* name : kCopiedFiles) {
      if (CopyFileReplacing(inst.SetupDirectory + name, inst.TargetDirectory + name) != kIoOk)
        AddFailure(inst, kInstallCopyError, inst.SetupDirectory + name + " cannot be copied to " + inst.TargetDirectory);
    }
  }
  CloseWindow(inst.screen);
}

std::string ResultMessage(uint8_t code) {
  switch (code) {
    case kInstallNothingDone: return "Bye!";
    case kInstallFinished: return "installation finished";
    case kInstallCopyError: return "error copying files";
    case kInstallIniError: return "error writing INI file";
    case kInstallXpError: return "error adapting the XP configuration";
    case kInstallAborted: return "aborted by user";
    default: return "internal error #" + std::to_string(code);
  }
}

int RunInstaller(Installer& inst, const std::vector<std::string>& args) {
  KeySource preset = inst.screen.keys;  // a test's scripted keys stay
  InitScreen(inst.screen, inst.out, &inst.break_code);
  if (preset.read) inst.screen.keys = preset;
  InstallBreakHandler(inst.break_code);
  if (inst.SetupDirectory.empty()) inst.SetupDirectory = ProgramDirectory();
  ResetSearch(inst.search, inst.search_roots.empty() ? LocalMountPoints() : inst.search_roots,
              inst.SetupDirectory);
  // The first argument is the program's own name and is not counted.
  const size_t count = args.empty() ? 0 : args.size() - 1;
  if (count == 1 && EqualNoCase(args[1], "-X")) {
    // The question below is asked only while NoScan is unset, so ending the search here skips it
    // as well.
    EndSearch(inst.search);
  } else if (count != 0) {
    ShutdownScreen(inst.screen);
    inst.out.EndLine();
    inst.out.PrintLine("possible parameters:");
    inst.out.PrintLine("  -X - avoids automatical scan of all drives for older programm");
    inst.out.PrintLine("       version");
    inst.out.Flush();
    RemoveBreakHandler();
    return 0;
  }
  if (!inst.search.NoScan && !AskScan(inst)) EndSearch(inst.search);
  if (!CheckSetupFiles(inst)) {
    EndSearch(inst.search);
    ShutdownScreen(inst.screen);
    inst.out.PrintLine("error: installation files are incomplete");
    inst.out.Flush();
    RemoveBreakHandler();
    return 254;
  }
  // Noted now, because ShowTitle sets ResultCode back.
  const bool broken_before_menu = Aborted(inst);
  ShowTitle(inst);
  if (!broken_before_menu && !Aborted(inst)) MainMenu(inst);
  // Records a break that came during the last action, so that the message and the exit code agree.
  Aborted(inst);
  EndSearch(inst.search);
  CloseWindow(inst.screen);  // the title window

  inst.out.PrintLine(ResultMessage(inst.ResultCode));
  PrintReports(inst);
  if (inst.ResultCode == kInstallFinished) {
    // The cleaning works on the screen and therefore has to come before ShutdownScreen.
    const std::string database = ConfiguredDirectory(inst.TargetDirectory, inst.settings.general.DATABASEPATH);
    CleanOldDatabase(inst.screen, database, OldDatabaseFiles(database, inst.TargetDirectory, inst.SetupDirectory));
  }
  ShutdownScreen(inst.screen);
  if (inst.ResultCode == kInstallFinished) {
    inst.out.PrintLine("Now verifying the new configuration...");
    inst.out.EndLine();
    // Written out before the other program starts, so that its output follows these lines.
    inst.out.Flush();
    const std::string program = inst.TargetDirectory + kProgramName;
    if (inst.run_check) {
      inst.run_check(program);
    } else {
      RunCheck(program);
    }
  }
  inst.out.Flush();
  RemoveBreakHandler();
  const uint8_t code = inst.ResultCode;
  // Quitting and success both give 0; kInstallFinished itself is not passed on, since a shell
  // would take 200 as an error.
  return (code == kInstallCopyError || code == kInstallIniError || code == kInstallXpError ||
          code == kInstallAborted)
             ? code
             : 0;
}

}  // namespace qs
