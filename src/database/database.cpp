// Part database: record layouts, opening (with the wait for another
// instance), creating the index, closing.
#include "database/database.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "logs/log_file.h"
#include "database/maintenance.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "system/error_code.h"
#include "system/file_services.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

// --- little-endian field helpers ---

void Put8(uint8_t* p, size_t off, uint8_t v) { p[off] = v; }
// Low byte first, whatever the byte order of the machine: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, size_t off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p, size_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
uint32_t Get32(const uint8_t* p, size_t off) {
  uint32_t v = 0;
  // Runs from the highest byte down, so each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[off + i];
  return v;
}
// Length byte plus max bytes; bytes behind the text are zero.
void PutString(uint8_t* p, size_t off, size_t max, const std::string& s) {
  // Text longer than max is cut. The field takes max + 1 bytes in all: "abc" with max 36 gives the
  // length 3, the three characters and 33 zeros. max must fit the length byte.
  const size_t n = std::min(s.size(), max);
  p[off] = static_cast<uint8_t>(n);
  std::memcpy(p + off + 1, s.data(), n);
  std::memset(p + off + 1 + n, 0, max - n);
}
std::string GetString(const uint8_t* p, size_t off, size_t max) {
  // The length byte comes from the file and may exceed the field. The minimum keeps the read
  // inside it: a length of 200 with max 80 yields 80 characters.
  const size_t n = std::min<size_t>(p[off], max);
  return std::string(reinterpret_cast<const char*>(p + off + 1), n);
}
void PutDate(uint8_t* p, size_t off, const RecordDate& d) {
  p[off] = d.day;
  p[off + 1] = d.month;
  Put16(p, off + 2, d.year);
}
RecordDate GetDate(const uint8_t* p, size_t off) {
  RecordDate d;
  d.day = p[off];
  d.month = p[off + 1];
  d.year = Get16(p, off + 2);
  return d;
}

// PartRecord field offsets.
enum : size_t {
  // These offsets are the file format, so moving one makes existing indexes unreadable. A text
  // field spans its length byte plus its maximum: the area starts at 81 and the next field at 162,
  // which leaves 80 characters.
  kOffSubject = 0,
  kOffArea = 81,
  kOffPartMark = 162,
  kOffSplitMark = 243,
  kOffFileName = 279,
  kOffNameFound = 360,
  kOffSplitNumber = 361,
  kOffSplitTotal = 363,
  kOffPartNumber = 365,
  kOffPartTotal = 367,
  kOffDate = 369,
  kOffCodingType = 373,
  kOffNext = 374,
  kOffMarks = 378,
  kOffDataOffset = 379,
  kOffDataSize = 383,
  kOffPreviousNumber = 387,
  kOffFileTime = 391,
  kOffForward = 395,
  kOffInputKind = 396,
  kOffAddress = 397,
  kOffRecipient = 406,
  kOffSourceDir = 443,
};
// With 512-byte records the directory text may hold 512 - 443 - 1 = 68 characters. A longer limit
// would run into the next record.
static_assert(kOffSourceDir + 1 + kSourceDirMax == kRecordSize, "record ends at byte 512");

// IndexHeader field offsets.
enum : size_t {
  // Bytes 0 to 9, in front of this field, belong to the magic.
  kOffLastRecord = 10,
  kOffDataEnd = 14,
  kOffLiveBytes = 18,
  kOffStatisticsSince = 22,
  kOffLifetime = 26,
};
// Works out at (70 - 26) / 4 = 11 counters of four bytes.
static_assert(kOffLifetime + 4 * kLifetimeCounters == 70, "counters end at byte 69");

// OpenDatabase appends the file names to this text without adding a separator; the default already
// ends in one.
std::string DatabaseDirectory(const DatabaseContext& context) {
  return context.log.settings.DATABASEPATH.empty() ? std::string("./")
                                                : context.log.settings.DATABASEPATH;
}

// --- directory lock ---

