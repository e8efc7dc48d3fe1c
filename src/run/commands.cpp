#include "run/commands.h"

#include "console/console_output.h"
#include "console/screen.h"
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
  DiscardKeys(screen);
  const int64_t deadline = NowMillis(screen) + kScanGuardMillis;
  bool key_read = false;
  for (;;) {
    int64_t left = deadline - NowMillis(screen);
    if (left < 0) left = 0;
    if (out.redraw) out.Print("\r" + RightNumber(left / 1000, 2));
    Delay(screen, 100);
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

}  // namespace qs
