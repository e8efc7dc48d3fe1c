// Record access through the index window, part data reads, and appending
// part data to the data file.
#include "database/record_access.h"

#include <algorithm>
#include <cstring>

#include "system/error_code.h"
#include "run/session.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

std::string DatabaseDirectory(const Session& session) {
  return session.settings.DATABASEPATH.empty() ? std::string("./")
                                                : session.settings.DATABASEPATH;
}

// A failed write: 107 when the disk is full (or has less room than the
// write needed), else the given code.
void WriteFailure(Session& session, IoStatus status, uint64_t needed, uint8_t otherwise) {
  const bool full = IsDiskFull(status) || DiskFreeOf(DatabaseDirectory(session)) < needed;
  session.error.SetIfClear(full ? kErrDiskFull : otherwise);
}

bool InWindow(const Database& db, int32_t n) {
  return db.cache_first >= 0 && n >= db.cache_first && n <= db.cache_last;
}

// Cuts the data file back to DataEnd; the tail then holds its partial last block.
void CutBackToDataEnd(Session& session) {
  Database& db = session.db;
  db.part_open = false;
  db.part_size = 0;
  const IoStatus s = TruncateBuffered(session.files, db.data_file, db.data_end, db.data_tail.get(),
                                      db.data_tail_count);
  if (s != kIoOk) session.error.SetIfClear(kErrFileRead);
}

}  // namespace

void FlushCache(Session& session) {
  Database& db = session.db;
  if (db.cache_first < 0 || !db.cache_dirty) return;
  db.index_changed = true;
  const size_t bytes = static_cast<size_t>(db.cache_last - db.cache_first + 1) * kRecordSize;
  const IoStatus s = WriteBlockAt(session.files, db.index_file,
                                  static_cast<int64_t>(db.cache_first) * kRecordSize, bytes,
                                  db.cache_buffer.get());
  if (s != kIoOk) WriteFailure(session, s, bytes, kErrIndexWrite);
  db.cache_dirty = false;
}

void LoadWindow(Session& session, int32_t n) {
  Database& db = session.db;
  FlushCache(session);
  const int64_t pos = n < 0 ? 0 : RoundToBlock(static_cast<int64_t>(n) * kRecordSize);
  db.cache_first = static_cast<int32_t>(pos / static_cast<int64_t>(kRecordSize));
  db.cache_last = std::min(db.cache_first + kWindowRecords - 1, db.last_record);
  if (db.cache_last >= db.cache_first) {
    const size_t bytes = static_cast<size_t>(db.cache_last - db.cache_first + 1) * kRecordSize;
    const IoStatus s =
        ReadBlockAt(session.files, db.index_file, pos, bytes, db.cache_buffer.get());
    if (s != kIoOk) {
      session.error.SetIfClear(kErrIndexRead);
      // The window's contents are unknown: nothing may be taken from it or
      // written back from it.
      db.cache_first = db.cache_last = -1;
      return;
    }
  }
  if (n < db.cache_first || n > db.cache_last || n > db.last_record) {
    session.error.SetIfClear(kErrCacheOverflow);
  }
}

// Record n in the window, loading the window that holds it first; nullptr
// (with the error set) when it cannot be there.
static uint8_t* WindowRecord(Session& session, int32_t n) {
  Database& db = session.db;
  if (!db.cache_buffer) {
    session.error.SetIfClear(kErrCacheOverflow);
    return nullptr;
  }
  if (!InWindow(db, n)) {
    LoadWindow(session, n);
    if (!InWindow(db, n)) return nullptr;
  }
  return db.cache_buffer.get() + static_cast<size_t>(n - db.cache_first) * kRecordSize;
}

void ReadRecord(Session& session, int32_t n, uint8_t* buffer512) {
  if (const uint8_t* record = WindowRecord(session, n)) std::memcpy(buffer512, record, kRecordSize);
}

void WriteRecord(Session& session, int32_t n, const uint8_t* buffer512) {
  if (uint8_t* record = WindowRecord(session, n)) {
    std::memcpy(record, buffer512, kRecordSize);
    session.db.cache_dirty = true;
  }
}

bool ReadPartRecord(Session& session, int32_t n, PartRecord& record) {
  uint8_t bytes[kRecordSize];
  ReadRecord(session, n, bytes);
  if (!InWindow(session.db, n)) return false;  // not copied; the error is set
  record = DecodePartRecord(bytes);
  return true;
}

void WritePartRecord(Session& session, int32_t n, const PartRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodePartRecord(record, bytes);
  WriteRecord(session, n, bytes);
}

void AppendRecord(Session& session, const PartRecord& record) {
  Database& db = session.db;
  if (!db.cache_buffer || db.last_record < 0) {
    session.error.SetIfClear(kErrCacheOverflow);
    return;
  }
  if (db.last_record > db.cache_last || db.cache_first < 0) {
    uint8_t scratch[kRecordSize];
    ReadRecord(session, db.last_record, scratch);  // loads the window at the index end
    if (!InWindow(db, db.last_record)) return;
  }
  db.last_record++;
  if (db.last_record % kWindowRecords == 0) {
    FlushCache(session);
    db.cache_first = db.cache_last = db.last_record;  // a new window, nothing read
  } else {
    db.cache_last++;
  }
  WritePartRecord(session, db.last_record, record);
}

