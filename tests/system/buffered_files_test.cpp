#include "system/buffered_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "system/error_code.h"
#include "support/test_support.h"

namespace qs {
namespace {

constexpr size_t kBlk = 32768;
constexpr size_t kTailSize = 36864;

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// A table plus its error code, set up with a given number of cache blocks.
struct Table {
  ErrorCode error;
  BufferedFileTable t;
  explicit Table(uint16_t blocks) {
    SetUpFileTable(t, blocks);
    t.error = &error;
  }
  ~Table() { ReleaseFileTable(t); }
};

// A file of the table on the caller's side: the file, its tail buffer and count.
struct SeqFile {
  File f;
  std::vector<uint8_t> tail = std::vector<uint8_t>(kTailSize);
  uint32_t count = 0;
};

File OpenNew(const std::string& path, const std::string& content = {}) {
  test::WriteWholeFile(path, content);
  File f;
  EXPECT_EQ(OpenFile(f, path, OpenUpdate), kIoOk);
  return f;
}

// The logical content of a sequential file: whole blocks through the table
// plus the caller's tail.
std::string Logical(BufferedFileTable& t, SeqFile& s) {
  std::string out;
  std::vector<uint8_t> buf(kBlk);
  const int64_t end = BlockEnd(t, s.f);
  for (int64_t p = 0; p < end; p += static_cast<int64_t>(kBlk)) {
    EXPECT_EQ(ReadBlockAt(t, s.f, p, kBlk, buf.data()), kIoOk) << p;
    out.append(reinterpret_cast<char*>(buf.data()), kBlk);
  }
  out.append(reinterpret_cast<char*>(s.tail.data()), s.count);
  return out;
}

// Appends bytes the way the table's callers do: into the tail, a block handed
// over whenever the tail holds 32768 bytes or more.
void Append(BufferedFileTable& t, SeqFile& s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t n = std::min(bytes.size() - done, kTailSize - s.count);
    std::memcpy(s.tail.data() + s.count, bytes.data() + done, n);
    s.count += static_cast<uint32_t>(n);
    done += n;
    if (s.count >= kBlk) {
      ASSERT_EQ(WriteBlock(t, s.f, s.tail.data()), kIoOk);
      std::memmove(s.tail.data(), s.tail.data() + kBlk, s.count - kBlk);
      s.count -= static_cast<uint32_t>(kBlk);
    }
  }
}

TEST(BufferedFileTableTest, OpenSequentialLoadsThePartialLastBlock) {
  test::TempDir dir;
  const struct {
    size_t size;
    int64_t block_end;
    uint32_t tail;
  } cases[] = {{70000, 65536, 4464}, {65536, 65536, 0}, {0, 0, 0}, {100, 0, 100}};
  for (uint16_t blocks : {0, 4}) {
    for (const auto& c : cases) {
      Table tb(blocks);
      const std::string content = Pattern(c.size, 7);
      SeqFile s;
      s.f = OpenNew(dir / "f", content);
      s.count = 12345;  // must be replaced
      ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
      EXPECT_EQ(BlockEnd(tb.t, s.f), c.block_end) << c.size;
      EXPECT_EQ(s.count, c.tail) << c.size;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(s.tail.data()), s.count),
                content.substr(c.block_end));
      EXPECT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
      EXPECT_EQ(test::ReadWholeFile(dir / "f"), content);
      CloseFile(s.f);
    }
  }
}

