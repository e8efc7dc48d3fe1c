/*
 * Shrinks and repairs the part database by copying live records into a temporary index, and for a
 * full compression their data into a temporary data file, then renaming these over the old files.
 * PlanCompression first decides in memory which records stay and how their links map to new
 * numbers, and both compressors then copy by that plan. On closing, ChooseMaintenance,
 * RunMaintenance and FinishMaintenance work in that order, and RebuildAfterCompression reopens the
 * result to verify its links. The field check_mode steers all of them, and an error ends the work
 * before the swap. CheckDatabase forces the same path through a close and a reopening.
 */
#include "database/maintenance.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "console/progress_screen.h"
#include "database/database.h"
#include "database/record_access.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "system/memory_budget.h"

namespace qs {

namespace {

// Free space below which FailWrite takes a failed write for a full disk even when its status does
// not say so: with 20000 left the result is kErrDiskFull, with 40000 it depends on the status
// alone.
constexpr uint64_t kLowDiskSpace = 32768;

// The directory of the index file: the temporary pair goes beside it, so that
// the renames stay on one file system.
std::string DatabaseDirectoryOf(const Database& db) {
  // File names are appended directly to the result, so a bare index name without a directory has
  // to yield "./" and not an empty string.
  std::string dir = ExtractDirectory(db.index_path);
  return dir.empty() ? std::string("./") : dir;
}


// ---------------------------------------------------------------------------
// Busy box

void OpenBusyBox(const DatabaseContext& context, std::string_view text) { ShowBusy(context.screen, text); }
void CloseBusyBox(const DatabaseContext& context) { CloseWindow(context.screen); }

// ---------------------------------------------------------------------------
// Failures

// A failed write of the new files: 107 when the disk is (nearly) full, else 104.
void FailWrite(const DatabaseContext& context, IoStatus status) {
  bool full = IsDiskFull(status) || DiskFreeOf(DatabaseDirectoryOf(context.db)) < kLowDiskSpace;
  context.error.SetIfClear(full ? kErrDiskFull : kErrCompress);
}

void FailCompress(const DatabaseContext& context) { context.error.SetIfClear(kErrCompress); }

// The number logged is the one in the new index, both from LogFixedLinks and from
// RestoreReferences. Only a check counts the repair, a normal compression just logs it.
void LogFixedReference(const DatabaseContext& context, int32_t record) {
  WriteLog(context.log, kLogAlways,
           "invalid reference in database fixed (" + std::to_string(record) + ")");
  if (context.db.check_mode == 1) ++context.db.check_tally.repaired;
}

// A damaged record that a check drops, by its number in the index.
void ReportDroppedRecord(const DatabaseContext& context, int32_t record, const char* why) {
  // Outside a check the record still disappears from the new index, but nothing is printed, logged
  // or counted.
  if (context.db.check_mode != 1) return;
  ++context.db.check_tally.dropped;
  const std::string line = "* record " + std::to_string(record) + " dropped (" + why + ")";
  context.out.PrintLine(line);
  WriteLog(context.log, kLogAlways, line);
}

// A record whose fields cannot be true: no date, a negative size or offset.
bool RecordSane(const PartRecord& r) {
  return r.date.month >= 1 && r.date.month <= 12 && r.date.day >= 1 && r.date.day <= 31 &&
         r.data_offset >= 0 && r.data_size >= 0;
}

// The sum is formed in 64 bits because two valid 32-bit fields can exceed that range: offset
// 2000000000 plus size 500000000 would overflow. A part that ends exactly at data_end is inside.
bool DataInside(const PartRecord& r, int64_t data_end) {
  return int64_t{r.data_offset} + int64_t{r.data_size} <= data_end;
}

// Follows every link once: a link that closes a loop is cut (the entry
// whose Next closes it loses the link). `next` is indexed by record number,
// 0 = no link; `fixed` marks the entries that lost their link.
void CutLoops(std::vector<int32_t>& next, std::vector<uint8_t>& fixed) {
  const size_t n = next.size();
  std::vector<uint8_t> state(n, 0);  // 0 unvisited, 1 on the current walk, 2 done
  std::vector<int32_t> walk;
  for (size_t start = 1; start < n; ++start) {
    if (state[start] != 0) continue;
    walk.clear();
    int32_t node = static_cast<int32_t>(start);
    while (node > 0 && static_cast<size_t>(node) < n && state[node] == 0) {
      state[node] = 1;
      walk.push_back(node);
      node = next[node];
    }
    // State 1 means the walk ran into itself. Arriving at a record in state 2 only joins a chain
    // already walked, which is no loop, so that link stays. A record linking to itself is caught
    // here too, as walk.back() is then that record.
    if (node > 0 && static_cast<size_t>(node) < n && state[node] == 1) {
      int32_t last = walk.back();
      next[last] = 0;
      fixed[last] = 1;
    }
    for (int32_t w : walk) state[w] = 2;
  }
}

// Deletes a temporary name and creates it anew, exclusively.
IoStatus CreateTemporary(File& file, const std::string& name) {
  // A leftover of the same name would make the exclusive creation fail, hence the deletion first.
  DeleteFile(name);
  return CreateExclusive(file, name, 0600);
}

// Removes the temporary pair after a failure: the data file first, so that a
// kill in between never leaves QORVSIFT.DA_ alone (which means "swap half done").
void DiscardTemporaries(const std::string& dir, File* index, File* data) {
  // Either pointer may be null, as CompressIndex has no new data file. Both names are deleted
  // regardless of which files were passed or open.
  if (data && data->IsOpen()) CloseFile(*data);
  if (index && index->IsOpen()) CloseFile(*index);
  DeleteFile(dir + kDataTempName);
  DeleteFile(dir + kIndexTempName);
}

// Marks the window as empty without writing it back. Its records carry the old numbering, so
// flushing them after a swap would overwrite records of the new index.
void ForgetWindow(Database& db) {
  db.cache_first = -1;
  db.cache_last = -1;
  db.cache_dirty = false;
}

// Writes the header of a new index: the old header (lifetime counters
// included) with the new counts, so that the new pair is consistent by itself.
IoStatus WriteNewHeader(File& file, const uint8_t* old_header, int32_t last_record,
                        int64_t data_end, int64_t live_bytes) {
  IndexHeader header = DecodeIndexHeader(old_header);
  header.last_record = last_record;
  // The header stores both sizes in signed 32-bit fields, so the values are limited to 0 ..
  // 2147483647 before the narrowing casts.
  header.data_end = static_cast<int32_t>(std::clamp<int64_t>(data_end, 0, kMaxDataEnd));
  header.live_bytes = static_cast<int32_t>(std::clamp<int64_t>(live_bytes, 0, kMaxDataEnd));
  uint8_t bytes[kRecordSize];
  EncodeIndexHeader(header, bytes);
  return WriteFileAt(file, 0, bytes, kRecordSize);
}

// The plan of a compression: which entries stay, their new numbers and their
// links in the new numbering.
struct CompressionPlan {
  std::vector<int32_t> new_number;  // old number -> new number, 0 = dropped
  std::vector<int32_t> new_next;    // new number -> Next in new numbers
  std::vector<uint8_t> fixed;       // new number -> link cleared
  int32_t kept = 0;
  int64_t kept_bytes = 0;
};

// First pass over the old index: decide which entries stay and map their links.
bool PlanCompression(const DatabaseContext& context, CompressionPlan& plan) {
  Database& db = context.db;
  const int32_t last = std::max<int32_t>(db.last_record, 0);
  RecordDate today = context.log.clock.Today();
  int deldays = context.log.settings.DELDAYS;
  plan.new_number.assign(static_cast<size_t>(last) + 1, 0);
  std::vector<int32_t> old_next(static_cast<size_t>(last) + 1, 0);
  PartRecord record;
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    if (!ReadPartRecord(context, i, record)) break;
    if (!EntryLive(record, today, deldays)) continue;
    // Has to come before DataInside, which tests only the upper end: offset -100 with size 50
    // gives -50 and would pass there.
    if (!RecordSane(record)) {
      ReportDroppedRecord(context, i, "invalid fields");
      continue;
    }
    // Data outside the data file, or more live data than a data file can hold.
    if (!DataInside(record, db.data_end) || plan.kept_bytes + record.data_size > kMaxDataEnd) {
      db.data_shortened = true;
      ReportDroppedRecord(context, i, "its data are not in the data file");
      continue;
    }
    // Survivors keep their order and are numbered without gaps, so the copy loops can write them
    // one after the other and the record lands at its planned number.
    plan.new_number[i] = ++plan.kept;
    plan.kept_bytes += record.data_size;
    old_next[i] = record.next;
  }
  if (!context.error.Ok()) return false;
  plan.new_next.assign(static_cast<size_t>(plan.kept) + 1, 0);
  plan.fixed.assign(static_cast<size_t>(plan.kept) + 1, 0);
  // Links are mapped in a second loop because a link may point forward to a record that had no new
  // number yet during the first one.
  for (int32_t i = 1; i <= last; ++i) {
    int32_t n = plan.new_number[i];
    if (n == 0 || old_next[i] == 0) continue;
    int32_t target = old_next[i];
    if (target > 0 && target <= last && plan.new_number[target] != 0) {
      plan.new_next[n] = plan.new_number[target];
    } else {
      plan.fixed[n] = 1;
    }
  }
  CutLoops(plan.new_next, plan.fixed);
  return true;
}

// The record as it goes into the new index.
void Renumber(PartRecord& record, int32_t old_number, int32_t new_number,
              const CompressionPlan& plan) {
  record.previous_number = old_number;
  record.next = plan.new_next[new_number];
  // Without its link the record can no longer claim a complete or closed chain, so only what the
  // part itself holds is kept: marks 0x31 (begin, file ready, successor) become 0x01.
  if (plan.fixed[new_number]) record.marks &= MarkBegin | MarkEnd;
}

void LogFixedLinks(const DatabaseContext& context, const CompressionPlan& plan) {
  for (size_t n = 1; n < plan.fixed.size(); ++n) {
    if (plan.fixed[n]) LogFixedReference(context, static_cast<int32_t>(n));
  }
}

// Puts the new index (and data file) in place of the old: index first, data
// second, each renamed over the old file in one step, then opens them again.
void SwapIn(const DatabaseContext& context, bool with_data) {
  Database& db = context.db;
  const std::string dir = DatabaseDirectoryOf(db);
  CloseFile(db.index_file);
  ForgetWindow(db);
  if (ReplaceFile(dir + kIndexTempName, db.index_path) != kIoOk) FailCompress(context);
  if (OpenFile(db.index_file, db.index_path, OpenUpdate) != kIoOk) FailCompress(context);
  if (!with_data) return;
  CloseFile(db.data_file);
  // If the index could not be replaced, the old data file must stay as well, since the old index
  // holds offsets into it. If only this rename fails, QORVSIFT.DA_ remains alone, the state
  // RecoverInterruptedCompression completes.
  if (context.error.Ok() && ReplaceFile(dir + kDataTempName, db.data_path) != kIoOk) {
    FailCompress(context);
  }
  if (OpenFile(db.data_file, db.data_path, OpenUpdate) != kIoOk) FailCompress(context);
}

}  // namespace

