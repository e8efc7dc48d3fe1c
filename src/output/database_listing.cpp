// The database list in a file (-Lname, -LISTname): title, legend, column
// header and one line per index record.
#include <cstdio>

#include "output/database_listing.h"

#include "database/database.h"
#include "database/record_access.h"
#include "output/database_listing.h"
#include "output/file_creation.h"
#include "output/file_types.h"
#include "output/list_line.h"
#include "output/output_context.h"
#include "system/code_page.h"

namespace qs {

namespace {
constexpr const char* kListLegend1 = "Abbreviations: \"T\" - part, \"S\" - split number, \"C\" - coding typ,";
constexpr const char* kListLegend2 = "               \"M\" marks, in which \"B\" - file begin, \"E\" - file end";
}  // namespace

// Returns NoFileName before it prints or creates anything, so ListDatabase can still turn to the
// screen form. Otherwise the target name is touched only by the final rename, after writing and
// closing have both succeeded.
ListFileResult ListDatabaseToFile(const OutputContext& context) {
  // The switch that chose the list (the last -L argument decides).
  std::string argument;
  for (size_t k = 1; k < context.args.size(); ++k) {
    const std::string& arg = context.args[k];
    if (arg.size() >= 2 && arg[0] == '-' && UpperByte(static_cast<uint8_t>(arg[1])) == 'L') argument = arg;
  }
  std::string name = ListFileNameFromSwitch(argument);
  if (name.empty()) return ListFileResult::NoFileName;
  std::string path = FullPath(name);
  context.out.Print("creating file list ");
  context.out.PrintRaw(path);
  context.out.Print("...");

  // Written under a temporary name beside the target and renamed over it.
  std::string temp = ExtractDirectory(path) + ".qorvsift-list-" + std::to_string(ProcessId()) + ".tmp";
  LineFile lf;
  if (CreateExclusive(lf.file, temp, 0600) != kIoOk) {
    context.out.PrintLine("error creating file");
    return ListFileResult::Failed;
  }
  WriteLine(lf, "QorvSift/2 1.24e - Database Contents");
  WriteLine(lf, "");
  int32_t last = context.db.last_record;
  // An empty database still gets a list file, with the title and this one message, and counts as
  // written.
  if (last <= 0) {
    WriteLine(lf, "there are no data in database");
  } else {
    WriteLine(lf, kListLegend1);
    WriteLine(lf, kListLegend2);
    WriteLine(lf, "");
    WriteLine(lf, kListColumnHeader);
    for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
      PartRecord record;
      if (!ReadPartRecord(context, i, record)) break;
      WriteLine(lf, FormatListLine(record));
    }
  }
  // The write status is saved before closing, and the first failure wins. A close can fail after
  // good writes, so both must be fine before the rename; until then an older list under the target
  // name stays as it was.
  IoStatus status = lf.status;
  IoStatus closed = CloseLineFile(lf);
  if (status == kIoOk) status = closed;
  if (status == kIoOk) status = ReplaceFile(temp, path);
  if (status != kIoOk) {
    DeleteFile(temp);
    context.out.PrintLine(" error writing file");
    return ListFileResult::Failed;
  }
  context.out.PrintLine(" done");
  return ListFileResult::Written;
}

int32_t ListTopAfterKey(int32_t top, int32_t last, uint16_t key) {
  switch (key) {
    // Down goes on until the last record stands alone on the first row, which is further than End
    // goes.
    case kKeyDown: return top < last ? top + 1 : top;
    case kKeyUp: return top > 1 ? top - 1 : top;
    case kKeyHome: return 1;
    // Aims at a full last window: with 100 records the top becomes 80 and the rows show 80 to 100.
    // With 10 records the difference is -10, so the top is 1.
    case kKeyEnd: return last - (kListScreenLines - 1) > 1 ? last - (kListScreenLines - 1) : 1;
    default: return top;
  }
}

void ShowListScreen(Screen& s, int32_t last, const std::function<std::string(int32_t)>& line_of) {
  const auto failed = [&s] { return s.abort != nullptr && s.abort->load() != 0; };
  OpenWindow(s, 80, 25, 0x70, kFrameSingle);
  WriteAt(s, 19, 0, 0x70, " QorvSift/2 1.24e - Database Contents ");
  WriteAt(s, 1, 1, 0x70, kListColumnHeader);
  WriteAt(s, 20, 23, 0x70, "control with cursor keys, (ESC) to quit");
  int32_t top = 1;
  uint16_t key = 0;
  do {
    for (int r = 0; r < kListScreenLines && !failed(); ++r) {
      std::string text = top + r <= last ? line_of(top + r) : std::string();
      // Padding to 78 columns, the window's 80 less its frame, wipes what the previous position
      // left in the row; rows past the last record turn blank this way.
      text.resize(78, ' ');
      WriteAt(s, 1, r + 2, 0x74, text);
    }
    // An abort during drawing must not lead to waiting for a key; leaving by break still closes
    // the window.
    if (failed()) break;
    // Other keys are swallowed here without a redraw.
    do {
      key = ReadKeyRecord(s).code;
    } while (key != kKeyDown && key != kKeyUp && key != kKeyHome && key != kKeyEnd && key != kKeyEsc);
    top = ListTopAfterKey(top, last, key);
  } while (key != kKeyEsc && !failed());
  CloseWindow(s);
}

// False comes from a failed list file alone; an empty database counts as success, and a read error
// while listing is left in context.error.
bool ListDatabase(const OutputContext& context) {
  switch (ListDatabaseToFile(context)) {
    case ListFileResult::Written: return true;
    case ListFileResult::Failed: return false;
    case ListFileResult::NoFileName: break;
  }
  const int32_t last = context.db.last_record;
  if (last <= 0) {
    context.out.PrintLine("there are no data in database");
    return true;
  }
  const auto line_of = [&context](int32_t n) {
    PartRecord record;
    return ReadPartRecord(context, n, record) ? FormatListLine(record, context.screen.terminal != nullptr)
                                              : std::string();
  };
  if (context.screen.terminal) {
    ShowListScreen(context.screen, last, line_of);
    return true;
  }
  // No terminal to page on (a pipe, a cron job): the list as the file has it.
  context.out.PrintLine("QorvSift/2 1.24e - Database Contents");
  context.out.PrintLine("");
  context.out.PrintLine(kListLegend1);
  context.out.PrintLine(kListLegend2);
  context.out.PrintLine("");
  context.out.PrintLine(kListColumnHeader);
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    const std::string line = line_of(i);
    // line_of gives an empty string for a record it can't read, so the error is checked again
    // here; otherwise a blank line would end the list.
    if (!context.error.Ok()) break;
    context.out.PrintLine(line);
  }
  return true;
}

}  // namespace qs