DirectoryLock LockDirectory(Database& db, const std::string& dir) {
  // A lock taken earlier is kept, so the wait loop can call this each round. FreeAndClose leaves
  // it held as well; UnlockDatabaseDirectory gives it up.
  if (db.dir_lock_fd >= 0) return DirectoryLock::Taken;
  const DirectoryLock result = LockDirectoryExclusive(dir, db.dir_lock_fd);
  if (result == DirectoryLock::Taken) db.locked_directory = dir;
  return result;
}

// --- waiting for another instance ---

struct WaitState {
  // Cleared once the message is out, which also tells OpenFiles that a spinner line may need
  // ending.
  bool show_message = true;
  int spinner = 0;
};

bool EscapePressed(const DatabaseContext& context) {
  // ReadKey runs only when a key is waiting, so this does not block. A key other than Esc is
  // consumed and dropped.
  return KeyPressed(context.screen) && ReadKey(context.screen) == 27;
}

// One round of waiting: the message on the first call, one spinner step, a pause of 250 ms and a
// look for Esc. Four rounds turn the spinner once, in about a second. The caller tries the files
// again afterwards.
void WaitForRelease(const DatabaseContext& context, WaitState& wait) {
  static constexpr char kSpinner[4] = {'\xC4', '\\', '\xB3', '/'};
  if (wait.show_message) {
    wait.show_message = false;
    if (!context.out.at_line_start) context.out.EndLine();  // e.g. the memory budget line
    context.out.PrintLine(
        "No access to database possible. Most probably QorvSift is currently running");
    context.out.PrintLine("in anohter task. Waiting for release of files, hit ESC to abort...");
  }
  if (context.out.redraw) {  // not in a log file or a pipe
    // The carriage return makes each frame overwrite the last. The array has no terminating zero,
    // so the length is passed along.
    const char frame[2] = {'\r', kSpinner[wait.spinner]};
    context.out.Print(std::string_view(frame, 2));
    context.out.Flush();
  }
  wait.spinner = (wait.spinner + 1) % 4;
  Delay(context.screen, 250);
  // The error code is what ends the loop in OpenFiles.
  if (EscapePressed(context)) context.error.Set(kErrStop);
}

// Opens or creates a file of the pair. Returns false when the file is held
// by another process (the caller waits); sets fail_code on other failures.
bool OpenOrCreate(const DatabaseContext& context, File& f, const std::string& path, uint8_t fail_code) {
  const FileOptions options = FileOptionsFrom(context.log.settings);
  IoStatus s = OpenFile(f, path, OpenUpdate, options);
  if (s == kIoLocked) return false;
  if (s == kIoFileNotFound) {  // create only what does not exist
    s = OpenFile(f, path, OpenCreate, options);
    // Another process may have created and locked the file between the two attempts, so the lock
    // is tested again.
    if (s == kIoLocked) return false;
  }
  if (s != kIoOk) context.error.SetIfClear(fail_code);
  // True means only that waiting is pointless, not that the file is open. The callers look at the
  // error code to tell the two apart.
  return true;
}

void OpenFiles(const DatabaseContext& context) {
  Database& db = context.db;
  const std::string dir = DatabaseDirectory(context);
  WaitState wait;
  for (;;) {
    bool opened = false;
    // Recovery runs only in the round that newly takes the directory lock. Before that, an
    // unfinished compression may belong to a running instance that is still working on it.
    const bool had_lock = db.dir_lock_fd >= 0;
    const DirectoryLock lock = LockDirectory(db, dir);
    if (lock == DirectoryLock::HeldElsewhere) {
      WaitForRelease(context, wait);
    } else {
      if (lock == DirectoryLock::Taken && !had_lock) RecoverInterruptedCompression(dir);
      // The data file is opened first and the index second. Any lock result other than
      // HeldElsewhere gets here, so the files' own locks still decide.
      if (!OpenOrCreate(context, db.data_file, db.data_path, kErrFileWrite)) {
        WaitForRelease(context, wait);
      } else if (context.error.Ok()) {
        if (!OpenOrCreate(context, db.index_file, db.index_path, kErrIndexWrite)) {
          WaitForRelease(context, wait);
        } else {
          opened = context.error.Ok();
        }
      }
      // Without the index the data file is let go again. Otherwise this process would keep half of
      // the pair while it waits, and the next round would open the file a second time.
      if (!opened && db.data_file.IsOpen()) CloseFile(db.data_file);
    }
    if (!context.error.Ok() || opened) break;
  }
  if (!wait.show_message && !context.out.at_line_start) context.out.EndLine();
}

