// A session with a part database in a fresh temporary directory, and helpers
// that store parts through the append protocol.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "logs/log_file.h"
#include "output/file_creation.h"
#include "run/session.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs::test {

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

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.settings.DATABASEPATH = db_dir.path();
    s.settings.EXTRACTPATH = out_dir.path();
    s.settings.EXTRACTBADPATH = out_dir.path();
    s.settings.LOGPATH = db_dir.path();
    s.out.capture = &console;
    s.clock.source = [] {
      ClockReading r;
      r.year = 2026;
      r.month = 12;
      r.day = 16;
      r.hour = 12;
      return r;
    };
    s.screen.sleeper = [](int) {};
    s.run.x_given = true;
    s.output.long_names_available = [](const std::string&) { return true; };
    SetUpFileTable(s.files, 4);
    OpenDatabase(s);
    ASSERT_TRUE(s.error.Ok());
  }
  void TearDown() override {
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);
    ReleaseFileTable(s.files);
  }

  // Stores the parts in order (records 1, 2, ...).
  void Store(const std::vector<PartSpec>& parts) {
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
    ASSERT_TRUE(s.error.Ok());
  }

  PartRecord Record(int32_t n) {
    PartRecord r;
    EXPECT_TRUE(ReadPartRecord(s, n, r));
    return r;
  }
  void Rewrite(int32_t n, const std::function<void(PartRecord&)>& change) {
    PartRecord r = Record(n);
    change(r);
    WritePartRecord(s, n, r);
  }

  // Record numbers of the chain from n (bounded).
  std::vector<int32_t> ChainFrom(int32_t n) {
    std::vector<int32_t> chain;
    while (n != 0 && chain.size() < 100) {
      chain.push_back(n);
      PartRecord r = Record(n);
      if (r.marks & MarkChainEnd) break;
      n = r.next;
    }
    return chain;
  }
  // Heads that are ready, in record order.
  std::vector<int32_t> ReadyHeads() {
    std::vector<int32_t> heads;
    for (int32_t i = 1; i <= s.db.last_record; ++i) {
      if (Record(i).marks & MarkFileReady) heads.push_back(i);
    }
    return heads;
  }
  std::string Log() {
    CloseLog(LoggerOf(s), s.error.Get());  // flushes what was logged so far
    return ReadWholeFile(db_dir / "QORVSIFT.LOG");
  }

  TempDir db_dir;
  TempDir out_dir;
  std::string console;
  Session s;
};

}  // namespace qs::test
