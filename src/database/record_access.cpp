// Record access through the index window and part data reads.
#include "database/record_access.h"

#include <algorithm>
#include <cstring>

#include "system/error_code.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

// A cache_first of -1 means no window is loaded. An empty window has cache_last below cache_first,
// so no n passes the test there either.
bool InWindow(const Database& db, int32_t n) {
  return db.cache_first >= 0 && n >= db.cache_first && n <= db.cache_last;
}

// Record n in the window, loading the window that holds it first; nullptr
// (with the error set) when it cannot be there.
uint8_t* WindowRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n) {
  if (!db.cache_buffer) {
    error.SetIfClear(kErrCacheOverflow);
    return nullptr;
  }
  if (!InWindow(db, n)) {
    LoadWindow(db, files, error, n);
    if (!InWindow(db, n)) return nullptr;
  }
  return db.cache_buffer.get() + static_cast<size_t>(n - db.cache_first) * kRecordSize;
}

}  // namespace

// NoteWriteFailure needs a path to ask for free space, so an empty directory becomes the current
// one.
std::string DatabaseDirectory(const Database& db) {
  return db.directory.empty() ? std::string("./") : db.directory;
}

void NoteWriteFailure(const Database& db, ErrorCode& error, IoStatus status, uint64_t needed,
                      uint8_t otherwise) {
  // Too little free space counts as a full disk even when the status does not say so: a 32768-byte
  // write that fails with 20000 bytes free gives kErrDiskFull, not the caller's code.
  const bool full = IsDiskFull(status) || DiskFreeOf(DatabaseDirectory(db)) < needed;
  error.SetIfClear(full ? kErrDiskFull : otherwise);
}

void FlushCache(Database& db, BufferedFileTable& files, ErrorCode& error) {
  if (db.cache_first < 0 || !db.cache_dirty) return;
  // Set before the write, because even a failed write may have altered part of the index file.
  db.index_changed = true;
  const size_t bytes = static_cast<size_t>(db.cache_last - db.cache_first + 1) * kRecordSize;
  const IoStatus s = WriteBlockAt(files, db.index_file,
                                  static_cast<int64_t>(db.cache_first) * kRecordSize, bytes,
                                  db.cache_buffer.get());
  if (s != kIoOk) {
    // Keeps the lowest record number whose write failed, across several failed flushes.
    db.index_lost_from = std::min(db.index_lost_from, db.cache_first);
    NoteWriteFailure(db, error, s, bytes, kErrIndexWrite);
  }
  // Cleared after a failure too, so the same window is not written again; index_lost_from and the
  // error keep the loss known.
  db.cache_dirty = false;
}

void LoadWindow(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n) {
  // Changed records exist only in the buffer until they are flushed, so this must come before the
  // new window overwrites them.
  FlushCache(db, files, error);
  // Windows start on block boundaries. With 512-byte records and 32768-byte blocks, record 100
  // lies at byte 51200, which rounds down to 32768, so cache_first becomes 64. If last_record is
  // 90, the window is 64 to 90.
  const int64_t pos = n < 0 ? 0 : RoundToBlock(static_cast<int64_t>(n) * kRecordSize);
  db.cache_first = static_cast<int32_t>(pos / static_cast<int64_t>(kRecordSize));
  db.cache_last = std::min(db.cache_first + kWindowRecords - 1, db.last_record);
  // False when the block starts behind last_record: nothing is read, the window stays empty and
  // the test at the end sets the error.
  if (db.cache_last >= db.cache_first) {
    const size_t bytes = static_cast<size_t>(db.cache_last - db.cache_first + 1) * kRecordSize;
    const IoStatus s = ReadBlockAt(files, db.index_file, pos, bytes, db.cache_buffer.get());
    if (s != kIoOk) {
      error.SetIfClear(kErrIndexRead);
      // The window's contents are unknown: nothing may be taken from it or
      // written back from it.
      db.cache_first = db.cache_last = -1;
      return;
    }
  }
  if (n < db.cache_first || n > db.cache_last || n > db.last_record) {
    error.SetIfClear(kErrCacheOverflow);
  }
}

void ReadRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                uint8_t* buffer512) {
  // On failure buffer512 is left untouched, so a caller has to check before using it.
  if (const uint8_t* record = WindowRecord(db, files, error, n))
    std::memcpy(buffer512, record, kRecordSize);
}

void WriteRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                 const uint8_t* buffer512) {
  if (uint8_t* record = WindowRecord(db, files, error, n)) {
    std::memcpy(record, buffer512, kRecordSize);
    // The change reaches the file only with a later FlushCache, which the next window load also
    // triggers.
    db.cache_dirty = true;
  }
}

bool ReadPartRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                    PartRecord& record) {
  uint8_t bytes[kRecordSize];
  ReadRecord(db, files, error, n, bytes);
  // Tests the window rather than the error, which may have been set by something earlier.
  if (!InWindow(db, n)) return false;  // not copied; the error is set
  record = DecodePartRecord(bytes);
  return true;
}

void WritePartRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                     const PartRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodePartRecord(record, bytes);
  WriteRecord(db, files, error, n, bytes);
}

void AppendRecord(Database& db, BufferedFileTable& files, ErrorCode& error,
                  const PartRecord& record) {
  if (!db.cache_buffer || db.last_record < 0) {
    error.SetIfClear(kErrCacheOverflow);
    return;
  }
  // The new record goes directly behind the last one, so the window must end at last_record before
  // it can grow.
  if (db.last_record > db.cache_last || db.cache_first < 0) {
    uint8_t scratch[kRecordSize];
    ReadRecord(db, files, error, db.last_record, scratch);  // loads the window at the index end
    if (!InWindow(db, db.last_record)) return;
  }
  db.last_record++;
  // With 64 records to a window, going from 63 to 64 starts a new one, while going from 90 to 91
  // only extends the window 64 to 90. The flush comes first because it takes its file position
  // from the old cache_first.
  if (db.last_record % kWindowRecords == 0) {
    FlushCache(db, files, error);
    db.cache_first = db.cache_last = db.last_record;  // a new window, nothing read
  } else {
    db.cache_last++;
  }
  // The window already covers the new number, so this finds its slot without a load, which would
  // try to read a record the file does not have yet.
  WritePartRecord(db, files, error, db.last_record, record);
}

IoStatus ReadData(Database& db, BufferedFileTable& files, ErrorCode& error, int64_t position,
                  size_t count, uint8_t* buffer) {
  if (count == 0) return kIoOk;
  IoStatus s = position < 0 ? kIoInvalid : kIoOk;
  if (s == kIoOk && files.fault) s = files.fault(FileOp::Read, db.data_file, position, count);
  // Reads from the file itself; bytes still held in data_tail are not seen here.
  if (s == kIoOk) s = ReadFileAt(db.data_file, position, buffer, count);
  if (s != kIoOk) error.SetIfClear(kErrFileRead);
  return s;
}

// --- the same through a database context ---

void FlushCache(const DatabaseContext& context) { FlushCache(context.db, context.files, context.error); }
// The context is const, but its database, file table and error are still changed through it.
void LoadWindow(const DatabaseContext& context, int32_t n) {
  LoadWindow(context.db, context.files, context.error, n);
}
void ReadRecord(const DatabaseContext& context, int32_t n, uint8_t* buffer512) {
  ReadRecord(context.db, context.files, context.error, n, buffer512);
}
void WriteRecord(const DatabaseContext& context, int32_t n, const uint8_t* buffer512) {
  WriteRecord(context.db, context.files, context.error, n, buffer512);
}
bool ReadPartRecord(const DatabaseContext& context, int32_t n, PartRecord& record) {
  return ReadPartRecord(context.db, context.files, context.error, n, record);
}
void WritePartRecord(const DatabaseContext& context, int32_t n, const PartRecord& record) {
  WritePartRecord(context.db, context.files, context.error, n, record);
}
void AppendRecord(const DatabaseContext& context, const PartRecord& record) {
  AppendRecord(context.db, context.files, context.error, record);
}
IoStatus ReadData(const DatabaseContext& context, int64_t position, size_t count, uint8_t* buffer) {
  return ReadData(context.db, context.files, context.error, position, count, buffer);
}

}  // namespace qs