// ---------------------------------------------------------------------------

bool EntryExpired(const PartRecord& record, const RecordDate& today, int deldays) {
  // The limit itself counts as expired: with deldays 30 a record 29 days old stays and one 30 days
  // old goes.
  return DaysBetween(today, record.date) >= deldays;
}

bool EntryLive(const PartRecord& record, const RecordDate& today, int deldays) {
  return (record.marks & MarkDeleted) == 0 && !EntryExpired(record, today, deldays);
}

// A full compression is chosen once at least half of the data file is dead: with data_end 1000,
// live_bytes 500 gives kMaintainAll and 501 gives kMaintainIndex. A check compresses fully even if
// nothing changed, and the closing after a compression does nothing, which prevents an endless
// repetition.
int ChooseMaintenance(const DatabaseContext& context) {
  const Database& db = context.db;
  if (!context.error.Ok()) return kMaintainNone;
  if (db.check_mode == 1) return kMaintainAll;
  if (db.check_mode == 2) return kMaintainNone;
  if (db.index_changed) return db.data_end / 2 >= db.live_bytes ? kMaintainAll : kMaintainIndex;
  return kMaintainNone;
}

// Leaves the busy box open; FinishMaintenance closes it, so the two calls belong together.
void RunMaintenance(const DatabaseContext& context, int level) {
  const char* text = context.db.check_mode == 1 ? "checking database"
                     : level == kMaintainAll   ? "compressing database"
                                               : "compressing database index";
  OpenBusyBox(context, text);
  if (level == kMaintainAll) CompressDatabase(context);
  if (level == kMaintainIndex) CompressIndex(context);
}

