#include "run/commands.h"

#include "console/console_output.h"
#include "console/browser/manual_editor.h"
#include "console/creation_window.h"
#include "console/screen.h"
#include "database/record_access.h"
#include "output/file_creation.h"
#include "run/session.h"

namespace qs {

void ReportConfigOkay(Session& s) { s.out.PrintLine("INI file is okay"); }

void ManualEdit(Session& s) {
  if (s.db.last_record <= 0) {
    s.out.PrintLine("there are no data in database");
    return;
  }
  s.settings.LOGMAILAREA.clear();  // a manual run writes no log report message
  ManualEditorIo io;
  io.read = [&s](int32_t n, PartRecord& record) { return ReadPartRecord(s, n, record); };
  io.write = [&s](int32_t n, const PartRecord& record) {
    WritePartRecord(s, n, record);
    s.db.index_changed = true;
  };
  io.create_file = [&s](int32_t head, CreationWindow& window) {
    s.output.window = &window;
    CreateFile(s, head, true);
    s.output.window = nullptr;
  };
  io.flush = [&s] { FlushCache(s); };
  io.set_error = [&s](uint8_t code) { s.error.SetIfClear(code); };
  if (ManualEditor(s.screen, s.db, io) == EditorEnd::NoEntries) s.out.PrintLine("there are no data in database");
}

}  // namespace qs
