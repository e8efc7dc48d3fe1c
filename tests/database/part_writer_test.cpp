// The part writer: an identical part is not stored twice; anything that
// differs in its description or its bytes is a part of its own.
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "system/error_code.h"

namespace qs {
namespace {

using test::Bytes;

struct Part {
  std::string name = "movie.zip";
  std::string mark = "movie.zip [x/3]";
  uint16_t number = 1;
  uint16_t total = 3;
  uint16_t split = kNoNumber;
  std::string data = Bytes(50000, 7);
  std::string area = "SOME.ECHO";
};

PartEnd Store(Session& s, const Part& p) {
  PartRecord r;
  r.file_name = p.name;
  r.part_mark = p.mark;
  r.area = p.area;
  r.part_number = p.number;
  r.part_total = p.total;
  r.split_number = p.split;
  r.date = s.clock.Today();
  BeginPart(s.db, r, MarkBegin, 1);
  AppendPartBytes(s.db, s.files, s.error, reinterpret_cast<const uint8_t*>(p.data.data()),
                  p.data.size());
  return EndPart(s.db, s.files, s.error, r, true);
}

class PartWriterTest : public test::DatabaseTest {};

TEST_P(PartWriterTest, IdenticalPartIsStoredOnce) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  const Part first;
  ASSERT_EQ(Store(s, first), PartEnd::Stored);
  // The same part again in the same run, and in a later run.
  EXPECT_EQ(Store(s, first), PartEnd::AlreadyStored);
  EXPECT_EQ(s.db.last_record, 1);
  EXPECT_EQ(s.db.data_end, 50000);
  CloseDatabase(s);
  UnlockDatabaseDirectory(s);
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  EXPECT_EQ(Store(s, first), PartEnd::AlreadyStored);
  EXPECT_EQ(s.db.last_record, 1);
  EXPECT_EQ(s.db.live_bytes, 50000);

  // Each difference makes a part of its own.
  Part bytes = first;
  bytes.data[49999] ^= 1;
  Part number = first;
  number.number = 2;
  Part split = first;
  split.split = 1;
  Part mark = first;
  mark.mark = "other [x/3]";
  Part name = first;
  name.name = "movie.zi_";
  Part size = first;
  size.data.pop_back();
  Part area = first;
  area.area = "OTHER.ECHO";
  int32_t expected = 1;
  for (const Part* p : {&bytes, &number, &split, &mark, &name, &size, &area}) {
    EXPECT_EQ(Store(s, *p), PartEnd::Stored);
    EXPECT_EQ(s.db.last_record, ++expected);
  }
  // A deleted entry does not count: the part is stored again.
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 1, r));
  r.marks |= MarkDeleted;
  WritePartRecord(s, 1, r);
  EXPECT_EQ(Store(s, first), PartEnd::Stored);
  EXPECT_TRUE(s.error.Ok());
  EndDataAppend(s.db, s.files, s.error);
  EXPECT_EQ(Data().size(), static_cast<size_t>(s.db.data_end));
}

INSTANTIATE_TEST_SUITE_P(CacheBlocks, PartWriterTest, ::testing::Values(0, 4));

}  // namespace
}  // namespace qs
