// A part database written byte by byte for the maintenance tests, and the
// means to open, close and read it back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/record_access.h"
#include "logs/log_file.h"
#include "run/session.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs::test {

struct TestPart {
  std::string subject;  // unique; also names the part's data
  int age_days = 0;     // days before today (negative: in the future), at most 19 back
  int size = 0;
  uint8_t marks = 0;
  int32_t next = 0;
};

// Deterministic data of a part, different for every subject.
inline std::string PartData(const std::string& subject, int size) {
  uint32_t x = 2166136261u;
  for (char c : subject) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  std::string data(static_cast<size_t>(size), '\0');
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 23);
  }
  return data;
}

inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// Today is 20 June 2026 for every test.
inline ClockReading TestNow() {
  ClockReading r;
  r.year = 2026, r.month = 6, r.day = 20, r.hour = 10;
  return r;
}

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    if (s && s->db.open) CloseDatabase(*s);
    if (s) UnlockDatabaseDirectory(*s);
  }

  // A fresh directory and a fresh session.
  void Reset() {
    if (s) {
      if (s->db.open) CloseDatabase(*s);
      UnlockDatabaseDirectory(*s);
    }
    temp = std::make_unique<TempDir>();
    console.clear();
    data.clear();
    s = std::make_unique<Session>();
    s->out.capture = &console;
    s->clock.source = TestNow;
    s->clock.RecordStart();
    s->settings.DATABASEPATH = temp->path();
    s->settings.LOGPATH = temp->path();
    s->settings.LOGLEVEL = kLogAll;
    s->settings.DELDAYS = 5;
    SetUpFileTable(s->files, 4);
  }

  const TempDir& dir() const { return *temp; }

  // Writes QORVSIFT.IDX and QORVSIFT.DAT: the parts in order, their data one
  // after the other, LiveBytes the data of the parts not marked deleted.
  void Build(const std::vector<TestPart>& parts, RecordDate since = RecordDate{20, 6, 2026},
             std::array<int32_t, kLifetimeCounters> lifetime = {}) {
    std::string idx(kRecordSize * (parts.size() + 1), '\0');
    std::string dat;
    int64_t live = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      const TestPart& p = parts[i];
      PartRecord r;
      r.subject = p.subject;
      r.area = "TEST.AREA";
      r.part_mark = p.subject;
      r.file_name = p.subject + ".bin";
      r.name_found = 1;
      r.date = RecordDate{static_cast<uint8_t>(20 - p.age_days), 6, 2026};
      r.coding_type = 1;
      r.next = p.next;
      r.marks = p.marks;
      r.data_offset = static_cast<int32_t>(dat.size());
      r.data_size = p.size;
      data[p.subject] = PartData(p.subject, p.size);
      dat += data[p.subject];
      if (!(p.marks & MarkDeleted)) live += p.size;
      EncodePartRecord(r, reinterpret_cast<uint8_t*>(idx.data()) + (i + 1) * kRecordSize);
    }
    IndexHeader h = NewIndexHeader(since);
    h.last_record = static_cast<int32_t>(parts.size());
    h.data_end = static_cast<int32_t>(dat.size());
    h.live_bytes = static_cast<int32_t>(live);
    h.lifetime = lifetime;
    EncodeIndexHeader(h, reinterpret_cast<uint8_t*>(idx.data()));
    WriteWholeFile(dir() / "QORVSIFT.IDX", idx);
    WriteWholeFile(dir() / "QORVSIFT.DAT", dat);
  }

  const std::string& Data(const std::string& subject) { return data[subject]; }

  void Open() { OpenDatabase(*s); }
  void Close() {
    CloseDatabase(*s);
    UnlockDatabaseDirectory(*s);
  }
  void OpenAndClose(bool changed) {
    Open();
    ASSERT_EQ(s->error.Get(), kErrNone);
    s->db.index_changed = changed;
    Close();
    ASSERT_EQ(s->error.Get(), kErrNone);
  }

  IndexHeader Header() {
    std::string idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
    EXPECT_GE(idx.size(), kRecordSize);
    idx.resize(std::max(idx.size(), kRecordSize));
    return DecodeIndexHeader(reinterpret_cast<const uint8_t*>(idx.data()));
  }

  // The records of the closed index file.
  std::vector<PartRecord> Records() {
    std::string idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
    std::vector<PartRecord> records;
    for (size_t at = kRecordSize; at + kRecordSize <= idx.size(); at += kRecordSize) {
      records.push_back(DecodePartRecord(reinterpret_cast<const uint8_t*>(idx.data()) + at));
    }
    return records;
  }

  // The records of the open database, through the record cache.
  std::vector<PartRecord> RecordsOpen() {
    std::vector<PartRecord> records;
    for (int32_t i = 1; i <= s->db.last_record; ++i) {
      PartRecord r;
      if (!ReadPartRecord(*s, i, r)) break;
      records.push_back(r);
    }
    return records;
  }

  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const PartRecord& r : Records()) subjects.push_back(r.subject);
    return subjects;
  }

  // Every record of the closed pair points at its own data, byte for byte.
  void ExpectLiveDataIntact() {
    std::string dat = ReadWholeFile(dir() / "QORVSIFT.DAT");
    IndexHeader h = Header();
    EXPECT_LE(h.data_end, static_cast<int64_t>(dat.size()));
    for (const PartRecord& r : Records()) {
      ASSERT_TRUE(data.count(r.subject)) << r.subject;
      ASSERT_LE(int64_t{r.data_offset} + r.data_size, h.data_end) << r.subject;
      EXPECT_EQ(dat.substr(static_cast<size_t>(r.data_offset), static_cast<size_t>(r.data_size)),
                data[r.subject])
          << r.subject;
    }
  }

  // The log of the run so far (closes the log file).
  std::string LogText() {
    CloseLog(LoggerOf(*s), s->error.Get());
    return ReadWholeFile(dir() / "QORVSIFT.LOG");
  }

  std::unique_ptr<TempDir> temp;
  std::string console;
  std::map<std::string, std::string> data;
  std::unique_ptr<Session> s;
};

}  // namespace qs::test
