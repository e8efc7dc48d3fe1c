// The database list in a file (-Lname, -LISTname): title, legend, column
// header and one line per index record.
#include <cstdio>
#include <unistd.h>

#include "database/database.h"
#include "database/record_access.h"
#include "output/database_listing.h"
#include "output/file_creation.h"
#include "output/file_types.h"
#include "output/list_line.h"
#include "run/session.h"
#include "system/code_page.h"

namespace qs {

bool ListDatabaseToFile(Session& session) {
  // The switch that chose the list (the last -L argument decides).
  std::string argument;
  for (size_t k = 1; k < session.run.args.size(); ++k) {
    const std::string& arg = session.run.args[k];
    if (arg.size() >= 2 && arg[0] == '-' && UpperByte(static_cast<uint8_t>(arg[1])) == 'L') argument = arg;
  }
  std::string name = ListFileNameFromSwitch(argument);
  if (name.empty()) return false;
  std::string path = FullPath(name);
  session.out.Print("creating file list ");
  session.out.PrintRaw(path);
  session.out.Print("...");

  // Written under a temporary name beside the target and renamed over it.
  std::string temp = ExtractDirectory(path) + ".qorvsift-list-" + std::to_string(::getpid()) + ".tmp";
  LineFile lf;
  if (CreateExclusive(lf.file, temp, 0600) != kIoOk) {
    session.out.PrintLine("error creating file");
    return true;
  }
  WriteLine(lf, "QorvSift/2 1.24e - Database Contents");
  WriteLine(lf, "");
  int32_t last = session.db.last_record;
  if (last <= 0) {
    WriteLine(lf, "there are no data in database");
  } else {
    WriteLine(lf, "Abbreviations: \"T\" - part, \"S\" - split number, \"C\" - coding typ,");
    WriteLine(lf, std::string(15, ' ') + "\"M\" marks, in which \"B\" - file begin, \"E\" - file end");
    WriteLine(lf, "");
    WriteLine(lf, kListColumnHeader);
    for (int32_t i = 1; i <= last && session.error.Ok(); ++i) {
      PartRecord record;
      if (!ReadPartRecord(session, i, record)) break;
      WriteLine(lf, FormatListLine(record));
    }
  }
  IoStatus status = lf.status;
  IoStatus closed = CloseLineFile(lf);
  if (status == kIoOk) status = closed;
  if (status == kIoOk) status = ReplaceFile(temp, path);
  if (status != kIoOk) {
    DeleteFile(temp);
    session.out.PrintLine(" error writing file");
    return true;
  }
  session.out.PrintLine(" done");
  return true;
}

void ListDatabase(Session& session) { ListDatabaseToFile(session); }

}  // namespace qs