int64_t IndexFileSize(Database& db) {
  int64_t size = 0;
  if (FileSize(db.index_file, &size) != kIoOk) return -1;
  return size;
}

bool IndexRegistered(const DatabaseContext& context) {
  // Database has a flag for a registered data file but none for the index, so the table is
  // searched for its descriptor. The answer decides whether the index has to be closed through the
  // table.
  for (const FileSlot& s : context.files.slots)
    if (s.in_use && s.file.fd == context.db.index_file.fd) return true;
  return false;
}

// Serves both a failed opening and a normal close. Registered files leave the buffered table
// first, and what is still open after that is closed directly. The error code and the directory
// lock are left alone, so the caller can still see why an opening failed.
void FreeAndClose(const DatabaseContext& context) {
  Database& db = context.db;
  if (db.data_registered) {
    CloseBuffered(context.files, db.data_file, db.data_tail.get(), 0);
    db.data_registered = false;
  }
  if (db.index_file.IsOpen() && IndexRegistered(context))
    CloseBuffered(context.files, db.index_file, nullptr, 0);
  if (db.index_file.IsOpen()) CloseFile(db.index_file);
  if (db.data_file.IsOpen()) CloseFile(db.data_file);
  db.cache_buffer.reset();
  db.data_tail.reset();
  db.data_tail_count = 0;
  // A first and last record of -1 mark the record window as empty.
  db.cache_first = db.cache_last = -1;
  db.cache_dirty = false;
  db.part_open = false;
  db.part_keys.clear();
  db.part_keys_built = false;
  db.last_record = -1;
  db.open = false;
}

}  // namespace

// --- record layouts ---

void EncodePartRecord(const PartRecord& r, uint8_t* p) {
  // Clearing the whole record first keeps old buffer contents out of the file.
  std::memset(p, 0, kRecordSize);
  PutString(p, kOffSubject, kSubjectMax, r.subject);
  PutString(p, kOffArea, kAreaMax, r.area);
  PutString(p, kOffPartMark, kPartMarkMax, r.part_mark);
  PutString(p, kOffSplitMark, kSplitMarkMax, r.split_mark);
  PutString(p, kOffFileName, kFileNameMax, r.file_name);
  Put8(p, kOffNameFound, r.name_found);
  Put16(p, kOffSplitNumber, r.split_number);
  Put16(p, kOffSplitTotal, r.split_total);
  Put16(p, kOffPartNumber, r.part_number);
  Put16(p, kOffPartTotal, r.part_total);
  PutDate(p, kOffDate, r.date);
  Put8(p, kOffCodingType, r.coding_type);
  // Signed values go through their unsigned bit pattern: -1 is stored as FF FF FF FF, and the cast
  // in DecodePartRecord turns it back into -1.
  Put32(p, kOffNext, static_cast<uint32_t>(r.next));
  Put8(p, kOffMarks, r.marks);
  Put32(p, kOffDataOffset, static_cast<uint32_t>(r.data_offset));
  Put32(p, kOffDataSize, static_cast<uint32_t>(r.data_size));
  Put32(p, kOffPreviousNumber, static_cast<uint32_t>(r.previous_number));
  Put32(p, kOffFileTime, r.file_time);
  Put8(p, kOffForward, r.forward);
  Put8(p, kOffInputKind, r.input_kind);
  Put16(p, kOffAddress, r.address.Zone);
  Put16(p, kOffAddress + 2, r.address.Net);
  Put16(p, kOffAddress + 4, r.address.Node);
  Put16(p, kOffAddress + 6, r.address.Point);
  // A byte of its own keeps an address with point 0 apart from one without a point. The address
  // thus takes nine bytes, 397 to 405.
  Put8(p, kOffAddress + 8, r.address.HasPoint ? 1 : 0);
  PutString(p, kOffRecipient, kRecipientMax, r.recipient_name);
  PutString(p, kOffSourceDir, kSourceDirMax, r.source_directory);
}

