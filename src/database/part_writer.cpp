// The part writer: appending decoded part data to the data file, and the test
// that keeps an identical part from being stored twice.
#include "database/part_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "database/record_access.h"

namespace qs {
namespace {

// Cuts the data file back to DataEnd; the tail then holds its partial last block.
void CutBackToDataEnd(Database& db, BufferedFileTable& files, ErrorCode& error) {
  db.part_open = false;
  db.part_size = 0;
  const IoStatus s =
      TruncateBuffered(files, db.data_file, db.data_end, db.data_tail.get(), db.data_tail_count);
  if (s != kIoOk) error.SetIfClear(kErrFileRead);
}

bool DataRegistered(const Database& db, const BufferedFileTable& files) {
  for (const FileSlot& slot : files.slots)
    if (slot.in_use && slot.file.fd == db.data_file.fd) return true;
  return false;
}

// --- identical parts ---

uint64_t PartKey(const PartRecord& r) {
  const std::hash<std::string> text;
  uint64_t key = static_cast<uint64_t>(r.data_size);
  auto mix = [&key](uint64_t v) { key = (key ^ v) * 0x100000001B3ull + (key >> 29); };
  mix(text(r.part_mark));
  mix(text(r.file_name));
  mix(text(r.area));
  mix(uint64_t{r.part_number} << 48 | uint64_t{r.part_total} << 32 |
      uint64_t{r.split_number} << 16 | r.split_total);
  return key;
}

// As the index stores them: strings cut to their fields. The area counts too:
// the matching never joins parts of two areas, so a copy in another area is
// a part of its own.
bool SameDescription(const PartRecord& stored, const PartRecord& r) {
  return stored.data_size == r.data_size && stored.part_number == r.part_number &&
         stored.part_total == r.part_total && stored.split_number == r.split_number &&
         stored.split_total == r.split_total &&
         stored.part_mark == r.part_mark.substr(0, kPartMarkMax) &&
         stored.file_name == r.file_name.substr(0, kFileNameMax) &&
         stored.area == r.area.substr(0, kAreaMax);
}

// The keys of every record, read once per opening of the database.
void BuildPartKeys(Database& db, BufferedFileTable& files, ErrorCode& error) {
  db.part_keys.clear();
  db.part_keys_built = true;
  for (int32_t n = 1; n <= db.last_record && error.Ok(); ++n) {
    PartRecord r;
    if (!ReadPartRecord(db, files, error, n, r)) break;
    if (!(r.marks & MarkDeleted)) db.part_keys.emplace(PartKey(r), n);
  }
}

// Reads count logical bytes of the data file at pos: whole blocks through the
// table (cached or in the file), the rest from the tail.
bool ReadLogical(Database& db, BufferedFileTable& files, int64_t pos, int64_t count,
                 uint8_t* out, std::vector<uint8_t>& block) {
  const int64_t block_end = BlockEnd(files, db.data_file);
  while (count > 0) {
    int64_t n;
    if (pos >= block_end) {
      if (pos + count > block_end + db.data_tail_count) return false;
      std::memcpy(out, db.data_tail.get() + (pos - block_end), static_cast<size_t>(count));
      return true;
    }
    const int64_t start = RoundToBlock(pos);
    if (ReadBlockAt(files, db.data_file, start, kWindowBytes, block.data()) != kIoOk) return false;
    n = std::min(count, start + static_cast<int64_t>(kWindowBytes) - pos);
    std::memcpy(out, block.data() + (pos - start), static_cast<size_t>(n));
    pos += n;
    out += n;
    count -= n;
  }
  return true;
}

bool SameBytes(Database& db, BufferedFileTable& files, int64_t a, int64_t b, int64_t size) {
  std::vector<uint8_t> block(kWindowBytes), one(kWindowBytes), other(kWindowBytes);
  for (int64_t done = 0; done < size;) {
    const int64_t n = std::min<int64_t>(size - done, kWindowBytes);
    if (!ReadLogical(db, files, a + done, n, one.data(), block) ||
        !ReadLogical(db, files, b + done, n, other.data(), block) ||
        std::memcmp(one.data(), other.data(), static_cast<size_t>(n)) != 0) {
      return false;
    }
    done += n;
  }
  return true;
}

// True when a live record describes the part and holds the same bytes.
bool StoredAlready(Database& db, BufferedFileTable& files, ErrorCode& error,
                   const PartRecord& part) {
  if (!db.part_keys_built) BuildPartKeys(db, files, error);
  const auto [first, last] = db.part_keys.equal_range(PartKey(part));
  for (auto it = first; it != last && error.Ok(); ++it) {
    PartRecord stored;
    if (!ReadPartRecord(db, files, error, it->second, stored)) return false;
    if ((stored.marks & MarkDeleted) || !SameDescription(stored, part)) continue;
    if (stored.data_offset < 0 || stored.data_offset + int64_t{stored.data_size} > db.data_end)
      continue;
    if (SameBytes(db, files, stored.data_offset, db.data_end, part.data_size)) return true;
  }
  return false;
}

}  // namespace

void BeginDataAppend(Database& db, BufferedFileTable& files, ErrorCode& error) {
  if (!db.open || db.data_registered) return;
  IoStatus s = OpenBuffered(files, db.data_file, ModeSequential, db.data_tail.get(),
                            db.data_tail_count);
  if (!DataRegistered(db, files)) {
    error.Set(kErrFileRead);  // replaces the table's 109
    return;
  }
  db.data_registered = true;
  db.part_open = false;
  // Bytes at or behind DataEnd belong to no entry. A data file shorter than
  // DataEnd cannot be cut "back" to it.
  if (s == kIoOk &&
      BlockEnd(files, db.data_file) + static_cast<int64_t>(db.data_tail_count) < db.data_end) {
    s = kIoShortTransfer;
  }
  if (s == kIoOk) {
    s = TruncateBuffered(files, db.data_file, db.data_end, db.data_tail.get(),
                         db.data_tail_count);
  }
  if (s != kIoOk) error.SetIfClear(kErrFileRead);
}

void EndDataAppend(Database& db, BufferedFileTable& files, ErrorCode& error) {
  if (!db.data_registered) return;
  if (db.part_open) CutBackToDataEnd(db, files, error);
  int64_t lost_from = INT64_MAX;
  const IoStatus s =
      CloseBuffered(files, db.data_file, db.data_tail.get(), db.data_tail_count, &lost_from);
  db.data_registered = false;
  db.data_lost_from = std::min(db.data_lost_from, lost_from);
  if (s != kIoOk) NoteWriteFailure(db, error, s, db.data_tail_count, kErrFileWrite);
}

void BeginPart(Database& db, PartRecord& record, uint8_t begin_marks, uint8_t coding_type) {
  record.data_offset = static_cast<int32_t>(db.data_end);
  record.data_size = 0;
  record.next = 0;
  record.marks = begin_marks;
  record.coding_type = coding_type;
  db.part_size = 0;
  db.part_open = db.data_registered;
}

void WritePartBlock(Database& db, BufferedFileTable& files, ErrorCode& error) {
  // DataEnd is a signed 32-bit field: a part that would move it further is
  // refused before any more of it is written.
  if (db.data_end + db.part_size > kMaxDataEnd) {
    error.SetIfClear(kErrDiskFull);
    CutBackToDataEnd(db, files, error);
    return;
  }
  uint8_t* tail = db.data_tail.get();
  const int64_t end_before = BlockEnd(files, db.data_file);
  const IoStatus s = WriteBlock(files, db.data_file, tail);
  if (BlockEnd(files, db.data_file) != end_before) {  // the block is stored
    db.data_tail_count -= static_cast<uint32_t>(kWindowBytes);
    std::memmove(tail, tail + kWindowBytes, db.data_tail_count);
  }
  if (s != kIoOk) {
    // The part is given up; every earlier part keeps its bytes (in the tail,
    // in cached blocks or in the file) until the database goes back to its
    // last durable state.
    NoteWriteFailure(db, error, s, kWindowBytes, kErrFileWrite);
    CutBackToDataEnd(db, files, error);
  }
}

void AppendPartBytes(Database& db, BufferedFileTable& files, ErrorCode& error,
                     const uint8_t* bytes, size_t count) {
  while (count > 0 && db.part_open) {
    uint32_t room = 0;
    uint8_t* at = PartSpace(db, room);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, room));
    std::memcpy(at, bytes, n);
    CommitBytes(db, files, error, n);
    bytes += n;
    count -= n;
  }
}

PartEnd EndPart(Database& db, BufferedFileTable& files, ErrorCode& error, PartRecord& record,
                bool keep) {
  if (!db.part_open) {
    record.data_size = 0;
    return PartEnd::Dropped;
  }
  record.data_size = static_cast<int32_t>(std::min<int64_t>(db.part_size, kMaxDataEnd));
  if (keep && error.Ok() && db.data_end + db.part_size > kMaxDataEnd) {
    error.SetIfClear(kErrDiskFull);
  }
  if (!keep || !error.Ok()) {
    CutBackToDataEnd(db, files, error);
    return PartEnd::Dropped;
  }
  if (StoredAlready(db, files, error, record)) {
    CutBackToDataEnd(db, files, error);
    return PartEnd::AlreadyStored;
  }
  if (!error.Ok()) {
    CutBackToDataEnd(db, files, error);
    return PartEnd::Dropped;
  }
  db.part_open = false;
  db.data_end += db.part_size;
  db.live_bytes += db.part_size;
  db.part_size = 0;
  AppendRecord(db, files, error, record);
  if (db.part_keys_built) db.part_keys.emplace(PartKey(record), db.last_record);
  return PartEnd::Stored;
}

}  // namespace qs
