// A session with a part database in a fresh temporary directory (built with
// support/database_builder.h), and helpers that read and change its records.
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
#include "support/database_builder.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs::test {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareSession(s, db_dir.path(), &console, 4);
    s.settings.EXTRACTPATH = out_dir.path();
    s.settings.EXTRACTBADPATH = out_dir.path();
    s.settings.LOGPATH = db_dir.path();
    s.run.x_given = true;
    s.output.long_names_available = [](const std::string&) { return true; };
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
    StoreParts(s, parts);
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
