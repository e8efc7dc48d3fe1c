#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "database_fixture.h"
#include "system/error_code.h"

namespace qs {
namespace {

using test::Bytes;
using test::Le32;
using test::StorePart;

// One file primitive the table performed on a database file.
struct Access {
  FileOp op;
  int64_t pos;
  size_t count;
  bool operator==(const Access&) const = default;
};

class RecordAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { test::PrepareSession(s, dir.path(), &out, 0); }
  void TearDown() override {
    s.files.fault = nullptr;
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);
  }
  // Opens a database holding `records` entries (entry n has file name "n").
  void OpenWithRecords(int records) {
    OpenDatabase(s);
    ASSERT_TRUE(s.error.Ok());
    for (int i = 1; i <= records; ++i) {
      PartRecord r;
      r.file_name = std::to_string(i);
      r.date = s.clock.Today();  // not expired when the close compresses
      AppendRecord(s, r);
    }
    CloseDatabase(s);
    OpenDatabase(s);
    ASSERT_TRUE(s.error.Ok());
    ASSERT_EQ(s.db.last_record, records);
  }
  // Records the primitives on the index file (or the data file).
  void Watch(const std::string& name) {
    accesses.clear();
    s.files.fault = [this, name](FileOp op, const File& f, int64_t pos, size_t n) -> IoStatus {
      if (f.name.find(name) != std::string::npos && (op == FileOp::Read || op == FileOp::Write))
        accesses.push_back({op, pos, n});
      return fail_status;
    };
  }

  test::TempDir dir;
  std::string out;
  Session s;
  std::vector<Access> accesses;
  IoStatus fail_status = kIoOk;
};

TEST_F(RecordAccessTest, WindowsLoadInBlocksOf64Records) {
  OpenWithRecords(200);
  Watch("IDX");
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 1, r));
  EXPECT_EQ(r.file_name, "1");
  WritePartRecord(s, 1, r);  // window 0..63 dirty
  ASSERT_TRUE(ReadPartRecord(s, 70, r));
  EXPECT_EQ(r.file_name, "70");
  ASSERT_TRUE(ReadPartRecord(s, 2, r));
  EXPECT_EQ(r.file_name, "2");
  ASSERT_TRUE(ReadPartRecord(s, 200, r));  // last window: 192..200
  EXPECT_EQ(r.file_name, "200");
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Read, 0, 32768},
                                           {FileOp::Write, 0, 32768},
                                           {FileOp::Read, 32768, 32768},
                                           {FileOp::Read, 0, 32768},
                                           {FileOp::Read, 3 * 32768, 9 * 512}}));
  EXPECT_TRUE(s.error.Ok());
  EXPECT_TRUE(s.db.index_changed);
}

TEST_F(RecordAccessTest, SmallIndexLoadsUpToLastRecord) {
  OpenWithRecords(10);
  s.db.cache_first = s.db.cache_last = -1;
  Watch("IDX");
  uint8_t buf[512];
  ReadRecord(s, 5, buf);
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Read, 0, 5632}}));
  EXPECT_EQ(s.db.cache_first, 0);
  EXPECT_EQ(s.db.cache_last, 10);
}

TEST_F(RecordAccessTest, RecordOutsideTheIndexIs102AndLeavesTheBuffer) {
  OpenWithRecords(3);
  for (int32_t n : {4, 64, -1, 1000000}) {
    uint8_t buf[512];
    std::memset(buf, 0x5A, sizeof buf);
    ReadRecord(s, n, buf);
    EXPECT_EQ(s.error.Get(), kErrCacheOverflow) << n;
    for (uint8_t b : buf) ASSERT_EQ(b, 0x5A) << n;
    s.error.Set(0);
    WriteRecord(s, n, buf);
    EXPECT_EQ(s.error.Get(), kErrCacheOverflow) << n;
    s.error.Set(0);
  }
  EXPECT_EQ(s.db.last_record, 3);
}

// Appending record 64 writes the old window back and starts a window of one
// record without reading; record 65 extends it, again without reading.
TEST_F(RecordAccessTest, AppendingRecord64StartsANewWindow) {
  OpenWithRecords(63);
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 63, r));  // window 0..63 at the end of the index
  r.subject = "changed";
  WritePartRecord(s, 63, r);
  Watch("IDX");
  r.file_name = "64";
  AppendRecord(s, r);
  EXPECT_EQ(s.db.cache_first, 64);
  EXPECT_EQ(s.db.cache_last, 64);
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Write, 0, 32768}}));
  r.file_name = "65";
  AppendRecord(s, r);
  EXPECT_EQ(s.db.cache_last, 65);
  FlushCache(s);
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Write, 0, 32768},
                                           {FileOp::Write, 64 * 512, 2 * 512}}));
  ASSERT_TRUE(ReadPartRecord(s, 63, r));
  EXPECT_EQ(r.subject, "changed");
  ASSERT_TRUE(ReadPartRecord(s, 65, r));
  EXPECT_EQ(r.file_name, "65");
}

