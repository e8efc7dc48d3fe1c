// The scanner over a real part database in a temporary directory, built from
// the structs the scanner uses and nothing else: the data file registered for
// appending and the decoders allocated. No copy of the mail is written, so
// the shortening never edits one.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/area_tables.h"
#include "config/settings.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "decode/scan_context.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "support/test_support.h"
#include "system/buffered_files.h"
#include "system/dates.h"
#include "system/error_code.h"

namespace qs::test {

// The copy edits of a run that writes no copy: never reached, as the
// shortening edits only an active copy.
class NoMailCopy final : public MailCopyEditor {
 public:
  bool ReplaceRange(int64_t, int64_t, std::string_view) override { return false; }
  bool CutBack(int64_t) override { return false; }
};

class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture() {
    files_.error = &error_;
    settings_.DATABASEPATH = dir_.path();
    out_.capture = &console_;
  }
  void SetUp() override {
    SetUpFileTable(files_, 0);
    OpenDatabase(Db());
    ASSERT_TRUE(error_.Ok());
    BeginDataAppend(db_, files_, error_);
    ASSERT_TRUE(error_.Ok());
    AllocDecoders(scanner_);
  }
  void TearDown() override {
    FreeDecoders(scanner_);
    if (db_.data_registered) EndDataAppend(db_, files_, error_);
    error_.Set(0);
    CloseDatabase(Db());
    UnlockDatabaseDirectory(Db());
  }

  DatabaseContext Db() { return {db_, files_, error_, out_, screen_, {log_, settings_, clock_}}; }

  // Every record of the index, in order.
  std::vector<PartRecord> Records() {
    std::vector<PartRecord> records;
    for (int32_t n = 1; n <= db_.last_record; ++n) {
      PartRecord r;
      EXPECT_TRUE(ReadPartRecord(Db(), n, r));
      records.push_back(r);
    }
    return records;
  }
  // The data file's logical content: written out and registered again.
  std::string StoredData() {
    EndDataAppend(db_, files_, error_);
    std::string bytes = ReadWholeFile(dir_ / "QORVSIFT.DAT");
    BeginDataAppend(db_, files_, error_);
    return bytes;
  }

  TempDir dir_;
  std::string console_;
  ErrorCode error_;
  ConsoleOutput out_;
  Screen screen_;
  Settings settings_;
  Clock clock_;
  LogState log_;
  AreaTables areas_;
  RunStatistics stats_;
  BufferedFileTable files_;
  Database db_;
  Scanner scanner_;
  ScannedMail mail_;
  NoMailCopy copy_;
  const ScanContext scan_{scanner_, db_, files_, error_, stats_, settings_, areas_, clock_, mail_, copy_};
};

}  // namespace qs::test