IoStatus ReadData(Session& session, int64_t position, size_t count, uint8_t* buffer) {
  if (count == 0) return kIoOk;
  IoStatus s = position < 0 ? kIoInvalid : kIoOk;
  if (s == kIoOk && session.files.fault)
    s = session.files.fault(FileOp::Read, session.db.data_file, position, count);
  if (s == kIoOk) s = ReadFileAt(session.db.data_file, position, buffer, count);
  if (s != kIoOk) session.error.SetIfClear(kErrFileRead);
  return s;
}

// --- appending part data ---

void BeginDataAppend(Session& session) {
  Database& db = session.db;
  if (!db.open || db.data_registered) return;
  IoStatus s = OpenBuffered(session.files, db.data_file, ModeSequential, db.data_tail.get(),
                            db.data_tail_count);
  bool registered = false;
  for (const FileSlot& slot : session.files.slots)
    registered = registered || (slot.in_use && slot.file.fd == db.data_file.fd);
  if (!registered) {
    session.error.Set(kErrFileRead);  // replaces the table's 109
    return;
  }
  db.data_registered = true;
  db.part_open = false;
  // Bytes at or behind DataEnd belong to no entry. A data file shorter than
  // DataEnd cannot be cut "back" to it.
  if (s == kIoOk && BlockEnd(session.files, db.data_file) +
                            static_cast<int64_t>(db.data_tail_count) < db.data_end) {
    s = kIoShortTransfer;
  }
  if (s == kIoOk) {
    s = TruncateBuffered(session.files, db.data_file, db.data_end, db.data_tail.get(),
                         db.data_tail_count);
  }
  if (s != kIoOk) session.error.SetIfClear(kErrFileRead);
}

void BeginPart(Session& session, PartRecord& record, uint8_t begin_marks, uint8_t coding_type) {
  Database& db = session.db;
  record.data_offset = static_cast<int32_t>(db.data_end);
  record.data_size = 0;
  record.next = 0;
  record.marks = begin_marks;
  record.coding_type = coding_type;
  db.part_start_fill = db.data_tail_count;
  db.part_size = 0;
  db.part_open = db.data_registered;
}

void AppendPartData(Session& session, PartRecord& record, const uint8_t* bytes, size_t count) {
  Database& db = session.db;
  if (!db.part_open || count == 0) return;
  // DataEnd is a signed 32-bit field: a part that would move it further is
  // refused before any more of it is written.
  if (db.data_end + db.part_size + static_cast<int64_t>(count) > kMaxDataEnd) {
    session.error.SetIfClear(kErrDiskFull);
    CutBackToDataEnd(session);
    return;
  }
  uint8_t* tail = db.data_tail.get();
  while (count > 0) {
    const size_t n = std::min(count, kDataTailSize - db.data_tail_count);
    std::memcpy(tail + db.data_tail_count, bytes, n);
    db.data_tail_count += static_cast<uint32_t>(n);
    db.part_size += static_cast<int64_t>(n);
    bytes += n;
    count -= n;
    if (db.data_tail_count >= kWindowBytes) {
      const int64_t end_before = BlockEnd(session.files, db.data_file);
      const IoStatus s = WriteBlock(session.files, db.data_file, tail);
      if (BlockEnd(session.files, db.data_file) != end_before) {  // the block is stored
        db.part_start_fill = 0;
        db.data_tail_count -= static_cast<uint32_t>(kWindowBytes);
        std::memmove(tail, tail + kWindowBytes, db.data_tail_count);
      }
      if (s != kIoOk) {
        // The part is given up; every earlier part keeps its bytes (in the
        // tail, in cached blocks or in the file).
        WriteFailure(session, s, kWindowBytes, kErrFileWrite);
        CutBackToDataEnd(session);
        record.data_size = 0;
        return;
      }
    }
  }
  record.data_size = static_cast<int32_t>(db.part_size);
}

void EndPart(Session& session, PartRecord& record, bool keep) {
  Database& db = session.db;
  if (!db.part_open) return;
  record.data_size = static_cast<int32_t>(db.part_size);
  if (keep && session.error.Ok()) {
    db.part_open = false;
    db.data_end += db.part_size;
    db.live_bytes += db.part_size;
    db.part_size = 0;
    AppendRecord(session, record);
    return;
  }
  CutBackToDataEnd(session);
}

void EndDataAppend(Session& session) {
  Database& db = session.db;
  if (!db.data_registered) return;
  if (db.part_open) CutBackToDataEnd(session);
  const IoStatus s =
      CloseBuffered(session.files, db.data_file, db.data_tail.get(), db.data_tail_count);
  db.data_registered = false;
  if (s != kIoOk) WriteFailure(session, s, db.data_tail_count, kErrFileWrite);
}

}  // namespace qs