TEST(BufferedFileTableTest, NinthFileIsRefusedWith109) {
  test::TempDir dir;
  Table tb(2);
  std::vector<SeqFile> files(9);
  for (int i = 0; i < 8; ++i) {
    files[i].f = OpenNew(dir / ("f" + std::to_string(i)));
    ASSERT_EQ(OpenBuffered(tb.t, files[i].f, ModeSequential, files[i].tail.data(), files[i].count),
              kIoOk);
  }
  EXPECT_TRUE(tb.error.Ok());
  files[8].f = OpenNew(dir / "f8");
  EXPECT_NE(OpenBuffered(tb.t, files[8].f, ModeRandom, files[8].tail.data(), files[8].count),
            kIoOk);
  EXPECT_EQ(tb.error.Get(), kErrMemoryAccess);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tb.t.slots[i].file.fd, files[i].f.fd);
  // Freeing one slot makes room again.
  tb.error.Set(0);
  EXPECT_EQ(CloseBuffered(tb.t, files[3].f, files[3].tail.data(), 0), kIoOk);
  EXPECT_EQ(OpenBuffered(tb.t, files[8].f, ModeRandom, files[8].tail.data(), files[8].count),
            kIoOk);
  EXPECT_EQ(tb.t.slots[3].file.fd, files[8].f.fd);
  EXPECT_TRUE(tb.error.Ok());
  for (auto& s : files) CloseFile(s.f);
}

// Random operation sequences on two sequential files and one random-access
// file, checked against plain strings, with the cache off, tiny (constant
// eviction) and large. The content seen through the table and the files
// left after closing must equal the model.
TEST(BufferedFileTableTest, RandomOperationsMatchAPlainModel) {
  for (uint16_t blocks : {0, 1, 3, 64}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("blocks " + std::to_string(blocks) + " seed " + std::to_string(seed));
      test::TempDir dir;
      Table tb(blocks);
      std::mt19937 rng(seed);
      auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
      };
      SeqFile seq[2];
      std::string model[2];
      for (int i = 0; i < 2; ++i) {
        model[i] = Pattern(static_cast<size_t>(pick(0, 100000)), seed * 10 + i);
        seq[i].f = OpenNew(dir / ("s" + std::to_string(i)), model[i]);
        ASSERT_EQ(OpenBuffered(tb.t, seq[i].f, ModeSequential, seq[i].tail.data(), seq[i].count),
                  kIoOk);
      }
      std::string rmodel = Pattern(3 * kBlk, seed + 99);
      std::vector<bool> rvalid = {true, true, true, false, false, false};  // blocks with content
      SeqFile rnd;
      rnd.f = OpenNew(dir / "r", rmodel);
      ASSERT_EQ(OpenBuffered(tb.t, rnd.f, ModeRandom, rnd.tail.data(), rnd.count), kIoOk);
      std::vector<uint8_t> buf(kBlk);

      for (int step = 0; step < 120; ++step) {
        const int which = static_cast<int>(pick(0, 1));
        SeqFile& s = seq[which];
        std::string& m = model[which];
        const int op = static_cast<int>(pick(0, 9));
        if (op <= 2) {  // append
          const std::string add = Pattern(static_cast<size_t>(pick(1, 50000)), step * 31 + seed);
          Append(tb.t, s, add);
          m += add;
        } else if (op == 3) {  // cut
          const int64_t pos = pick(0, static_cast<int64_t>(m.size()));
          ASSERT_EQ(TruncateBuffered(tb.t, s.f, pos, s.tail.data(), s.count), kIoOk);
          m.resize(static_cast<size_t>(pos));
        } else if (op <= 6) {  // replace a range by up to one block of data
          const int64_t from = pick(0, static_cast<int64_t>(m.size()));
          const int64_t to = pick(from, std::min<int64_t>(static_cast<int64_t>(m.size()),
                                                          from + pick(0, 80000)));
          const std::string data = Pattern(static_cast<size_t>(pick(0, kBlk)), step + seed * 7);
          ASSERT_EQ(ReplaceRange(tb.t, s.f, from, to, reinterpret_cast<const uint8_t*>(data.data()),
                                 data.size(), s.tail.data(), s.count),
                    kIoOk);
          m.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), data);
        } else if (op <= 8) {  // random-access block write or read
          const int64_t blk = pick(0, 5);
          const int64_t pos = blk * static_cast<int64_t>(kBlk);
          if (op == 7 || !rvalid[static_cast<size_t>(blk)]) {
            rvalid[static_cast<size_t>(blk)] = true;
            const std::string data = Pattern(kBlk, step * 13 + seed);
            std::memcpy(buf.data(), data.data(), kBlk);
            ASSERT_EQ(WriteBlockAt(tb.t, rnd.f, pos, kBlk, buf.data()), kIoOk);
            if (rmodel.size() < static_cast<size_t>(pos) + kBlk) rmodel.resize(pos + kBlk, '\0');
            rmodel.replace(static_cast<size_t>(pos), kBlk, data);
          } else {
            ASSERT_EQ(ReadBlockAt(tb.t, rnd.f, pos, kBlk, buf.data()), kIoOk);
            ASSERT_EQ(std::string(reinterpret_cast<char*>(buf.data()), kBlk),
                      rmodel.substr(static_cast<size_t>(pos), kBlk));
          }
        } else {
          ASSERT_EQ(SyncBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
        }
        ASSERT_TRUE(tb.error.Ok());
        ASSERT_EQ(BlockEnd(tb.t, s.f) + s.count, static_cast<int64_t>(m.size())) << "step " << step;
        ASSERT_LT(s.count, kBlk + 1);
        if (step % 10 == 9) {
          ASSERT_EQ(Logical(tb.t, s), m) << "step " << step;
        }
      }
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Logical(tb.t, seq[i]), model[i]);
        ASSERT_EQ(CloseBuffered(tb.t, seq[i].f, seq[i].tail.data(), seq[i].count), kIoOk);
        EXPECT_EQ(test::ReadWholeFile(dir / ("s" + std::to_string(i))), model[i]);
        CloseFile(seq[i].f);
      }
      ASSERT_EQ(CloseBuffered(tb.t, rnd.f, rnd.tail.data(), 0), kIoOk);
      EXPECT_EQ(test::ReadWholeFile(dir / "r"), rmodel);
      CloseFile(rnd.f);
      for (const FileSlot& slot : tb.t.slots) EXPECT_FALSE(slot.in_use);
      for (const CacheBlock& b : tb.t.blocks) EXPECT_FALSE(b.in_use);
      EXPECT_LE(CacheBlocksUsed(tb.t), blocks);
    }
  }
}