// Mirrors EncodePartRecord field by field, so a change to one needs the same change in the other.
// Text lengths are limited to their fields, but numbers are taken as stored and may be out of
// range in a damaged index.
PartRecord DecodePartRecord(const uint8_t* p) {
  PartRecord r;
  r.subject = GetString(p, kOffSubject, kSubjectMax);
  r.area = GetString(p, kOffArea, kAreaMax);
  r.part_mark = GetString(p, kOffPartMark, kPartMarkMax);
  r.split_mark = GetString(p, kOffSplitMark, kSplitMarkMax);
  r.file_name = GetString(p, kOffFileName, kFileNameMax);
  r.name_found = p[kOffNameFound];
  r.split_number = Get16(p, kOffSplitNumber);
  r.split_total = Get16(p, kOffSplitTotal);
  r.part_number = Get16(p, kOffPartNumber);
  r.part_total = Get16(p, kOffPartTotal);
  r.date = GetDate(p, kOffDate);
  r.coding_type = p[kOffCodingType];
  r.next = static_cast<int32_t>(Get32(p, kOffNext));
  r.marks = p[kOffMarks];
  r.data_offset = static_cast<int32_t>(Get32(p, kOffDataOffset));
  r.data_size = static_cast<int32_t>(Get32(p, kOffDataSize));
  r.previous_number = static_cast<int32_t>(Get32(p, kOffPreviousNumber));
  r.file_time = Get32(p, kOffFileTime);
  r.forward = p[kOffForward];
  r.input_kind = p[kOffInputKind];
  r.address.Zone = Get16(p, kOffAddress);
  r.address.Net = Get16(p, kOffAddress + 2);
  r.address.Node = Get16(p, kOffAddress + 4);
  r.address.Point = Get16(p, kOffAddress + 6);
  r.address.HasPoint = p[kOffAddress + 8] != 0;
  r.recipient_name = GetString(p, kOffRecipient, kRecipientMax);
  r.source_directory = GetString(p, kOffSourceDir, kSourceDirMax);
  return r;
}

bool IndexHeader::MagicOkay() const {
  return std::memcmp(magic.data(), kIndexMagic, kIndexMagicSize) == 0;
}

// Fields not set here keep the defaults of IndexHeader.
IndexHeader NewIndexHeader(const RecordDate& today) {
  IndexHeader h;
  std::memcpy(h.magic.data(), kIndexMagic, kIndexMagicSize);
  h.statistics_since = today;
  return h;
}

// The header fills one whole record, so it serves as record 0 and record n starts at byte n * 512.
void EncodeIndexHeader(const IndexHeader& h, uint8_t* p) {
  std::memset(p, 0, kRecordSize);
  std::memcpy(p, h.magic.data(), kIndexMagicSize);
  Put32(p, kOffLastRecord, static_cast<uint32_t>(h.last_record));
  Put32(p, kOffDataEnd, static_cast<uint32_t>(h.data_end));
  Put32(p, kOffLiveBytes, static_cast<uint32_t>(h.live_bytes));
  PutDate(p, kOffStatisticsSince, h.statistics_since);
  for (int i = 0; i < kLifetimeCounters; ++i)
    Put32(p, kOffLifetime + 4 * static_cast<size_t>(i), static_cast<uint32_t>(h.lifetime[i]));
}