void FinishMaintenance(const DatabaseContext& context, IndexHeader& header, int level) {
  CloseBusyBox(context);
  const Database& db = context.db;
  if (db.check_mode == 0 && db.reports.memory_use) db.reports.memory_use();
  // A normal close that compressed successfully is not the last, because RebuildAfterCompression
  // opens and closes the database again with check_mode 2, and that close reports. After an error
  // this reopening does not happen, so the report is due now.
  bool last_close = db.check_mode == 2 || level == kMaintainNone ||
                    (db.check_mode == 0 && !context.error.Ok());
  if (last_close && db.reports.last_close) db.reports.last_close(header);
}

// Must run after the close is finished, since OpenDatabase does nothing on an open database. The
// nested CloseDatabase sees check_mode 2, for which ChooseMaintenance returns kMaintainNone, so
// the recursion ends after one level.
void RebuildAfterCompression(const DatabaseContext& context, int level) {
  Database& db = context.db;
  if (db.check_mode != 0 || level == kMaintainNone || !context.error.Ok()) return;
  db.check_mode = 2;
  OpenDatabase(context);
  if (context.error.Ok()) RestoreReferences(context);
  CloseDatabase(context);
  db.check_mode = 0;
}

// Rewrites only the index. Data offsets and data_end stay as they are, so the bytes of dropped
// parts remain as gaps in the data file and only live_bytes shrinks.
void CompressIndex(const DatabaseContext& context) {
  Database& db = context.db;
  const std::string dir = DatabaseDirectoryOf(db);
  CompressionPlan plan;
  if (!PlanCompression(context, plan)) return;

  File index;
  IoStatus status = CreateTemporary(index, dir + kIndexTempName);
  if (status != kIoOk) {
    FailWrite(context, status);
    return;
  }
  // Borrows the data tail as the block buffer, which is possible only because no part data is
  // being appended or copied here.
  uint8_t* slots = db.data_tail.get();
  uint32_t fill = 0;
  if (OpenBuffered(context.files, index, ModeSequential, slots, fill) != kIoOk) {
    FailCompress(context);
    DiscardTemporaries(dir, &index, nullptr);
    return;
  }
  uint8_t old_header[kRecordSize];
  ReadRecord(context, 0, old_header);
  std::memcpy(slots, old_header, kRecordSize);
  // Slot 0 of the first block belongs to the header, so that block takes 63 records and later ones
  // 64. With 100 records kept, 63 go out in the first block and 37 remain, handed to CloseBuffered
  // as 18944 bytes. The old header copied into slot 0 is a placeholder until WriteNewHeader puts
  // the new counts over it.
  int k = 1;
  const int32_t last = std::max<int32_t>(db.last_record, 0);
  PartRecord record;
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    int32_t n = plan.new_number[i];
    if (n != 0 && ReadPartRecord(context, i, record)) {
      Renumber(record, i, n, plan);
      EncodePartRecord(record, slots + static_cast<size_t>(k) * kRecordSize);
      if (++k == kWindowRecords) {
        status = WriteBlock(context.files, index, slots);
        if (status != kIoOk) FailWrite(context, status);
        k = 0;
      }
    }
    UpdateBusyBar(context.screen, last, i);
  }
  status = CloseBuffered(context.files, index, slots, static_cast<uint32_t>(k) * kRecordSize);
  if (context.error.Ok() && status != kIoOk) FailWrite(context, status);
  if (context.error.Ok()) {
    status = WriteNewHeader(index, old_header, plan.kept, db.data_end, plan.kept_bytes);
    // The new index is synced before SwapIn renames it, so that the final name does not come to
    // stand for contents that are not yet on disk.
    if (status == kIoOk) status = SyncFile(index);
    if (status != kIoOk) FailWrite(context, status);
  }
  if (!context.error.Ok()) {
    DiscardTemporaries(dir, &index, nullptr);
    return;
  }
  CloseFile(index);
  LogFixedLinks(context, plan);
  db.last_record = plan.kept;
  db.live_bytes = plan.kept_bytes;
  SwapIn(context, false);
}