// ReplaceRange across block boundaries, shrinking, growing and equal, with
// the cache on and off; the following bytes keep their order and the tail
// buffer ends up holding the new partial last block.
TEST(BufferedFileTableTest, ReplaceRangeShiftsTheRestIntact) {
  const struct {
    int64_t from, to;
    size_t data_len;
  } cases[] = {
      {10, 20, 10},             // equal: nothing moves
      {100, 40000, 5},          // shrink across a boundary
      {32760, 32770, 32768},    // grow by a block minus 10, data crossing a boundary
      {0, 0, 32768},            // insert a whole block at the front
      {65530, 131080, 0},       // cut out two blocks' worth
      {150000, 150000, 1},      // insert one byte near the end
      {0, 150100, 3},           // replace everything
      {150100, 150100, 700},    // append at the very end
  };
  for (uint16_t blocks : {0, 2, 16}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("blocks " + std::to_string(blocks) + " from " + std::to_string(c.from));
      test::TempDir dir;
      Table tb(blocks);
      std::string model = Pattern(150100, 3);
      SeqFile s;
      s.f = OpenNew(dir / "f", model.substr(0, 70000));
      ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
      Append(tb.t, s, model.substr(70000));
      const std::string data = Pattern(c.data_len, 11);
      ASSERT_EQ(ReplaceRange(tb.t, s.f, c.from, c.to, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), s.tail.data(), s.count),
                kIoOk);
      model.replace(static_cast<size_t>(c.from), static_cast<size_t>(c.to - c.from), data);
      EXPECT_EQ(BlockEnd(tb.t, s.f), RoundToBlock(static_cast<int64_t>(model.size())));
      EXPECT_EQ(s.count, model.size() % kBlk);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(s.tail.data()), s.count),
                model.substr(model.size() - s.count));
      EXPECT_EQ(Logical(tb.t, s), model);
      ASSERT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
      EXPECT_EQ(test::ReadWholeFile(dir / "f"), model);
      CloseFile(s.f);
    }
  }
}