IndexHeader DecodeIndexHeader(const uint8_t* p) {
  IndexHeader h;
  std::memcpy(h.magic.data(), p, kIndexMagicSize);
  h.last_record = static_cast<int32_t>(Get32(p, kOffLastRecord));
  h.data_end = static_cast<int32_t>(Get32(p, kOffDataEnd));
  h.live_bytes = static_cast<int32_t>(Get32(p, kOffLiveBytes));
  h.statistics_since = GetDate(p, kOffStatisticsSince);
  for (int i = 0; i < kLifetimeCounters; ++i)
    h.lifetime[i] = static_cast<int32_t>(Get32(p, kOffLifetime + 4 * static_cast<size_t>(i)));
  return h;
}

IoStatus ReadIndexHeader(Database& db, IndexHeader& header) {
  uint8_t bytes[kRecordSize];
  const IoStatus s = ReadFileAt(db.index_file, 0, bytes, kRecordSize);
  // After a failed read the caller's header keeps its former contents.
  if (s == kIoOk) header = DecodeIndexHeader(bytes);
  return s;
}

IoStatus WriteIndexHeader(Database& db, const IndexHeader& header) {
  uint8_t bytes[kRecordSize];
  EncodeIndexHeader(header, bytes);
  // Writes straight to the file, past the record window and the buffered table. A caller that has
  // either in use must flush it first, as WriteDownDatabase does.
  return WriteFileAt(db.index_file, 0, bytes, kRecordSize);
}

// --- opening and closing ---

void CreateIndex(const DatabaseContext& context) {
  Database& db = context.db;
  // Emptied in place: the file's lock stays held.
  if (!db.index_file.IsOpen() || TruncateFile(db.index_file, 0) != kIoOk) {
    context.error.SetIfClear(kErrIndexWrite);
    return;
  }
  // The window may still hold records of the old index. Dropping it keeps them from being written
  // into the emptied file.
  db.cache_first = db.cache_last = -1;
  db.cache_dirty = false;
  db.last_record = 0;
  // The header goes to the file at once: an index file never stays without it.
  IoStatus s = WriteIndexHeader(db, NewIndexHeader(context.log.clock.Today()));
  if (s == kIoOk) s = SyncFile(db.index_file);
  if (s != kIoOk) {
    NoteWriteFailure(db, context.error, s, kRecordSize, kErrIndexWrite);
    // An empty index would be taken for a new one; none at all is honest.
    DeleteFile(db.index_path);
  }
}

