// Building a part database for a test: a session pointed at a database
// directory with a fixed clock, and parts stored through the part writer.
// Shared by the database and output tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/part_writer.h"
#include "run/session.h"
#include "system/buffered_files.h"
#include "system/dates.h"

namespace qs::test {

// Today is 16 December 2026, 12:00, for every test that builds a database here.
inline ClockReading BuilderNow() {
  ClockReading r;
  r.year = 2026;
  r.month = 12;
  r.day = 16;
  r.hour = 12;
  return r;
}

// Points a session at the database directory `dir`: console output captured,
// the fixed clock, no waiting, and the file table set up with `cache_blocks`
// blocks (0 = no cache memory).
inline void PrepareSession(Session& s, const std::string& dir, std::string* capture,
                           uint16_t cache_blocks) {
  s.settings.DATABASEPATH = dir;
  s.out.capture = capture;
  s.clock.source = BuilderNow;
  s.screen.sleeper = [](int) {};
  SetUpFileTable(s.files, cache_blocks);
}

// Stores one part with the given data through the part writer (the data file
// registered already); dated today, begin mark, UUENCODE.
inline void StorePart(Session& s, const std::string& data, bool keep = true,
                      const std::string& name = "f.zip") {
  PartRecord r;
  r.file_name = name;
  r.date = s.clock.Today();
  BeginPart(s.db, r, MarkBegin, 1);
  AppendPartBytes(s.db, s.files, s.error, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EndPart(s.db, s.files, s.error, r, keep);
}

// One part to store. Numbers default to "part 1 of 1, split 1 of 1".
struct PartSpec {
  std::string mark = "prog.zip";  // PartMark
  std::string area = "FIDO.BIN";
  uint16_t part = 1, parts = 1;
  uint16_t split = 1, splits = 1;
  std::string split_mark;
  uint8_t coding = 1;
  uint8_t marks = MarkBegin | MarkEnd;
  std::string data = "data";
  int days_old = 0;
  std::string name;  // FileName; empty = the mark
  std::string subject;
};

inline RecordDate DaysBefore(int year, int month, int day, int days) {
  // Good enough for the few days the tests step back inside one month.
  return RecordDate{static_cast<uint8_t>(day - days), static_cast<uint8_t>(month), static_cast<uint16_t>(year)};
}

// Stores the parts in order (records 1, 2, ...), each dated `days_old` days
// before the fixed today, with the data file registered around them.
inline void StoreParts(Session& s, const std::vector<PartSpec>& parts) {
  BeginDataAppend(s.db, s.files, s.error);
  for (const PartSpec& p : parts) {
    PartRecord r;
    r.part_mark = p.mark;
    r.area = p.area;
    r.subject = p.subject.empty() ? p.mark : p.subject;
    r.file_name = p.name.empty() ? p.mark : p.name;
    r.name_found = 1;
    r.part_number = p.part;
    r.part_total = p.parts;
    r.split_number = p.split;
    r.split_total = p.splits;
    r.split_mark = p.split_mark;
    r.date = DaysBefore(2026, 12, 16, p.days_old);
    BeginPart(s.db, r, p.marks & MarkBegin, p.coding);
    r.marks = p.marks;
    r.date = DaysBefore(2026, 12, 16, p.days_old);
    AppendPartBytes(s.db, s.files, s.error, reinterpret_cast<const uint8_t*>(p.data.data()), p.data.size());
    EndPart(s.db, s.files, s.error, r, true);
  }
  EndDataAppend(s.db, s.files, s.error);
}

}  // namespace qs::test
