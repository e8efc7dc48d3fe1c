// Writes of the database that fail: on a small tmpfs that fills up, and for
// every single write of the database files through the fault hook. After any
// failure the index lists only parts whose bytes are in the data file, and
// the index file never stays without its header.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "database_fixture.h"
#include "system/error_code.h"

namespace qs {
namespace {

using test::Bytes;

std::string PartData(int i) { return Bytes(30000 + 997 * static_cast<size_t>(i), 100 + i); }

// Every part the index lists has exactly the bytes that were stored for it
// (part i holds PartData(i)), in a data file at least DataEnd long; the
// header is there. Returns LastRecord.
int32_t ExpectWholeParts(const std::string& dir) {
  const std::string index = test::ReadWholeFile(dir + "QORVSIFT.IDX");
  const std::string data = test::ReadWholeFile(dir + "QORVSIFT.DAT");
  if (index.empty() && !std::filesystem::exists(dir + "QORVSIFT.IDX")) return 0;
  EXPECT_GE(index.size(), kRecordSize);
  if (index.size() < kRecordSize) return -1;
  const IndexHeader header = DecodeIndexHeader(reinterpret_cast<const uint8_t*>(index.data()));
  EXPECT_TRUE(header.MagicOkay());
  EXPECT_LE(static_cast<size_t>(header.data_end), data.size());
  EXPECT_GE(index.size(), (static_cast<size_t>(header.last_record) + 1) * kRecordSize);
  for (int32_t n = 1; n <= header.last_record; ++n) {
    const size_t at = static_cast<size_t>(n) * kRecordSize;
    if (at + kRecordSize > index.size()) break;
    const PartRecord r = DecodePartRecord(reinterpret_cast<const uint8_t*>(index.data() + at));
    const int i = std::stoi(r.file_name.substr(4));
    EXPECT_LE(static_cast<size_t>(r.data_offset) + static_cast<size_t>(r.data_size), data.size());
    EXPECT_TRUE(data.compare(static_cast<size_t>(r.data_offset), static_cast<size_t>(r.data_size),
                             PartData(i)) == 0)
        << "part " << n << " (" << r.file_name << ") is not whole";
  }
  return header.last_record;
}

// Opens the database in dir, stores parts 1..count (each in its own name) and
// closes it. Returns the error code of the run.
uint8_t StoreAndClose(const std::string& dir, uint16_t cache_blocks, int count,
                      const std::function<IoStatus(FileOp, const File&, int64_t, size_t)>& fault =
                          nullptr) {
  Session t;
  std::string out;
  test::PrepareSession(t, dir, &out, cache_blocks);
  OpenDatabase(t);
  t.files.fault = fault;
  BeginDataAppend(t.db, t.files, t.error);
  for (int i = 1; i <= count && t.error.Ok(); ++i) {
    test::StorePart(t, PartData(i), true, "part" + std::to_string(i));
  }
  CloseDatabase(t);
  UnlockDatabaseDirectory(t);
  return t.error.Get();
}

class FullDiskTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(FullDiskTest, SmallFileSystemLeavesNoHoleAndNoUnwrittenPart) {
  test::TempDir d;
  const std::string db = d / "db";
  ::mkdir(db.c_str(), 0700);
  test::FaultMount mount(db, test::FaultMount::kSmallTmpfs, 200);
  if (!mount.mounted()) GTEST_SKIP() << mount.reason();
  const std::string dir = db + "/";

  // About 420 kB of parts into 200 kB.
  EXPECT_EQ(StoreAndClose(dir, GetParam(), 12), kErrDiskFull);
  // (The index may list none: when the data filled the disk, its own last
  // window could not be written either.)
  const int32_t listed = ExpectWholeParts(dir);
  EXPECT_GE(listed, 0);
  const std::string data = test::ReadWholeFile(dir + "QORVSIFT.DAT");
  EXPECT_EQ(data.find(std::string(4096, '\0')), std::string::npos) << "a hole in the data file";

  // The next run opens it without a check and adds nothing that does not fit.
  Session t;
  std::string out;
  test::PrepareSession(t, dir, &out, GetParam());
  OpenDatabase(t);
  EXPECT_TRUE(t.error.Ok());
  EXPECT_EQ(t.db.last_record, listed);
  EXPECT_EQ(out.find("checking database"), std::string::npos) << out;
  CloseDatabase(t);
  UnlockDatabaseDirectory(t);
}

TEST_P(FullDiskTest, FullFileSystemLeavesNoIndexWithoutHeader) {
  test::TempDir d;
  const std::string db = d / "db";
  ::mkdir(db.c_str(), 0700);
  test::FaultMount mount(db, test::FaultMount::kSmallTmpfs, 200);
  if (!mount.mounted()) GTEST_SKIP() << mount.reason();
  const std::string dir = db + "/";
  // Nothing left at all.
  test::WriteWholeFile(dir + "filler", std::string(200 * 1024, 'x'));

  const uint8_t code = StoreAndClose(dir, GetParam(), 1);
  EXPECT_TRUE(code == kErrDiskFull || code == kErrIndexWrite) << int(code);
  if (std::filesystem::exists(dir + "QORVSIFT.IDX")) {
    const std::string index = test::ReadWholeFile(dir + "QORVSIFT.IDX");
    EXPECT_GE(index.size(), kRecordSize);
    EXPECT_EQ(index.substr(0, 10), "QorvIdx120");
  }
  // With room again, the database is made and used.
  std::filesystem::remove(dir + "filler");
  EXPECT_EQ(StoreAndClose(dir, GetParam(), 2), kErrNone);
  EXPECT_EQ(ExpectWholeParts(dir), 2);
}

// Each write of the data and index files that goes through the file table
// fails once, in turn, until a run meets no failure.
TEST_P(FullDiskTest, EveryFailedWriteKeepsOnlyWholeParts) {
  for (int target = 0; target < 200; ++target) {
    SCOPED_TRACE("failed write " + std::to_string(target));
    test::TempDir d;
    int writes = 0;
    bool failed = false;
    auto fault = [&](FileOp op, const File& f, int64_t, size_t) -> IoStatus {
      if (op != FileOp::Write) return kIoOk;
      if (f.name.find("QORVSIFT.") == std::string::npos) return kIoOk;
      if (writes++ != target) return kIoOk;
      failed = true;
      return kIoDiskFull;
    };
    const uint8_t code = StoreAndClose(d.path(), GetParam(), 5, fault);
    if (!failed) {
      EXPECT_EQ(code, kErrNone);
      EXPECT_EQ(ExpectWholeParts(d.path()), 5);
      EXPECT_GT(target, 2);
      return;
    }
    // 107, or 106 where the failure reached a caller that does not see its cause.
    EXPECT_TRUE(code == kErrDiskFull || code == kErrFileWrite) << int(code);
    ExpectWholeParts(d.path());
    // The next run repairs nothing and can store again.
    EXPECT_EQ(StoreAndClose(d.path(), GetParam(), 1), kErrNone);
    ExpectWholeParts(d.path());
  }
  ADD_FAILURE() << "the runs never ended without a failure";
}

INSTANTIATE_TEST_SUITE_P(CacheBlocks, FullDiskTest, ::testing::Values(0, 3));

}  // namespace
}  // namespace qs