// Resets the state, locks and opens the pair, makes an index if there is none, reads the header,
// registers the index and runs the check if the sizes do not fit. Each stage is skipped once an
// error is set. A second call on an open database does nothing.
void OpenDatabase(const DatabaseContext& context) {
  Database& db = context.db;
  if (db.open) return;
  // Set before anything can fail, so the error path at the end runs FreeAndClose, which clears it
  // again.
  db.open = true;
  db.data_tail = std::make_unique<uint8_t[]>(kDataTailSize);
  db.data_tail_count = 0;
  db.cache_buffer = std::make_unique<uint8_t[]>(kWindowBytes);
  db.cache_first = db.cache_last = -1;
  db.last_record = -1;
  db.cache_dirty = false;
  db.index_changed = false;
  db.data_registered = false;
  db.part_open = false;
  db.part_size = 0;
  db.part_keys.clear();
  db.part_keys_built = false;
  // The largest values stand for "nothing lost"; GiveUpUnwrittenParts compares them with the real
  // ends.
  db.data_lost_from = INT64_MAX;
  db.index_lost_from = INT32_MAX;
  // A run without the memory step still gets the file table, without cache memory.
  if (context.files.cache_state == 0) SetUpFileTable(context.files, 0);
  const std::string dir = DatabaseDirectory(context);
  db.directory = dir;
  db.index_path = dir + kIndexFileName;
  db.data_path = dir + kDataFileName;

  OpenFiles(context);
  if (context.error.Ok()) {
    // A file just created has 0 bytes, and anything shorter than one record cannot hold a header.
    if (IndexFileSize(db) < static_cast<int64_t>(kRecordSize)) CreateIndex(context);
  }
  IndexHeader header;
  bool force_check = false;
  if (context.error.Ok()) {
    // For an existing index the last record is still -1 here; 0 covers the header, which is read
    // next as record 0.
    if (db.last_record < 0) db.last_record = 0;
    uint8_t bytes[kRecordSize];
    ReadRecord(context, 0, bytes);
    if (context.error.Ok()) {
      header = DecodeIndexHeader(bytes);
      // An index with another magic is emptied, and the same new header is set up in memory
      // instead of being read back.
      if (!header.MagicOkay()) {
        CreateIndex(context);
        header = NewIndexHeader(context.log.clock.Today());
      }
    }
  }
  if (context.error.Ok()) {
    // Values that cannot be right are not followed; the check repairs.
    db.last_record = header.last_record;
    db.data_end = header.data_end;
    db.live_bytes = header.live_bytes;
    if (db.last_record < 0) {
      db.last_record = 0;
      force_check = true;
    }
    if (db.data_end < 0) {
      db.data_end = 0;
      force_check = true;
    }
    // With DataEnd 1000, a stored 1500 becomes 1000 and -5 becomes 0. DataEnd must have been made
    // non-negative before this, since clamp needs ordered bounds.
    db.live_bytes = std::clamp<int64_t>(db.live_bytes, 0, db.data_end);
    // What the header lists at opening counts as written. GiveUpUnwrittenParts does not go below
    // these two marks.
    db.durable_last_record = db.last_record;
    db.durable_data_end = db.data_end;
    uint32_t unused = 0;
    if (OpenBuffered(context.files, db.index_file, ModeRandom, nullptr, unused) != kIoOk ||
        !IndexRegistered(context)) {
      context.error.Set(kErrIndexRead);  // replaces the table's 109
    }
  }
  if (context.error.Ok() && db.check_mode == 0) {
    int64_t data_size = 0;
    FileSize(db.data_file, &data_size);
    const int64_t index_size = IndexFileSize(db);
    // The header counts as a record too: with last record 3 the file needs 4 * 512 = 2048 bytes.
    const bool index_short =
        index_size != 0 && index_size < (static_cast<int64_t>(db.last_record) + 1) * 512;
    if (force_check || data_size < db.data_end || index_short) {
      CheckDatabase(context);
    }
  }
  if (!context.error.Ok() && db.open) FreeAndClose(context);
  if (context.error.Get() == kErrStop) {
    context.out.EndLine();
    context.out.ErrorLine("Bye!");
  }
}

