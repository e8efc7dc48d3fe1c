/*
 * Holds the steps of a run that talk to the user: the answer of the configuration test, the wait
 * before a pre-scan file is overwritten, and manual editing. For manual editing the session is
 * wrapped in callbacks, and the editor does its record and file work through them.
 */
#include "run/commands.h"

#include "console/console_output.h"
#include "console/browser/manual_editor.h"
#include "console/creation_window.h"
#include "console/screen.h"
#include "database/record_access.h"
#include "output/file_creation.h"
#include "run/error_code.h"
#include "run/session.h"
#include "system/file_services.h"

namespace qs {

void ReportConfigOkay(Session& s) { s.out.PrintLine("INI file is okay"); }

void WaitForScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                     const std::string& scan_file) {
  if (!FileExists(scan_file)) return;
  out.EndLine();
  out.PrintLine("A temprorary file of QorvSift was found in the database directory. Either");
  out.PrintLine("QorvSift already runs in another task or another directory has been scanned");
  out.PrintLine("before. I will wait a minute before overwriting the file. Press any key to");
  out.PrintLine("abort waiting.");
  // Keys typed before the message appeared would otherwise end the wait at once.
  DiscardKeys(screen);
  const int64_t deadline = NowMillis(screen) + kScanGuardMillis;
  bool key_read = false;
  for (;;) {
    int64_t left = deadline - NowMillis(screen);
    // A round can end after the deadline, and the countdown must not show a negative number.
    if (left < 0) left = 0;
    if (out.redraw) out.Print("\r" + RightNumber(left / 1000, 2));
    Delay(screen, 100);
    // Takes all waiting keys, so that none is left over for a later prompt.
    while (KeyPressed(screen)) {
      ReadKey(screen);
      key_read = true;
    }
    if (key_read || NowMillis(screen) >= deadline || !FileExists(scan_file) || !error.Ok()) break;
  }
  if (out.redraw) out.Print("\r");
  out.PrintLine("Schwupps...");
  out.EndLine();
}

void GuardScanFile(Session& s) {
  WaitForScanFile(s.out, s.screen, s.error, s.settings.DATABASEPATH + "QORVSIFT.DIR");
}

void ManualEdit(Session& s) {
  if (s.db.last_record <= 0) {
    s.out.PrintLine("there are no data in database");
    return;
  }
  s.settings.LOGMAILAREA.clear();  // a manual run writes no log report message
  ManualEditorIo io;
  io.read = [&s](int32_t n, PartRecord& record) { return ReadPartRecord(s, n, record); };
  // Every record write also marks the index as changed, so the editor needn't handle that flag
  // itself.
  io.write = [&s](int32_t n, const PartRecord& record) {
    WritePartRecord(s, n, record);
    s.db.index_changed = true;
  };
  io.create_file = [&s](int32_t head, CreationWindow& window) {
    // The window belongs to the caller, so the pointer is set only while CreateFile runs and
    // cleared right after.
    s.output.window = &window;
    CreateFile(s, head, true);
    s.output.window = nullptr;
  };
  io.flush = [&s] { FlushCache(s); };
  io.set_error = [&s](uint8_t code) { s.error.SetIfClear(code); };
  if (ManualEditor(s.screen, s.db, io) == EditorEnd::NoEntries) s.out.PrintLine("there are no data in database");
}

}  // namespace qs