TEST_F(RecordAccessTest, AppendAfterTheWindowMovedLoadsTheIndexEnd) {
  OpenWithRecords(130);
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 5, r));
  Watch("IDX");
  r.file_name = "131";
  AppendRecord(s, r);
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Read, 2 * 32768, 3 * 512}}));
  EXPECT_EQ(s.db.cache_first, 128);
  EXPECT_EQ(s.db.cache_last, 131);
  CloseDatabase(s);
  OpenDatabase(s);
  ASSERT_TRUE(ReadPartRecord(s, 131, r));
  EXPECT_EQ(r.file_name, "131");
  ASSERT_TRUE(ReadPartRecord(s, 130, r));
  EXPECT_EQ(r.file_name, "130");
}

TEST_F(RecordAccessTest, IndexWriteAndReadFailures) {
  const struct {
    IoStatus injected;
    uint8_t expected;
  } cases[] = {{kIoOther, kErrIndexWrite}, {kIoDiskFull, kErrDiskFull}};
  for (const auto& c : cases) {
    DeleteFile(dir / "QORVSIFT.IDX");
    OpenWithRecords(2);
    PartRecord r;
    ASSERT_TRUE(ReadPartRecord(s, 1, r));
    r.file_name = "changed";
    WritePartRecord(s, 1, r);
    Watch("IDX");
    fail_status = c.injected;
    FlushCache(s);
    EXPECT_EQ(s.error.Get(), c.expected);
    EXPECT_FALSE(s.db.cache_dirty);  // cleared also after the failure
    fail_status = kIoOk;
    s.error.Set(0);
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);
  }
  DeleteFile(dir / "QORVSIFT.IDX");
  OpenWithRecords(2);
  s.db.cache_first = s.db.cache_last = -1;
  Watch("IDX");
  fail_status = kIoOther;
  PartRecord r;
  r.file_name = "untouched";
  EXPECT_FALSE(ReadPartRecord(s, 1, r));
  EXPECT_EQ(s.error.Get(), kErrIndexRead);
  EXPECT_EQ(r.file_name, "untouched");
  fail_status = kIoOk;
  s.error.Set(0);
}

// 30000 bytes already in the tail, then a part of 70000 bytes: three blocks
// are written while it is decoded, 1696 bytes stay in the tail.
TEST_F(RecordAccessTest, PartCrossingBlocksWritesWholeBlocks) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  StorePart(s, Bytes(30000, 1));
  ASSERT_EQ(s.db.data_tail_count, 30000u);
  Watch("DAT");
  PartRecord r;
  BeginPart(s.db, r, MarkBegin, 1);
  EXPECT_EQ(r.data_offset, 30000);
  const std::string data = Bytes(70000, 2);
  for (size_t off = 0; off < data.size(); off += 61)  // line by line
    AppendPartBytes(s.db, s.files, s.error, reinterpret_cast<const uint8_t*>(data.data()) + off,
                   std::min<size_t>(61, data.size() - off));
  EXPECT_EQ(accesses, (std::vector<Access>{{FileOp::Write, 0, 32768},
                                           {FileOp::Write, 32768, 32768},
                                           {FileOp::Write, 65536, 32768}}));
  EndPart(s.db, s.files, s.error, r, true);
  EXPECT_EQ(r.data_size, 70000);
  EXPECT_EQ(s.db.data_tail_count, 1696u);
  EXPECT_EQ(s.db.data_end, 100000);
  EXPECT_EQ(s.db.live_bytes, 100000);
  EndDataAppend(s.db, s.files, s.error);
  EXPECT_EQ(test::ReadWholeFile(dir / "QORVSIFT.DAT"), Bytes(30000, 1) + data);
}

// A dropped part leaves DataEnd, LiveBytes and LastRecord as they were, and
// the file cut back to DataEnd, also when some of its blocks were written.
TEST_F(RecordAccessTest, DroppedPartIsCutBack) {
  for (uint16_t blocks : {0, 8}) {
    test::TempDir d;
    Session t;
    std::string o;
    test::PrepareSession(t, d.path(), &o, blocks);
    OpenDatabase(t);
    BeginDataAppend(t.db, t.files, t.error);
    const std::string kept = Bytes(20000, 1);
    StorePart(t, kept);
    StorePart(t, Bytes(100000, 2), false);
    EXPECT_EQ(t.db.data_end, 20000);
    EXPECT_EQ(t.db.live_bytes, 20000);
    EXPECT_EQ(t.db.last_record, 1);
    EXPECT_EQ(t.db.data_tail_count, 20000u);
    EXPECT_EQ(BlockEnd(t.files, t.db.data_file), 0);
    EXPECT_EQ(test::ReadWholeFile(d / "QORVSIFT.DAT").size(), 0u);  // blocks written were cut off
    const std::string next = Bytes(50000, 3);
    StorePart(t, next);
    EndDataAppend(t.db, t.files, t.error);
    CloseDatabase(t);
    UnlockDatabaseDirectory(t);
    EXPECT_TRUE(t.error.Ok());
    EXPECT_EQ(test::ReadWholeFile(d / "QORVSIFT.DAT"), kept + next);
  }
}

