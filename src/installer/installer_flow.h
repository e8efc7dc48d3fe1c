// The installer's run: arguments, the title screen, the main menu and its
// three kinds of installation, the directory dialogs, copying the program
// files, the result message and the final check of the new configuration.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/screen.h"
#include "installer/config_migration.h"
#include "installer/old_version_search.h"

namespace qs {

// ResultCode values besides those of the configuration writer (200, 202) and
// the CrossPoint adaptation (203).
inline constexpr uint8_t kInstallNothingDone = 0;
inline constexpr uint8_t kInstallCopyError = 201;
inline constexpr uint8_t kInstallAborted = 255;

// The setup files the installer takes from its own directory.
inline constexpr const char* kSetupFiles[] = {"qorvsift", "QORVSIFT.DOC", "QORVSIFT.INI", "COPYING"};
// Those it copies (the configuration is written, not copied).
inline constexpr const char* kCopiedFiles[] = {"qorvsift", "QORVSIFT.DOC", "COPYING"};

enum class DirectoryKind { OldVersion, CrossPoint };

struct Installer {
  ConsoleOutput out;
  Screen screen;
  std::atomic<uint8_t> break_code{0};  // set to 255 by Ctrl+C, SIGTERM, SIGHUP
  std::string SetupDirectory;          // ends with "/"
  std::string TargetDirectory;         // ends with "/"; empty = none chosen
  uint8_t ResultCode = kInstallNothingDone;
  OldVersionSearch search;
  std::vector<std::string> search_roots;  // empty: the local file systems
  MigratedSettings settings;
  std::vector<DroppedLine> dropped;  // old INI lines not carried over
  std::vector<std::string> reasons;  // why a step failed
  bool title_parade = true;          // the feature parade of the title screen
  // Runs the program with "-T" at the end; empty = fork/exec and wait.
  std::function<int(const std::string& program)> run_check;
};

// The whole run; returns the exit code (the ResultCode when it tells of a
// failure or an abort, 0 otherwise).
int RunInstaller(Installer& inst, const std::vector<std::string>& args);

// The pieces, for tests.
bool Aborted(Installer& inst);  // a break was given: ResultCode 255
KeyRecord WaitKeyScanning(Installer& inst);
void PauseScanning(Installer& inst, int milliseconds);
bool AskScan(Installer& inst);
bool CheckSetupFiles(const Installer& inst);
void ShowTitle(Installer& inst);
void MainMenu(Installer& inst);
void NewInstallation(Installer& inst);
void CrossPointInstallation(Installer& inst);
void UpdateInstallation(Installer& inst);
std::string EnterDirectory(Installer& inst, const std::string& prompt, const std::string& default_text);
void SelectDirectory(Installer& inst, DirectoryKind kind);
void CopySetupFiles(Installer& inst);
std::string ResultMessage(uint8_t result_code);

}  // namespace qs
