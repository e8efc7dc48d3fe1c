// The database list in a file (-Lname, -LISTname): title, legend, column
// header and one line per index record.
#include <cstdio>
#include <unistd.h>

#include "database/database.h"
#include "database/record_access.h"
#include "output/file_creation.h"
#include "output/file_types.h"
#include "run/session.h"
#include "system/code_page.h"

namespace qs {

namespace {

std::string Number3(uint16_t value) {
  if (value == NoNumber) return " - ";
  char text[8];
  std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(value));
  return text;
}

char CodingLetter(uint8_t coding_type) {
  switch (coding_type) {
    case 1: return 'U';
    case 2: return 'X';
    case 4: return 'B';
    case 8: return 'H';
    default: return '?';
  }
}

char MarksLetter(uint8_t marks) {
  bool begin = marks & MarkBegin, end = marks & MarkEnd;
  if (begin && end) return 'C';
  if (begin) return 'B';
  if (end) return 'E';
  return '-';
}

}  // namespace

std::string FormatListLine(const PartRecord& record) {
  std::string name = StripControlBytes(record.file_name);
  MakeShortName(name);
  std::string line = name;
  if (line.size() < 13) line.append(13 - line.size(), ' ');
  char date[16];
  std::snprintf(date, sizeof date, "%02u-%02u-%02u", static_cast<unsigned>(record.date.month) % 100,
                static_cast<unsigned>(record.date.day) % 100, static_cast<unsigned>(record.date.year % 100));
  line += date;
  line += ' ';
  line += Number3(record.part_number);
  line += ' ';
  line += Number3(record.split_number);
  line += ' ';
  line += CodingLetter(record.coding_type);
  line += ' ';
  line += MarksLetter(record.marks);
  line += ' ';
  line += StripControlBytes(record.subject);
  line += '/';
  line += StripControlBytes(record.area);
  if (line.size() > 255) line.resize(255);
  return line;
}

std::string ListFileNameFromSwitch(const std::string& argument) {
  if (argument.size() < 2) return {};
  std::string upper = UpperCase(argument);
  if (upper.compare(0, 5, "-LIST") == 0) return argument.substr(5);
  if (upper.compare(0, 2, "-L") == 0) return argument.substr(2);
  return {};
}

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
  session.out.Print("creating file list " + path + "...");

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

}  // namespace qs