// A block that cannot be written ends the part with 106 (107 when the disk
// is full); the parts stored before it are complete in both files.
TEST_F(RecordAccessTest, FailedDataWriteLosesNoEarlierPart) {
  const struct {
    IoStatus injected;
    uint8_t expected;
  } cases[] = {{kIoOther, kErrFileWrite}, {kIoDiskFull, kErrDiskFull}};
  for (uint16_t blocks : {0, 2}) {
    for (const auto& c : cases) {
      test::TempDir d;
      Session t;
      std::string o;
      test::PrepareSession(t, d.path(), &o, blocks);
      OpenDatabase(t);
      BeginDataAppend(t.db, t.files, t.error);
      const std::string a = Bytes(30000, 1);
      StorePart(t, a);
      int writes = 0;
      t.files.fault = [&](FileOp op, const File& f, int64_t, size_t) -> IoStatus {
        // With the cache on, the block is written when the pool is full.
        if (op == FileOp::Write && f.name.find("DAT") != std::string::npos && writes++ == 0)
          return c.injected;
        return kIoOk;
      };
      PartRecord r;
      BeginPart(t.db, r, 0, 1);
      const std::string b = Bytes(blocks == 0 ? 40000 : 3 * 32768 + 10, 2);
      AppendPartBytes(t.db, t.files, t.error, reinterpret_cast<const uint8_t*>(b.data()), b.size());
      EXPECT_EQ(t.error.Get(), c.expected);
      EndPart(t.db, t.files, t.error, r, true);  // after the error the part is not kept
      EXPECT_EQ(t.db.last_record, 1);
      EXPECT_EQ(t.db.data_end, 30000);
      t.files.fault = nullptr;
      CloseDatabase(t);  // also ends the append
      UnlockDatabaseDirectory(t);
      const std::string data = test::ReadWholeFile(d / "QORVSIFT.DAT");
      const std::string index = test::ReadWholeFile(d / "QORVSIFT.IDX");
      EXPECT_EQ(data.size(), a.size()) << int(c.injected) << " blocks " << blocks;
      EXPECT_TRUE(data == a) << int(c.injected) << " blocks " << blocks;
      ASSERT_EQ(index.size(), 1024u);
      EXPECT_EQ(Le32(index, 10), 1u);
      EXPECT_EQ(Le32(index, 14), 30000u);
    }
  }
}

