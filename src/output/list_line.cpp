// One line of the database list, and the list file name behind the switch.
#include <cstdio>

#include "database/database.h"
#include "output/file_creation.h"
#include "output/file_types.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

namespace {

// The result is three characters wide up to 999, and a missing number takes the same width, so the
// columns stay aligned: 7 gives "007". The largest value, 65535, still fits the buffer.
std::string Number3(uint16_t value) {
  if (value == NoNumber) return " - ";
  char text[8];
  std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(value));
  return text;
}

// The codes are compared as whole values, so a combination of them gives "?".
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
  // Both marks have to be tested first, since a record carrying both would also satisfy either
  // test below.
  if (begin && end) return 'C';
  if (begin) return 'B';
  if (end) return 'E';
  return '-';
}

}  // namespace

std::string FormatListLine(const PartRecord& record) { return FormatListLine(record, false); }

std::string FormatListLine(const PartRecord& record, bool control_glyphs) {
  // A line file loses the control bytes from mail; the screen shows them as glyphs.
  const auto text = [control_glyphs](const std::string& t) { return control_glyphs ? t : StripControlBytes(t); };
  std::string name = text(record.file_name);
  MakeShortName(name);
  std::string line = name;
  // Twelve characters of name and a blank, matching where "Date" starts in kListColumnHeader.
  if (line.size() < 13) line.append(13 - line.size(), ' ');
  char date[16];
  // Month, day, year; the remainders keep each field to two digits, so 1996 shows as 96.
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
  line += text(record.subject);
  line += '/';
  line += text(record.area);
  // The cut falls on the end of the line, so a long subject costs the area first.
  if (line.size() > 255) line.resize(255);
  return line;
}

std::string ListFileNameFromSwitch(const std::string& argument) {
  if (argument.size() < 2) return {};
  std::string upper = UpperCase(argument);
  // "-LIST" must be tried before "-L", which it also begins with; otherwise "-LISTout.txt" would
  // give "ISTout.txt". The name is taken from the argument itself to keep its letter case. A
  // switch with nothing behind it gives an empty string, the same as no list switch.
  if (upper.compare(0, 5, "-LIST") == 0) return argument.substr(5);
  if (upper.compare(0, 2, "-L") == 0) return argument.substr(2);
  return {};
}

}  // namespace qs