// Rewrites both files, placing the data of the kept parts one after the other without gaps.
// Afterwards data_end and live_bytes are therefore equal.
void CompressDatabase(const DatabaseContext& context) {
  Database& db = context.db;
  const std::string dir = DatabaseDirectoryOf(db);
  CompressionPlan plan;
  if (!PlanCompression(context, plan)) return;

  File index, data;
  // The index name is created first and the data name second, so an interruption between the two
  // does not leave a new QORVSIFT.DA_ by itself.
  IoStatus status = CreateTemporary(index, dir + kIndexTempName);
  if (status == kIoOk) {
    status = CreateTemporary(data, dir + kDataTempName);
    if (status != kIoOk) DiscardTemporaries(dir, &index, nullptr);
  }
  if (status != kIoOk) {
    FailWrite(context, status);
    return;
  }
  // The data tail collects part data in this method, so the index records need a block buffer of
  // their own.
  auto slots = std::make_unique<uint8_t[]>(kWindowBytes);
  uint8_t* tail = db.data_tail.get();
  uint32_t slot_fill = 0;
  db.data_tail_count = 0;
  bool index_registered =
      OpenBuffered(context.files, index, ModeSequential, slots.get(), slot_fill) == kIoOk;
  bool data_registered =
      index_registered &&
      OpenBuffered(context.files, data, ModeSequential, tail, db.data_tail_count) == kIoOk;
  if (!data_registered) {
    if (index_registered) CloseBuffered(context.files, index, slots.get(), 0);
    FailCompress(context);
    DiscardTemporaries(dir, &index, &data);
    return;
  }

  uint8_t old_header[kRecordSize];
  ReadRecord(context, 0, old_header);
  std::memcpy(slots.get(), old_header, kRecordSize);
  int k = 1;
  int64_t offset = 0;
  db.data_tail_count = 0;
  const int32_t last = std::max<int32_t>(db.last_record, 0);
  // At least 1, so that the bar does not get a total of zero when no live part has any data.
  const int64_t live_total = std::max<int64_t>(plan.kept_bytes, 1);
  PartRecord record;
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    int32_t n = plan.new_number[i];
    if (n == 0 || !ReadPartRecord(context, i, record)) continue;
    Renumber(record, i, n, plan);
    // The old position must be saved before data_offset is overwritten with the new one. The cast
    // of offset fits because PlanCompression keeps the total within kMaxDataEnd.
    int64_t source = record.data_offset;
    int64_t remaining = record.data_size;
    record.data_offset = static_cast<int32_t>(offset);
    offset += record.data_size;
    while (remaining > 0 && context.error.Ok()) {
      // Parts are packed across block borders. With 30000 bytes in the tail and a part of 5000,
      // the first turn reads 2768 bytes and writes the full block of 32768, and the second reads
      // the other 2232 to the start of the tail.
      size_t count = static_cast<size_t>(
          std::min<int64_t>(kWindowBytes - db.data_tail_count, remaining));
      if (ReadData(context, source, count, tail + db.data_tail_count) != kIoOk) break;
      source += static_cast<int64_t>(count);
      remaining -= static_cast<int64_t>(count);
      db.data_tail_count += static_cast<uint32_t>(count);
      if (db.data_tail_count == kWindowBytes) {
        status = WriteBlock(context.files, data, tail);
        if (status != kIoOk) FailWrite(context, status);
        db.data_tail_count = 0;
      }
    }
    EncodePartRecord(record, slots.get() + static_cast<size_t>(k) * kRecordSize);
    if (++k == kWindowRecords) {
      status = WriteBlock(context.files, index, slots.get());
      if (status != kIoOk) FailWrite(context, status);
      k = 0;
    }
    UpdateBusyBar(context.screen, live_total, offset);
  }
  // Both files are closed in the file table even after an error, before DiscardTemporaries closes
  // and deletes them. The status counts only if nothing failed earlier.
  status = CloseBuffered(context.files, index, slots.get(), static_cast<uint32_t>(k) * kRecordSize);
  if (context.error.Ok() && status != kIoOk) FailWrite(context, status);
  status = CloseBuffered(context.files, data, tail, db.data_tail_count);
  db.data_tail_count = 0;
  if (context.error.Ok() && status != kIoOk) FailWrite(context, status);
  if (context.error.Ok()) {
    status = WriteNewHeader(index, old_header, plan.kept, offset, offset);
    if (status == kIoOk) status = SyncFile(index);
    if (status == kIoOk) status = SyncFile(data);
    if (status != kIoOk) FailWrite(context, status);
  }
  if (!context.error.Ok()) {
    DiscardTemporaries(dir, &index, &data);
    return;
  }
  CloseFile(index);
  CloseFile(data);
  LogFixedLinks(context, plan);
  db.last_record = plan.kept;
  db.data_end = offset;
  db.live_bytes = offset;
  SwapIn(context, true);
}