// DataEnd is a signed 32-bit field: a part that would pass 2^31-1 ends the
// run with 107 before any of its bytes reach the file.
TEST_F(RecordAccessTest, PartPastTheDataLimitIs107BeforeAnyWrite) {
  OpenDatabase(s);
  CloseDatabase(s);
  const int64_t near_limit = kMaxDataEnd - 100;
  ASSERT_EQ(truncate((dir / "QORVSIFT.DAT").c_str(), near_limit), 0);  // sparse
  {
    std::string index = test::ReadWholeFile(dir / "QORVSIFT.IDX");
    for (int i = 0; i < 4; ++i) {
      index[14 + i] = static_cast<char>(near_limit >> (8 * i));
      index[18 + i] = static_cast<char>(near_limit >> (8 * i));
    }
    test::WriteWholeFile(dir / "QORVSIFT.IDX", index);
  }
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  ASSERT_EQ(s.db.data_end, near_limit);
  BeginDataAppend(s.db, s.files, s.error);
  ASSERT_TRUE(s.error.Ok());
  StorePart(s, Bytes(100, 1));  // fits exactly
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(s.db.data_end, kMaxDataEnd);
  Watch("DAT");
  PartRecord r;
  BeginPart(s.db, r, 0, 1);
  const uint8_t one = 'x';
  AppendPartBytes(s.db, s.files, s.error, &one, 1);
  EXPECT_EQ(s.error.Get(), kErrDiskFull);
  EXPECT_EQ(accesses, (std::vector<Access>{}));
  EndPart(s.db, s.files, s.error, r, true);
  EXPECT_EQ(s.db.last_record, 1);
  s.files.fault = nullptr;
  CloseDatabase(s);
  struct stat st {};
  ASSERT_EQ(stat((dir / "QORVSIFT.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kMaxDataEnd);
}

TEST_F(RecordAccessTest, ReadDataFailuresAre105) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  StorePart(s, "0123456789");
  EndDataAppend(s.db, s.files, s.error);
  uint8_t buf[16] = {};
  EXPECT_EQ(ReadData(s, 2, 5, buf), kIoOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "23456");
  EXPECT_TRUE(s.error.Ok());
  EXPECT_NE(ReadData(s, 8, 5, buf), kIoOk);  // short read: the data must exist
  EXPECT_EQ(s.error.Get(), kErrFileRead);
  s.error.Set(0);
  s.files.fault = [](FileOp, const File&, int64_t, size_t) -> IoStatus { return kIoOther; };
  EXPECT_EQ(ReadData(s, 0, 5, buf), kIoOther);
  EXPECT_EQ(s.error.Get(), kErrFileRead);
  s.error.Set(0);
}

// Before a changed input file is replaced, every stored part is on disk:
// data blocks and tail, index window, header fields.
TEST_F(RecordAccessTest, SyncDatabaseMakesStoredPartsDurable) {
  for (uint16_t blocks : {0, 16}) {
    test::TempDir d;
    Session t;
    std::string o;
    test::PrepareSession(t, d.path(), &o, blocks);
    OpenDatabase(t);
    BeginDataAppend(t.db, t.files, t.error);
    const std::string a = Bytes(50000, 1), b = Bytes(777, 2);
    StorePart(t, a);
    StorePart(t, b);
    PartRecord open_part;
    BeginPart(t.db, open_part, 0, 1);  // a part in progress is not part of it
    AppendPartBytes(t.db, t.files, t.error, reinterpret_cast<const uint8_t*>("xyz"), 3);
    ASSERT_TRUE(SyncDatabase(t));
    const std::string data = test::ReadWholeFile(d / "QORVSIFT.DAT");
    EXPECT_EQ(data.substr(0, a.size() + b.size()), a + b);
    const std::string index = test::ReadWholeFile(d / "QORVSIFT.IDX");
    ASSERT_GE(index.size(), 3u * 512);
    EXPECT_EQ(Le32(index, 10), 2u);
    EXPECT_EQ(Le32(index, 14), 50777u);
    const PartRecord second = DecodePartRecord(reinterpret_cast<const uint8_t*>(index.data()) + 1024);
    EXPECT_EQ(second.data_offset, 50000);
    EXPECT_EQ(second.data_size, 777);
    // A later write-back of the window that holds the header keeps the
    // synced values.
    PartRecord first;
    ASSERT_TRUE(ReadPartRecord(t, 1, first));
    first.marks |= MarkDeleted;
    WritePartRecord(t, 1, first);
    FlushCache(t);
    const std::string after = test::ReadWholeFile(d / "QORVSIFT.IDX");
    EXPECT_EQ(Le32(after, 10), 2u);
    EXPECT_EQ(Le32(after, 14), 50777u);
    // Appending goes on normally afterwards.
    EndPart(t.db, t.files, t.error, open_part, true);
    EndDataAppend(t.db, t.files, t.error);
    CloseDatabase(t);
    UnlockDatabaseDirectory(t);
    EXPECT_TRUE(t.error.Ok());
    EXPECT_EQ(test::ReadWholeFile(d / "QORVSIFT.DAT"), a + b + "xyz");
  }
}

}  // namespace
}  // namespace qs

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace qs {
namespace {

// A real write failure: the file size limit of the process is reached in the
// middle of a part. The part is lost with 106, the part before it is not.
TEST(DataFileLimitTest, FileSizeLimitInAPartKeepsTheEarlierPart) {
  test::TempDir dir;
  const std::string a = test::Bytes(30000, 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40000, 40000};
    setrlimit(RLIMIT_FSIZE, &limit);
    Session s;
    test::PrepareSession(s, dir.path(), nullptr, 0);
    OpenDatabase(s);
    BeginDataAppend(s.db, s.files, s.error);
    test::StorePart(s, a);
    test::StorePart(s, test::Bytes(40000, 2));
    CloseDatabase(s);  // as the closing sequence does after the error
    _exit(s.error.Get());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kErrFileWrite);
  const std::string data = test::ReadWholeFile(dir / "QORVSIFT.DAT");
  EXPECT_EQ(data.size(), a.size());
  EXPECT_TRUE(data == a);
  const std::string index = test::ReadWholeFile(dir / "QORVSIFT.IDX");
  ASSERT_GE(index.size(), 1024u);
  EXPECT_EQ(test::Le32(index, 10), 1u);
  EXPECT_EQ(test::Le32(index, 14), 30000u);
}

}  // namespace
}  // namespace qs