TEST(BufferedFileTableTest, TruncateInsideTheTailOnlyChangesTheCount) {
  test::TempDir dir;
  Table tb(0);
  SeqFile s;
  s.f = OpenNew(dir / "f", Pattern(70000, 1));
  ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
  int writes = 0;
  tb.t.fault = [&](FileOp op, const File&, int64_t, size_t) {
    writes += op != FileOp::Read;
    return kIoOk;
  };
  ASSERT_EQ(TruncateBuffered(tb.t, s.f, 65536 + 100, s.tail.data(), s.count), kIoOk);
  EXPECT_EQ(s.count, 100u);
  EXPECT_EQ(writes, 0);
  ASSERT_EQ(TruncateBuffered(tb.t, s.f, 65536, s.tail.data(), s.count), kIoOk);
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(test::ReadWholeFile(dir / "f").size(), 70000u);  // the file itself is untouched
  ASSERT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
  EXPECT_EQ(test::ReadWholeFile(dir / "f"), Pattern(70000, 1).substr(0, 65536));
  CloseFile(s.f);
}

// With a pool of two blocks held by a random-access file, sequential writes
// go straight to the file; the random file's blocks are never taken. A
// random-access requester, on the other hand, takes a sequential file's blocks.
TEST(BufferedFileTableTest, EvictionNeverTakesRandomAccessBlocks) {
  test::TempDir dir;
  Table tb(2);
  SeqFile r, s;
  r.f = OpenNew(dir / "r");
  s.f = OpenNew(dir / "s");
  ASSERT_EQ(OpenBuffered(tb.t, r.f, ModeRandom, r.tail.data(), r.count), kIoOk);
  ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
  std::vector<uint8_t> buf(kBlk, 'R');
  ASSERT_EQ(WriteBlockAt(tb.t, r.f, kBlk, kBlk, buf.data()), kIoOk);  // placeholder + block
  EXPECT_EQ(tb.t.slots[0].block_count, 2);
  EXPECT_EQ(test::ReadWholeFile(dir / "r").size(), 0u);  // nothing written yet
  Append(tb.t, s, std::string(2 * kBlk, 'S'));
  EXPECT_EQ(tb.t.slots[0].block_count, 2);
  EXPECT_EQ(tb.t.slots[1].block_count, 0);
  EXPECT_EQ(test::ReadWholeFile(dir / "s"), std::string(2 * kBlk, 'S'));  // written directly
  ASSERT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
  ASSERT_EQ(CloseBuffered(tb.t, r.f, r.tail.data(), 0), kIoOk);
  // The placeholder wrote nothing; the block at 32768 went to its place.
  const std::string rfile = test::ReadWholeFile(dir / "r");
  ASSERT_EQ(rfile.size(), 2 * kBlk);
  EXPECT_EQ(rfile.substr(kBlk), std::string(kBlk, 'R'));
  CloseFile(r.f);
  CloseFile(s.f);

  // Now the sequential file holds the pool and the random file asks.
  Table tb2(2);
  SeqFile s2, r2;
  s2.f = OpenNew(dir / "s2");
  r2.f = OpenNew(dir / "r2");
  ASSERT_EQ(OpenBuffered(tb2.t, s2.f, ModeSequential, s2.tail.data(), s2.count), kIoOk);
  ASSERT_EQ(OpenBuffered(tb2.t, r2.f, ModeRandom, r2.tail.data(), r2.count), kIoOk);
  Append(tb2.t, s2, std::string(2 * kBlk, 'A'));
  EXPECT_EQ(tb2.t.slots[0].block_count, 2);
  EXPECT_EQ(test::ReadWholeFile(dir / "s2").size(), 0u);
  ASSERT_EQ(WriteBlockAt(tb2.t, r2.f, 0, kBlk, buf.data()), kIoOk);
  EXPECT_EQ(tb2.t.slots[0].block_count, 0);  // written back and freed
  EXPECT_EQ(tb2.t.slots[1].block_count, 1);
  EXPECT_EQ(test::ReadWholeFile(dir / "s2"), std::string(2 * kBlk, 'A'));
  EXPECT_EQ(CacheBlocksUsed(tb2.t), 2);
  ASSERT_EQ(CloseBuffered(tb2.t, s2.f, s2.tail.data(), s2.count), kIoOk);
  ASSERT_EQ(CloseBuffered(tb2.t, r2.f, r2.tail.data(), 0), kIoOk);
  CloseFile(s2.f);
  CloseFile(r2.f);
}