namespace {

// After a failed write the index lists only parts whose bytes are in the
// data file: the parts appended since the last durable state whose data
// reach behind the first lost byte, or whose records lie behind the first
// index window that could not be written, are given up; DataEnd and
// LiveBytes shrink with them. The durable parts stay: their mail may already
// be shortened. True when parts were given up.
bool GiveUpUnwrittenParts(Database& db, BufferedFileTable& files, ErrorCode& error) {
  // Nothing was lost, or the losses lie behind the last record and DataEnd.
  if (db.index_lost_from > db.last_record && db.data_lost_from >= db.data_end) return false;
  // Nothing durable is given up: its bytes were written before.
  const int64_t limit = std::max(db.durable_data_end, db.data_lost_from);
  // With 10 durable records, 20 in all and the first lost one at 16, the last whole record is 15.
  const int32_t last_whole =
      std::max(db.durable_last_record, std::min(db.last_record, db.index_lost_from - 1));
  int32_t keep = last_whole;
  int64_t data_end = db.durable_data_end;
  // Walks back from the newest whole record to the first part whose data end at or before the
  // limit. Parts are appended, so the ones before it end earlier still and can stay.
  for (; keep > db.durable_last_record; --keep) {
    PartRecord r;
    if (!ReadPartRecord(db, files, error, keep, r)) {
      // A record that cannot be read says nothing about where its data end, so the durable state
      // is the one to fall back on.
      keep = db.durable_last_record;
      break;
    }
    const int64_t end = int64_t{r.data_offset} + r.data_size;
    if (end <= limit) {
      data_end = end;
      break;
    }
  }
  // Reached when no newer part fits, or when there was none to look at.
  if (keep <= db.durable_last_record) {
    keep = db.durable_last_record;
    data_end = db.durable_data_end;
  }
  if (keep >= db.last_record && data_end >= db.data_end) return false;
  const int64_t given_up = std::max<int64_t>(db.data_end - data_end, 0);
  db.last_record = std::min(db.last_record, keep);
  db.data_end = std::min(db.data_end, data_end);
  // The bytes cut off are taken out of the live count: with DataEnd going from 9000 to 8000, 6000
  // live bytes become 5000.
  db.live_bytes = std::clamp<int64_t>(db.live_bytes - given_up, 0, db.data_end);
  // The keys may name records that were just given up, so they have to be built anew.
  db.part_keys_built = false;
  if (db.cache_last > db.last_record) {
    // Records behind the new end are not written back.
    db.cache_dirty = false;
    db.cache_first = db.cache_last = -1;
  }
  return true;
}

// The old pair's header with the current counts, synced with both files: the
// pair stays a whole database while a compression writes the new one.
IoStatus WriteCurrentHeader(Database& db) {
  IndexHeader header;
  // The stored header is read first, so that its magic, statistics date and lifetime counters
  // survive; only the three counts are replaced.
  IoStatus s = ReadIndexHeader(db, header);
  if (s != kIoOk) return s;
  header.last_record = db.last_record;
  header.data_end = static_cast<int32_t>(db.data_end);
  header.live_bytes = static_cast<int32_t>(db.live_bytes);
  s = WriteIndexHeader(db, header);
  if (s == kIoOk) s = SyncFile(db.index_file);
  if (s == kIoOk) s = SyncFile(db.data_file);
  return s;
}

}  // namespace

// The order matters: end the data append, flush the window, close the index's buffers, give up
// lost parts, cut both files to size, then maintain and write the final header. Later steps rely
// on the counts the earlier ones settle.
void CloseDatabase(const DatabaseContext& context) {
  Database& db = context.db;
  if (!db.open) return;
  const std::string dir = DatabaseDirectory(context);

  // A decoding stage that ended early still writes the parts it stored.
  if (db.data_registered) EndDataAppend(db, context.files, context.error);

  // Comes after EndDataAppend, which may still add records to the window.
  FlushCache(context);
  if (IndexRegistered(context)) {
    int64_t lost_from = INT64_MAX;
    const IoStatus s = CloseBuffered(context.files, db.index_file, nullptr, 0, &lost_from);
    if (lost_from != INT64_MAX) {
      // Turns the first lost byte into a record number: byte 5120 lies in record 10. The smaller
      // number wins, as an earlier failure may already have been noted.
      db.index_lost_from = std::min<int64_t>(db.index_lost_from, lost_from / kRecordSize);
    }
    if (s != kIoOk) NoteWriteFailure(db, context.error, s, kWindowBytes, kErrIndexWrite);
  }
  // The bytes behind DataEnd belong to no entry.
  if (GiveUpUnwrittenParts(db, context.files, context.error)) {
    TruncateFile(db.data_file, db.data_end);
  }
  // Cuts off what lies behind the last record. With no parts left, 512 bytes remain for the
  // header.
  TruncateFile(db.index_file, (static_cast<int64_t>(db.last_record) + 1) * 512);

  int level = ChooseMaintenance(context);
  if (level != kMaintainNone) {
    const IoStatus s = WriteCurrentHeader(db);
    if (s != kIoOk) {
      NoteWriteFailure(db, context.error, s, kRecordSize, kErrCompress);
      // Without a current header on disk the old pair could not stand in for an unfinished new
      // one, so compression is dropped.
      level = kMaintainNone;
    }
  }
  RunMaintenance(context, level);

  IndexHeader header;
  IoStatus s = ReadIndexHeader(db, header);
  if (s != kIoOk) context.error.SetIfClear(kErrCompress);
  // The counts are taken from the database once more, because maintenance may have changed them.
  header.last_record = db.last_record;
  header.data_end = static_cast<int32_t>(db.data_end);
  header.live_bytes = static_cast<int32_t>(db.live_bytes);

  // Closes the busy box; the end-of-run report may update the lifetime
  // counters of the header.
  FinishMaintenance(context, header, level);

  // s still holds the result of reading the header. If that failed, nothing is written, as default
  // lifetime counters would replace the stored ones.
  if (s == kIoOk) {
    s = WriteIndexHeader(db, header);
    if (s == kIoOk) s = SyncFile(db.index_file);
    if (s == kIoOk) s = SyncFile(db.data_file);
    if (s != kIoOk) context.error.SetIfClear(kErrCompress);
  }
  // Closes the pair and resets the state before RebuildAfterCompression runs.
  FreeAndClose(context);
  RebuildAfterCompression(context, level);
}

