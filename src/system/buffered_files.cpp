// Buffered file table: slots, the cache block pool and the block transfers.
#include "system/buffered_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "system/error_code.h"

namespace qs {
namespace {

constexpr size_t kBlock = static_cast<size_t>(CacheBlockSize);

// The status of one table operation: keeps the first failing primitive.
struct OpStatus {
  IoStatus value = kIoOk;
  int64_t lost_from = INT64_MAX;  // lowest position of bytes given up after a failed write
  void Note(IoStatus s) {
    if (value == kIoOk && s != kIoOk) value = s;
  }
};

IoStatus Injected(BufferedFileTable& t, FileOp op, const File& f, int64_t pos, size_t n) {
  return t.fault ? t.fault(op, f, pos, n) : kIoOk;
}

// Reads n bytes at pos. With allow_short, bytes behind the file's end are
// zero and not a failure (blocks that the caller is about to fill).
IoStatus PrimRead(BufferedFileTable& t, File& f, int64_t pos, uint8_t* buf, size_t n,
                  bool allow_short = false) {
  if (n == 0) return kIoOk;
  if (IoStatus s = Injected(t, FileOp::Read, f, pos, n)) return s;
  if (!allow_short) return ReadFileAt(f, pos, buf, n);
  size_t got = 0;
  IoStatus s = ReadFileAt(f, pos, buf, n, &got);
  if (s == kIoOk && got < n) std::memset(buf + got, 0, n - got);
  return s;
}

IoStatus PrimWrite(BufferedFileTable& t, File& f, int64_t pos, const uint8_t* buf, size_t n) {
  if (n == 0) return kIoOk;
  if (IoStatus s = Injected(t, FileOp::Write, f, pos, n)) return s;
  return WriteFileAt(f, pos, buf, n);
}

IoStatus PrimTruncate(BufferedFileTable& t, File& f, int64_t size) {
  if (IoStatus s = Injected(t, FileOp::Truncate, f, size, 0)) return s;
  return TruncateFile(f, size);
}

IoStatus PrimSize(BufferedFileTable& t, File& f, int64_t* size) {
  *size = 0;
  if (IoStatus s = Injected(t, FileOp::Size, f, 0, 0)) return s;
  return FileSize(f, size);
}

void TableFault(BufferedFileTable& t) {
  if (t.error) t.error->Set(kErrMemoryAccess);
}

FileSlot* FindSlot(BufferedFileTable& t, const File& f) {
  for (FileSlot& s : t.slots)
    if (s.in_use && s.file.fd == f.fd) return &s;
  return nullptr;
}

// The slot of a file that must be in the table; a file that is not is a fault.
FileSlot* RegisteredSlot(BufferedFileTable& t, const File& f) {
  FileSlot* s = FindSlot(t, f);
  if (!s) TableFault(t);
  return s;
}

uint8_t* BlockData(BufferedFileTable& t, uint16_t b) {
  return t.cache_memory.get() + static_cast<size_t>(b) * kBlock;
}

void FreeBlock(BufferedFileTable& t, uint16_t b) {
  t.blocks[b].in_use = false;
  t.blocks[b].dirty = false;
  t.blocks[b].loaded = false;
  t.blocks[b].next = kNoBlock;
}

// Writes every dirty block back and frees all blocks of the slot. With
// keep_unwritten (eviction), a block that cannot be written stops the release:
// it and the blocks behind it stay cached, so that no data is dropped.
void ReleaseBlocks(BufferedFileTable& t, FileSlot& s, OpStatus& st, bool keep_unwritten = false) {
  const bool notice = s.block_count >= 8;
  if (notice && t.flush_notice) t.flush_notice(true);
  while (s.block_count > 0) {
    const uint16_t b = s.first_block;
    if (b == kNoBlock || b >= t.blocks.size()) {  // chain shorter than its count
      TableFault(t);
      break;
    }
    if (t.blocks[b].dirty) {
      const IoStatus w = PrimWrite(t, s.file, s.base_pos, BlockData(t, b), kBlock);
      st.Note(w);
      if (w != kIoOk && keep_unwritten) {
        if (notice && t.flush_notice) t.flush_notice(false);
        return;
      }
      if (w != kIoOk) st.lost_from = std::min(st.lost_from, s.base_pos);
    }
    s.base_pos += CacheBlockSize;
    s.first_block = t.blocks[b].next;
    FreeBlock(t, b);
    s.block_count--;
  }
  s.first_block = kNoBlock;
  s.block_count = 0;
  s.base_pos = s.end_pos;
  if (notice && t.flush_notice) t.flush_notice(false);
}

int LowestFreeBlock(const BufferedFileTable& t) {
  for (size_t i = 0; i < t.blocks.size(); ++i)
    if (!t.blocks[i].in_use) return static_cast<int>(i);
  return -1;
}

// Frees the blocks of the sequential file holding most of them; blocks of
// ModeRandom files are never taken away.
void EvictBlocks(BufferedFileTable& t, FileSlot& requester, OpStatus& st) {
  FileSlot* candidate = &requester;
  for (FileSlot& s : t.slots) {
    if (&s == candidate || !s.in_use || s.mode != ModeSequential) continue;
    if (candidate->mode == ModeRandom || s.block_count > candidate->block_count) candidate = &s;
  }
  if (candidate->mode == ModeSequential) ReleaseBlocks(t, *candidate, st, true);
}

// A free block for the slot, or kNoBlock when none can be had.
uint16_t AllocBlock(BufferedFileTable& t, FileSlot& s, OpStatus& st) {
  if (t.blocks.empty()) return kNoBlock;
  int b = LowestFreeBlock(t);
  if (b < 0) {
    EvictBlocks(t, s, st);
    b = LowestFreeBlock(t);
    if (b < 0) return kNoBlock;
  }
  t.cache_blocks_used = std::max<uint16_t>(t.cache_blocks_used, static_cast<uint16_t>(b + 1));
  return static_cast<uint16_t>(b);
}

void AppendBlock(BufferedFileTable& t, FileSlot& s, uint16_t b) {
  t.blocks[b].in_use = true;
  t.blocks[b].next = kNoBlock;
  t.blocks[b].dirty = false;
  t.blocks[b].loaded = false;
  s.block_count++;
  if (s.block_count == 1) {
    s.first_block = b;
    s.base_pos = s.end_pos;
  } else {
    uint16_t last = s.first_block;
    for (uint16_t steps = 0; last != kNoBlock; ++steps) {
      if (last == b || steps > t.blocks.size()) {  // met itself: broken chain
        TableFault(t);
        break;
      }
      if (t.blocks[last].next == kNoBlock) {
        t.blocks[last].next = b;
        break;
      }
      last = t.blocks[last].next;
    }
  }
  s.end_pos += CacheBlockSize;
}

// The cached block holding pos (BasePos <= pos < EndPos, a multiple of 32768).
uint16_t FindBlock(BufferedFileTable& t, FileSlot& s, int64_t pos) {
  uint16_t b = s.first_block;
  for (int64_t p = s.base_pos; p < pos && b != kNoBlock; p += CacheBlockSize) b = t.blocks[b].next;
  if (b == kNoBlock) TableFault(t);
  return b;
}

bool InCache(const FileSlot& s, int64_t pos) { return s.base_pos <= pos && pos < s.end_pos; }

// ModeRandom: extends the chain up to the block holding pos with placeholders;
// returns the block holding pos, or kNoBlock when the pool refused.
uint16_t ExtendRandom(BufferedFileTable& t, FileSlot& s, int64_t pos, OpStatus& st) {
  while (pos >= s.end_pos) {
    const uint16_t b = AllocBlock(t, s, st);
    if (b == kNoBlock) return kNoBlock;
    AppendBlock(t, s, b);
    if (pos < s.end_pos) return b;
  }
  return kNoBlock;
}

bool BadPosition(int64_t pos) { return pos < 0 || pos % CacheBlockSize != 0; }

// Reads the block at pos of a registered or unregistered file. must_exist:
// fewer than len bytes is a failure; otherwise missing bytes read as zero.
void ReadBlock(BufferedFileTable& t, File& f, FileSlot* s, int64_t pos, size_t len,
               uint8_t* buf, bool must_exist, OpStatus& st) {
  len = std::min(len, kBlock);
  if (s && InCache(*s, pos)) {
    const uint16_t b = FindBlock(t, *s, pos);
    if (b == kNoBlock) return;
    if (t.blocks[b].loaded) {
      std::memcpy(buf, BlockData(t, b), kBlock);
      return;
    }
    const IoStatus r = PrimRead(t, f, pos, buf, len, !must_exist);
    st.Note(r);
    if (r == kIoOk) {
      std::memcpy(BlockData(t, b), buf, kBlock);
      t.blocks[b].loaded = true;
    }
    return;
  }
  const IoStatus r = PrimRead(t, f, pos, buf, len, !must_exist);
  st.Note(r);
  if (r != kIoOk || !s || s->mode != ModeRandom || pos < s->end_pos) return;
  const uint16_t b = ExtendRandom(t, *s, pos, st);
  if (b == kNoBlock) return;
  std::memcpy(BlockData(t, b), buf, kBlock);
  t.blocks[b].dirty = true;
  t.blocks[b].loaded = true;
}

void WriteBlockTo(BufferedFileTable& t, File& f, FileSlot* s, int64_t pos, size_t len,
                  const uint8_t* buf, OpStatus& st) {
  len = std::min(len, kBlock);
  uint16_t b = kNoBlock;
  if (s && InCache(*s, pos)) {
    b = FindBlock(t, *s, pos);
  } else if (s && s->mode == ModeRandom && pos >= s->end_pos) {
    b = ExtendRandom(t, *s, pos, st);
  }
  if (b != kNoBlock) {
    std::memcpy(BlockData(t, b), buf, kBlock);
    t.blocks[b].dirty = true;
    t.blocks[b].loaded = true;
    return;
  }
  st.Note(PrimWrite(t, f, pos, buf, len));
}

// Appends one whole block behind the slot's block end.
void AppendWholeBlock(BufferedFileTable& t, FileSlot& s, const uint8_t* buf, OpStatus& st) {
  const uint16_t b = AllocBlock(t, s, st);
  if (b != kNoBlock) {
    AppendBlock(t, s, b);
    t.blocks[b].dirty = true;
    t.blocks[b].loaded = true;
    std::memcpy(BlockData(t, b), buf, kBlock);
    return;
  }
  // A direct write must not leave cached blocks in front of it: they go
  // first. Blocks that cannot be written stay, and so does this block.
  if (s.block_count > 0) ReleaseBlocks(t, s, st, true);
  if (s.block_count > 0) {
    st.Note(kIoOther);
    return;
  }
  const IoStatus w = PrimWrite(t, s.file, s.end_pos, buf, kBlock);
  st.Note(w);
  // A block that did not reach the file does not move the block end, so the
  // caller's tail still describes the logical end of the file.
  if (w != kIoOk) return;
  s.end_pos += CacheBlockSize;
  s.base_pos = s.end_pos;
}

void Truncate(BufferedFileTable& t, FileSlot& s, int64_t pos, uint8_t* tail,
              uint32_t& tail_count, OpStatus& st) {
  if (pos >= s.end_pos) {
    tail_count = static_cast<uint32_t>(pos - s.end_pos);
    return;
  }
  const int64_t p = RoundToBlock(pos);
  const uint32_t keep = static_cast<uint32_t>(pos - p);
  if (InCache(s, pos)) {
    // Find the block holding p and the one before it.
    uint16_t prev = kNoBlock, b = s.first_block;
    for (int64_t q = s.base_pos; q < p && b != kNoBlock; q += CacheBlockSize) {
      prev = b;
      b = t.blocks[b].next;
    }
    if (b == kNoBlock) {
      TableFault(t);
      return;
    }
    if (t.blocks[b].loaded) {
      std::memcpy(tail, BlockData(t, b), kBlock);
    } else {
      st.Note(PrimRead(t, s.file, p, tail, keep));
    }
    while (b != kNoBlock) {
      const uint16_t next = t.blocks[b].next;
      FreeBlock(t, b);
      s.block_count--;
      b = next;
    }
    if (prev == kNoBlock) {
      s.first_block = kNoBlock;
      s.block_count = 0;
      s.base_pos = p;
    } else {
      t.blocks[prev].next = kNoBlock;
    }
    s.end_pos = p;
  } else {  // pos < BasePos: every cached block lies behind the cut
    while (s.block_count > 0 && s.first_block != kNoBlock) {
      const uint16_t next = t.blocks[s.first_block].next;
      FreeBlock(t, s.first_block);
      s.first_block = next;
      s.block_count--;
    }
    s.first_block = kNoBlock;
    s.block_count = 0;
    st.Note(PrimRead(t, s.file, p, tail, keep));
    s.base_pos = s.end_pos = p;
  }
  tail_count = keep;
  st.Note(PrimTruncate(t, s.file, p));
}

}  // namespace

void SetUpFileTable(BufferedFileTable& table, uint16_t block_total) {
  if (table.cache_state != 0) return;
  table.slots = {};
  table.transfer_buffer = std::make_unique<uint8_t[]>(kBlock);
  table.cache_blocks_used = 0;
  table.cache_block_total = block_total == kNoBlock ? kNoBlock - 1 : block_total;
  table.blocks.assign(table.cache_block_total, CacheBlock{});
  if (table.cache_block_total > 0) {
    table.cache_memory = std::make_unique<uint8_t[]>(table.cache_block_total * kBlock);
    table.cache_state = 2;
  } else {
    table.cache_memory.reset();
    table.cache_state = 1;
  }
}

void ReleaseFileTable(BufferedFileTable& table) {
  if (table.cache_state == 0) return;
  table.slots = {};
  table.blocks.clear();
  table.blocks.shrink_to_fit();
  table.transfer_buffer.reset();
  table.cache_memory.reset();
  table.cache_block_total = 0;
  table.cache_state = 0;
}

IoStatus OpenBuffered(BufferedFileTable& table, File& file, BufferMode mode, uint8_t* tail,
                      uint32_t& tail_count) {
  OpStatus st;
  // A run without the memory step still gets a table, without cache memory.
  if (table.cache_state == 0) SetUpFileTable(table, 0);
  FileSlot* slot = nullptr;
  for (FileSlot& s : table.slots) {
    if (!s.in_use) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    TableFault(table);
    return kIoTooManyOpen;
  }
  *slot = FileSlot{};
  slot->in_use = true;
  slot->file = file;
  slot->mode = mode;
  if (mode == ModeSequential) {
    int64_t size = 0;
    st.Note(PrimSize(table, file, &size));
    slot->base_pos = slot->end_pos = RoundToBlock(size);
    tail_count = static_cast<uint32_t>(size - slot->base_pos);
    if (tail_count > 0) st.Note(PrimRead(table, file, slot->base_pos, tail, tail_count));
  }
  return st.value;
}

IoStatus WriteBlock(BufferedFileTable& table, File& file, const uint8_t* buffer) {
  OpStatus st;
  FileSlot* s = RegisteredSlot(table, file);
  if (!s) return kIoInvalid;
  AppendWholeBlock(table, *s, buffer, st);
  return st.value;
}

IoStatus ReadBlockAt(BufferedFileTable& table, File& file, int64_t pos, size_t len,
                     uint8_t* buffer) {
  OpStatus st;
  if (BadPosition(pos)) return kIoInvalid;
  ReadBlock(table, file, FindSlot(table, file), pos, len, buffer, true, st);
  return st.value;
}

IoStatus WriteBlockAt(BufferedFileTable& table, File& file, int64_t pos, size_t len,
                      const uint8_t* buffer) {
  OpStatus st;
  if (BadPosition(pos)) return kIoInvalid;
  WriteBlockTo(table, file, FindSlot(table, file), pos, len, buffer, st);
  return st.value;
}

int64_t BlockEnd(BufferedFileTable& table, const File& file) {
  if (FileSlot* s = FindSlot(table, file)) return s->end_pos;
  File f = file;
  int64_t size = 0;
  if (FileSize(f, &size) != kIoOk) return 0;
  return RoundToBlock(size);
}

IoStatus TruncateBuffered(BufferedFileTable& table, File& file, int64_t pos, uint8_t* tail,
                          uint32_t& tail_count) {
  OpStatus st;
  FileSlot* s = FindSlot(table, file);
  if (!s || pos < 0) {
    TableFault(table);
    return kIoInvalid;
  }
  if (pos - s->end_pos > CacheBlockSize + 4096) return kIoInvalid;  // beyond any tail buffer
  Truncate(table, *s, pos, tail, tail_count, st);
  return st.value;
}

IoStatus ReplaceRange(BufferedFileTable& table, File& file, int64_t from, int64_t to,
                      const uint8_t* data, size_t data_len, uint8_t* tail,
                      uint32_t& tail_count) {
  OpStatus st;
  FileSlot* s = RegisteredSlot(table, file);
  if (!s) return kIoInvalid;
  const int64_t total = s->end_pos + tail_count;
  if (from < 0 || from > to || to > total || data_len > kBlock) return kIoInvalid;
  const int64_t removed = to - from;
  const int64_t dlen = static_cast<int64_t>(data_len);
  const int64_t new_length = total - removed + dlen;
  int64_t rest = total - to;

  // Every byte now lies in whole blocks (the bytes behind the valid tail are
  // garbage and end up behind new_length).
  AppendWholeBlock(table, *s, tail, st);
  if (tail_count > kBlock) {
    std::memmove(tail, tail + kBlock, tail_count - kBlock);
    AppendWholeBlock(table, *s, tail, st);
  }
  if (st.value != kIoOk) return st.value;

  uint8_t* dst_buf = table.transfer_buffer.get();
  uint8_t* src_buf = tail;
  auto read = [&](int64_t block_pos, uint8_t* buf) {
    ReadBlock(table, file, s, block_pos, kBlock, buf, false, st);
  };
  auto write = [&](int64_t block_pos, const uint8_t* buf) {
    WriteBlockTo(table, file, s, block_pos, kBlock, buf, st);
  };

  if (dlen < removed) {  // shrinking: front to back
    int64_t src = to, dst = from + dlen;
    while (rest > 0 && st.value == kIoOk) {
      const int64_t db = RoundToBlock(dst), sb = RoundToBlock(src);
      read(db, dst_buf);
      const int64_t doff = dst - db, soff = src - sb;
      int64_t n = CacheBlockSize - std::max(doff, soff);
      n = std::min(n, rest);
      if (db == sb) {
        std::memmove(dst_buf + doff, dst_buf + soff, static_cast<size_t>(n));
      } else {
        read(sb, src_buf);
        std::memcpy(dst_buf + doff, src_buf + soff, static_cast<size_t>(n));
      }
      write(db, dst_buf);
      src += n;
      dst += n;
      rest -= n;
    }
  } else if (dlen > removed) {  // growing: back to front
    int64_t src_end = to + rest, dst_end = from + dlen + rest;
    while (rest > 0 && st.value == kIoOk) {
      const int64_t db = RoundToBlock(dst_end - 1), sb = RoundToBlock(src_end - 1);
      const int64_t doff_end = dst_end - db, soff_end = src_end - sb;
      int64_t n = std::min({doff_end, soff_end, rest});
      read(db, dst_buf);
      if (db == sb) {
        std::memmove(dst_buf + doff_end - n, dst_buf + soff_end - n, static_cast<size_t>(n));
      } else {
        read(sb, src_buf);
        std::memcpy(dst_buf + doff_end - n, src_buf + soff_end - n, static_cast<size_t>(n));
      }
      write(db, dst_buf);
      src_end -= n;
      dst_end -= n;
      rest -= n;
    }
  }

  if (dlen > 0 && st.value == kIoOk) {
    const int64_t fb = RoundToBlock(from);
    const int64_t off = from - fb;
    read(fb, dst_buf);
    const int64_t first = std::min(dlen, CacheBlockSize - off);
    std::memcpy(dst_buf + off, data, static_cast<size_t>(first));
    write(fb, dst_buf);
    if (first < dlen) {
      read(fb + CacheBlockSize, dst_buf);
      std::memcpy(dst_buf, data + first, static_cast<size_t>(dlen - first));
      write(fb + CacheBlockSize, dst_buf);
    }
  }

  if (new_length >= s->end_pos) {
    // The bytes behind the block end were written straight to the file; they
    // become the tail again and the file keeps whole blocks only.
    const size_t keep = static_cast<size_t>(new_length - s->end_pos);
    if (keep > 0) st.Note(PrimRead(table, file, s->end_pos, tail, keep, true));
    tail_count = static_cast<uint32_t>(keep);
    st.Note(PrimTruncate(table, file, s->end_pos));
  } else {
    Truncate(table, *s, new_length, tail, tail_count, st);
  }
  return st.value;
}

IoStatus SyncBuffered(BufferedFileTable& table, File& file, const uint8_t* tail,
                      uint32_t tail_count) {
  OpStatus st;
  FileSlot* s = RegisteredSlot(table, file);
  if (!s) return kIoInvalid;
  uint16_t b = s->first_block;
  for (int64_t p = s->base_pos; b != kNoBlock; p += CacheBlockSize, b = table.blocks[b].next) {
    if (!table.blocks[b].dirty) continue;
    const IoStatus w = PrimWrite(table, file, p, BlockData(table, b), kBlock);
    st.Note(w);
    if (w == kIoOk) table.blocks[b].dirty = false;
  }
  if (s->mode == ModeSequential && tail_count > 0)
    st.Note(PrimWrite(table, file, s->end_pos, tail, tail_count));
  if (st.value == kIoOk) st.Note(SyncFile(file));
  return st.value;
}

IoStatus CloseBuffered(BufferedFileTable& table, File& file, const uint8_t* tail,
                       uint32_t tail_count, int64_t* lost_from) {
  OpStatus st;
  FileSlot* s = RegisteredSlot(table, file);
  if (!s) return kIoInvalid;
  ReleaseBlocks(table, *s, st);
  if (s->mode == ModeSequential) {
    const IoStatus w = PrimWrite(table, file, s->end_pos, tail, tail_count);
    st.Note(w);
    if (w != kIoOk) st.lost_from = std::min(st.lost_from, s->end_pos);
    st.Note(PrimTruncate(table, file, s->end_pos + tail_count));
  }
  *s = FileSlot{};
  if (lost_from) *lost_from = st.lost_from;
  return st.value;
}

uint16_t CacheBlocksUsed(const BufferedFileTable& table) { return table.cache_blocks_used; }

}  // namespace qs