TEST(BufferedFileTableTest, RandomAccessReadCachesItsBlockWithTheCallersSlack) {
  test::TempDir dir;
  Table tb(4);
  SeqFile r;
  r.f = OpenNew(dir / "r", std::string(5632, 'x'));  // 11 records
  ASSERT_EQ(OpenBuffered(tb.t, r.f, ModeRandom, r.tail.data(), r.count), kIoOk);
  std::vector<uint8_t> buf(kBlk, 'z');
  ASSERT_EQ(ReadBlockAt(tb.t, r.f, 0, 5632, buf.data()), kIoOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 5632), std::string(5632, 'x'));
  // A second read comes from the cache, the file is not asked.
  int reads = 0;
  tb.t.fault = [&](FileOp op, const File&, int64_t, size_t) {
    reads += op == FileOp::Read;
    return kIoOk;
  };
  std::vector<uint8_t> again(kBlk);
  ASSERT_EQ(ReadBlockAt(tb.t, r.f, 0, 5632, again.data()), kIoOk);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(again, buf);
  // Reading past the file's end is a failure, not a silent zero block.
  EXPECT_NE(ReadBlockAt(tb.t, r.f, kBlk, 512, again.data()), kIoOk);
  ASSERT_EQ(CloseBuffered(tb.t, r.f, r.tail.data(), 0), kIoOk);
  const std::string file = test::ReadWholeFile(dir / "r");
  ASSERT_EQ(file.size(), kBlk);  // whole block, not cut
  EXPECT_EQ(file.substr(5632, 10), std::string(10, 'z'));
  CloseFile(r.f);
}

TEST(BufferedFileTableTest, FlushNoticeForEightOrMoreBlocks) {
  for (size_t nblocks : {7u, 8u}) {
    test::TempDir dir;
    Table tb(16);
    std::vector<bool> calls;
    tb.t.flush_notice = [&](bool on) { calls.push_back(on); };
    SeqFile s;
    s.f = OpenNew(dir / "f");
    ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
    Append(tb.t, s, std::string(nblocks * kBlk + 5, 'q'));
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoOk);
    if (nblocks >= 8) {
      EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(test::ReadWholeFile(dir / "f").size(), nblocks * kBlk + 5);
    CloseFile(s.f);
  }
}

// Within one operation the first failure stays in the result, although the
// later primitives succeed; the operation still does its remaining steps.
TEST(BufferedFileTableTest, FirstFailureOfAnOperationIsKept) {
  test::TempDir dir;
  Table tb(8);
  SeqFile s;
  s.f = OpenNew(dir / "f");
  ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
  Append(tb.t, s, std::string(3 * kBlk + 10, 'k'));
  int writes = 0;
  tb.t.fault = [&](FileOp op, const File&, int64_t, size_t) -> IoStatus {
    if (op == FileOp::Write && writes++ == 0) return kIoDiskFull;
    return kIoOk;
  };
  EXPECT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), s.count), kIoDiskFull);
  EXPECT_EQ(writes, 4);  // the three other blocks and the tail were still written
  EXPECT_FALSE(tb.t.slots[0].in_use);
  const std::string file = test::ReadWholeFile(dir / "f");
  EXPECT_EQ(file.size(), 3 * kBlk + 10);
  EXPECT_EQ(file.substr(kBlk), std::string(2 * kBlk + 10, 'k'));
  CloseFile(s.f);
}