// Collects all links in memory first, as loops show only across the whole index, then reads again
// and rewrites just the records whose link was cut. Links to 0 are valid ends; negative ones,
// those beyond last_record and those to the record itself are cut.
void RestoreReferences(const DatabaseContext& context) {
  Database& db = context.db;
  OpenBusyBox(context, "restoring references");
  const int32_t last = std::max<int32_t>(db.last_record, 0);
  std::vector<int32_t> next(static_cast<size_t>(last) + 1, 0);
  std::vector<uint8_t> fixed(static_cast<size_t>(last) + 1, 0);
  PartRecord record;
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    if (!ReadPartRecord(context, i, record)) break;
    if (record.next == 0) continue;
    if (record.next > 0 && record.next <= last && record.next != i) {
      next[i] = record.next;
    } else {
      fixed[i] = 1;
    }
  }
  CutLoops(next, fixed);
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    if (!fixed[i]) continue;
    if (!ReadPartRecord(context, i, record)) break;
    record.next = 0;
    record.marks &= MarkBegin | MarkEnd;
    WritePartRecord(context, i, record);
    LogFixedReference(context, i);
  }
  CloseBusyBox(context);
}

void CheckDatabase(const DatabaseContext& context) {
  Database& db = context.db;
  if (db.reports.checking) db.reports.checking();
  context.out.PrintLine("checking database");
  WriteLog(context.log, kLogAlways, "checking database");
  if (db.last_record < 0) db.last_record = 0;
  db.check_tally = CheckTally{};

  int64_t index_size = 0;
  FileSize(db.index_file, &index_size);
  int64_t records = index_size / static_cast<int64_t>(kRecordSize);
  // One record is the header, and the division ignores an incomplete record at the end: 5200 bytes
  // hold 10 whole records, so at most 9 parts.
  if (records > 0) --records;
  if (records < db.last_record) {
    context.out.PrintLine("* index file shortened");
    WriteLog(context.log, kLogAlways, "* index file shortened");
    db.last_record = static_cast<int32_t>(records);
  }
  db.check_tally.checked = db.last_record;
  int64_t data_size = 0;
  FileSize(db.data_file, &data_size);
  // Takes the real file size instead of the header's value, so that PlanCompression drops records
  // whose data lie behind the actual end of the file.
  db.data_end = std::min<int64_t>(data_size, kMaxDataEnd);

  // With mode 1 the close chooses kMaintainAll, which sends the records through PlanCompression.
  // The mode is set again before reopening, so that repairs by RestoreReferences still enter the
  // tally.
  db.check_mode = 1;
  CloseDatabase(context);
  db.check_mode = 1;
  OpenDatabase(context);
  if (context.error.Ok()) RestoreReferences(context);
  db.check_mode = 0;

  if (db.data_shortened) {
    db.data_shortened = false;
    context.out.PrintLine("* data file shortened");
    WriteLog(context.log, kLogAlways, "* data file shortened");
  }
  if (context.error.Ok()) {
    const CheckTally& t = db.check_tally;
    const std::string result = std::to_string(t.checked) + " records checked, " +
                               std::to_string(t.dropped) + " dropped, " +
                               std::to_string(t.repaired) + " repaired";
    context.out.PrintLine(result);
    WriteLog(context.log, kLogAlways, result);
  }
}

// Has to run before the pair is used, because after a half-done swap the new index holds offsets
// for the data file still under its temporary name. The path needs its trailing separator.
void RecoverInterruptedCompression(const std::string& database_path) {
  std::string index_temp = database_path + kIndexTempName;
  std::string data_temp = database_path + kDataTempName;
  bool index_left = PathExists(index_temp);
  bool data_left = PathExists(data_temp);
  if (data_left && !index_left) {
    // The new index is in place; its data file must follow it.
    ReplaceFile(data_temp, database_path + kDataFileName);
    return;
  }
  // The index name still exists or nothing is left, so the old pair is still in place and the
  // temporaries can go. Deleting the data file first means an interruption leaves only
  // QORVSIFT.ID_, which the next call removes.
  if (data_left) DeleteFile(data_temp);
  if (index_left) DeleteFile(index_temp);
}

}  // namespace qs
