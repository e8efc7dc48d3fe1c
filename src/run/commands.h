// Small stages of the command dispatch: the configuration test and the guard
// against a second pre-scan over the same pre-scan file.
#pragma once
#include <string>

namespace qs {

struct Session;
struct ConsoleOutput;
struct Screen;
class ErrorCode;

// Stage of -T: "INI file is okay".
void ReportConfigOkay(Session& session);

// Called by the pre-scan before it writes QORVSIFT.DIR into the database
// directory: when the file is there, another run may be using it, so this
// waits up to a minute (counting down), ending early when a key is pressed,
// the file disappears or the run is aborted. Then prints "Schwupps..." and
// returns; the caller goes on and overwrites the file.
void GuardScanFile(Session& session);
// The same for an explicit pre-scan file path.
void WaitForScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                     const std::string& scan_file);

inline constexpr int kScanGuardMillis = 60000;

// Stage of -M: the database browser, after the check for an empty database.
void ManualEdit(Session& session);

}  // namespace qs