// Writes a consistent state while the database stays open: first data bytes if syncing, then index
// records, then the header that counts them. A failure at any step returns false before the
// durable marks move.
bool WriteDownDatabase(Database& db, BufferedFileTable& files, ErrorCode& error,
                       bool sync_files) {
  if (!db.open) return false;
  // Bytes of a part still being appended may go along; they lie behind
  // DataEnd and belong to no entry.
  if (db.data_registered && sync_files &&
      SyncBuffered(files, db.data_file, db.data_tail.get(), db.data_tail_count) != kIoOk) {
    return false;
  }
  const uint8_t before = error.Get();
  FlushCache(db, files, error);
  // Comparing the code before and after the flush means that an error set earlier does not make
  // this step count as failed.
  if (error.Get() != before) return false;
  bool index_registered = false;
  for (const FileSlot& slot : files.slots)
    index_registered = index_registered || (slot.in_use && slot.file.fd == db.index_file.fd);
  // The index's own blocks reach the file in every case: the header written
  // next must not count records that are only in the cache.
  if (index_registered && SyncBuffered(files, db.index_file, nullptr, 0) != kIoOk) return false;
  IndexHeader header;
  if (ReadIndexHeader(db, header) != kIoOk) return false;
  header.last_record = db.last_record;
  header.data_end = static_cast<int32_t>(db.data_end);
  header.live_bytes = static_cast<int32_t>(db.live_bytes);
  if (WriteIndexHeader(db, header) != kIoOk) return false;
  // The window's copy of record 0 is written back with its records later;
  // it must not take the header back to older values.
  if (db.cache_first == 0) EncodeIndexHeader(header, db.cache_buffer.get());
  if (sync_files && (SyncFile(db.index_file) != kIoOk || SyncFile(db.data_file) != kIoOk))
    return false;
  // An unsynced call during an append leaves the marks alone, because part data may still sit in
  // the table's buffers. Moving them would stop GiveUpUnwrittenParts from dropping parts whose
  // bytes never reached the file.
  if (sync_files || !db.data_registered) {
    db.durable_last_record = db.last_record;
    db.durable_data_end = db.data_end;
  }
  return true;
}

bool SyncDatabase(Database& db, BufferedFileTable& files, ErrorCode& error) {
  return WriteDownDatabase(db, files, error, true);
}

bool SyncDatabase(const DatabaseContext& context) {
  return SyncDatabase(context.db, context.files, context.error);
}

void UnlockDatabaseDirectory(const DatabaseContext& context) {
  Database& db = context.db;
  // Does nothing without a lock, so it may be called after an opening that never got one.
  if (db.dir_lock_fd < 0) return;
  ReleaseDirectoryLock(db.dir_lock_fd);
  db.locked_directory.clear();
}

}  // namespace qs