// Without cache memory a block that cannot be written leaves the block end
// where it was: the caller's tail still holds the bytes, nothing is skipped.
TEST(BufferedFileTableTest, FailedDirectBlockWriteKeepsTheBlockEnd) {
  test::TempDir dir;
  Table tb(0);
  SeqFile s;
  s.f = OpenNew(dir / "f");
  ASSERT_EQ(OpenBuffered(tb.t, s.f, ModeSequential, s.tail.data(), s.count), kIoOk);
  tb.t.fault = [&](FileOp op, const File&, int64_t, size_t) -> IoStatus {
    return op == FileOp::Write ? kIoDiskFull : kIoOk;
  };
  std::vector<uint8_t> block(kBlk, 'b');
  EXPECT_EQ(WriteBlock(tb.t, s.f, block.data()), kIoDiskFull);
  EXPECT_EQ(BlockEnd(tb.t, s.f), 0);
  tb.t.fault = nullptr;
  EXPECT_EQ(WriteBlock(tb.t, s.f, block.data()), kIoOk);
  EXPECT_EQ(BlockEnd(tb.t, s.f), static_cast<int64_t>(kBlk));
  ASSERT_EQ(CloseBuffered(tb.t, s.f, s.tail.data(), 0), kIoOk);
  EXPECT_EQ(test::ReadWholeFile(dir / "f"), std::string(kBlk, 'b'));
  CloseFile(s.f);
}

TEST(BufferedFileTableTest, UnregisteredFileIsReadAndWrittenDirectly) {
  test::TempDir dir;
  Table tb(4);
  File f = OpenNew(dir / "f", std::string(kBlk, 'a'));
  std::vector<uint8_t> buf(kBlk, 'w');
  ASSERT_EQ(WriteBlockAt(tb.t, f, kBlk, 100, buf.data()), kIoOk);
  EXPECT_EQ(test::ReadWholeFile(dir / "f").size(), kBlk + 100);
  ASSERT_EQ(ReadBlockAt(tb.t, f, 0, kBlk, buf.data()), kIoOk);
  EXPECT_EQ(buf[0], 'a');
  for (const CacheBlock& b : tb.t.blocks) EXPECT_FALSE(b.in_use);
  // Sequential operations need a registered file.
  EXPECT_NE(WriteBlock(tb.t, f, buf.data()), kIoOk);
  EXPECT_EQ(tb.error.Get(), kErrMemoryAccess);
  CloseFile(f);
}

TEST(BufferedFileTableTest, SetUpAndRelease) {
  BufferedFileTable t;
  SetUpFileTable(t, 0);
  EXPECT_EQ(t.cache_state, 1);
  EXPECT_EQ(t.cache_block_total, 0);
  EXPECT_TRUE(t.transfer_buffer);
  EXPECT_FALSE(t.cache_memory);
  SetUpFileTable(t, 10);  // already set up: unchanged
  EXPECT_EQ(t.cache_state, 1);
  ReleaseFileTable(t);
  EXPECT_EQ(t.cache_state, 0);
  EXPECT_FALSE(t.transfer_buffer);
  SetUpFileTable(t, 3);
  EXPECT_EQ(t.cache_state, 2);
  EXPECT_EQ(t.blocks.size(), 3u);
  EXPECT_EQ(CacheBlocksUsed(t), 0);
  ReleaseFileTable(t);
}

}  // namespace
}  // namespace qs
