// Part database: the index file QORVSIFT.IDX (a header record and one
// 512-byte PartRecord per stored part) and the data file QORVSIFT.DAT (the
// decoded bytes of all parts, one after the other), their byte layouts, the
// database state, and opening, creating and closing the pair.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "console/console_output.h"
#include "console/screen.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"  // the lifetime counters
#include "system/dates.h"
#include "system/fido_address.h"
#include "system/file_services.h"

namespace qs {

struct BufferedFileTable;
class ErrorCode;

inline constexpr size_t kRecordSize = 512;
inline constexpr int32_t kWindowRecords = 64;               // records per index window
inline constexpr size_t kWindowBytes = 32768;               // kWindowRecords * kRecordSize
inline constexpr size_t kDataTailSize = 36864;              // one block + room for a line
inline constexpr int64_t kMaxDataEnd = 0x7FFFFFFF;          // DataEnd is a signed 32-bit field

inline constexpr char kIndexMagic[] = "QorvIdx120";         // 10 bytes, no length byte
inline constexpr size_t kIndexMagicSize = 10;
inline constexpr char kIndexFileName[] = "QORVSIFT.IDX";
inline constexpr char kDataFileName[] = "QORVSIFT.DAT";
inline constexpr char kIndexTempName[] = "QORVSIFT.ID_";
inline constexpr char kDataTempName[] = "QORVSIFT.DA_";

// A part, split or total number that is not known (shown as "-").
inline constexpr uint16_t kNoNumber = 0xFFFE;

// Marks bits of a PartRecord.
inline constexpr uint8_t MarkBegin = 0x01;      // part holds the beginning of the file
inline constexpr uint8_t MarkEnd = 0x02;        // part holds the end of the file
inline constexpr uint8_t MarkComplete = 0x04;   // set with MarkFileReady on a complete chain
inline constexpr uint8_t MarkChainEnd = 0x08;   // entry closes its chain
inline constexpr uint8_t MarkFileReady = 0x10;  // head of a complete chain
inline constexpr uint8_t MarkSuccessor = 0x20;  // another entry's Next points here
inline constexpr uint8_t MarkDeleted = 0x40;    // removed at the next compression

// One stored part (index records 1 .. LastRecord). Strings hold bytes; on disk
// each is a length byte plus its maximum number of bytes, longer strings are cut.
struct PartRecord {
  std::string subject;           // at most 80
  std::string area;              // at most 80
  std::string part_mark;         // "P-mark", at most 80
  std::string split_mark;        // "S-mark", at most 35
  std::string file_name;         // at most 80
  uint8_t name_found = 0;
  uint16_t split_number = kNoNumber;
  uint16_t split_total = kNoNumber;
  uint16_t part_number = kNoNumber;
  uint16_t part_total = kNoNumber;
  RecordDate date;
  uint8_t coding_type = 0;       // a CodingType (coding_type.h)
  int32_t next = 0;              // record number of the following part; 0 = none
  uint8_t marks = 0;
  int32_t data_offset = 0;
  int32_t data_size = 0;
  int32_t previous_number = 0;
  uint32_t file_time = 0;        // DOS packed date/time; 0 = none
  uint8_t forward = 0;
  uint8_t input_kind = 0;
  FidoAddress address;          // 9 bytes: zone, net, node, point, point flag
  std::string recipient_name;    // at most 36
  std::string source_directory;  // at most 68
};

// Maximum lengths of the string fields.
inline constexpr size_t kSubjectMax = 80, kAreaMax = 80, kPartMarkMax = 80,
                        kSplitMarkMax = 35, kFileNameMax = 80, kRecipientMax = 36,
                        kSourceDirMax = 68;

using RecordBytes = std::array<uint8_t, kRecordSize>;

// Field by field, little-endian. Encoding cuts strings to their maximum and
// zero-fills the bytes behind them; decoding never reads past a field's
// maximum whatever its length byte says.
void EncodePartRecord(const PartRecord& record, uint8_t* out512);
PartRecord DecodePartRecord(const uint8_t* in512);
inline RecordBytes EncodePartRecord(const PartRecord& record) {
  RecordBytes bytes{};
  EncodePartRecord(record, bytes.data());
  return bytes;
}

// Record 0 of the index file.
struct IndexHeader {
  std::array<uint8_t, kIndexMagicSize> magic{};  // "QorvIdx120"
  int32_t last_record = 0;      // offset 10
  int32_t data_end = 0;         // offset 14
  int32_t live_bytes = 0;       // offset 18
  RecordDate statistics_since;  // offset 22
  LifetimeCounts lifetime{};    // offsets 26 .. 69

  bool MagicOkay() const;
};

IndexHeader NewIndexHeader(const RecordDate& today);  // magic set, all else zero
void EncodeIndexHeader(const IndexHeader& header, uint8_t* out512);  // 70..511 zero
IndexHeader DecodeIndexHeader(const uint8_t* in512);

// What a check of the database (-V) found: records looked at, records
// dropped because they were damaged or their data were gone, links repaired.
struct CheckTally {
  int32_t checked = 0;
  int32_t dropped = 0;
  int32_t repaired = 0;
};

// What the run wants to report when the database closes (empty: nothing).
struct DatabaseReports {
  // After a close that did not only check or rebuild the database.
  std::function<void()> memory_use;
  // At the last close of the run (no compression follows, or the reopening
  // after one); may change the lifetime counters of the header written next.
  std::function<void(IndexHeader&)> last_close;
  // When a check of the database starts (the stage or a repair on opening).
  std::function<void()> checking;
};

// The part database of one process.
struct Database {
  DatabaseReports reports;       // set by the run
  bool open = false;             // DatabaseOpen
  uint8_t check_mode = 0;        // CheckMode: 0 normal, 1 check runs, 2 reopened after compression
  bool data_shortened = false;   // DataShortened
  CheckTally check_tally;        // counted while check_mode is 1
  int32_t last_record = -1;      // LastRecord; -1 while closed
  int64_t data_end = 0;          // DataEnd (at most kMaxDataEnd)
  int64_t live_bytes = 0;        // LiveBytes
  bool index_changed = false;    // IndexChanged

  std::string directory;         // DATABASEPATH, set by OpenDatabase
  std::string index_path;        // DATABASEPATH + QORVSIFT.IDX, set by OpenDatabase
  std::string data_path;         // DATABASEPATH + QORVSIFT.DAT
  File index_file;
  File data_file;

  // Index window: records cache_first .. cache_last, record n at (n - cache_first) * 512.
  std::unique_ptr<uint8_t[]> cache_buffer;  // kWindowBytes
  int32_t cache_first = -1;
  int32_t cache_last = -1;
  bool cache_dirty = false;

  // Partial last block of the data file plus the bytes being appended.
  // The maintenance and file creation may borrow it as a 32768-byte work buffer while no part
  // data is being appended.
  std::unique_ptr<uint8_t[]> data_tail;     // kDataTailSize
  uint32_t data_tail_count = 0;             // DataTailCount

  // Part writer state (between BeginDataAppend and EndDataAppend).
  bool data_registered = false;  // the data file is in the buffered file table
  bool part_open = false;        // a part is being appended
  int64_t part_size = 0;         // bytes of the open part so far
  // Record keys of the live parts (by PartKey), for the test that keeps an
  // identical part from being stored twice; read once per opening.
  std::unordered_multimap<uint64_t, int32_t> part_keys;
  bool part_keys_built = false;

  // What the files are known to hold: set at open and whenever the index and
  // its header were written down (SyncDatabase, the end of the decoding
  // stage). A failed write never takes the database back behind it.
  int32_t durable_last_record = 0;
  int64_t durable_data_end = 0;
  // Failed writes of this opening: the data file is whole only in front of
  // byte data_lost_from, the index only in front of record index_lost_from.
  int64_t data_lost_from = INT64_MAX;
  int32_t index_lost_from = INT32_MAX;

  // Directory lock, held from the first open to UnlockDatabaseDirectory.
  int dir_lock_fd = -1;
  std::string locked_directory;
};

// What opening, closing, checking and compressing the database use besides
// the database itself: the file table, the run's error code, the console for
// the waiting message and the busy box, and the log (whose settings give the
// database directory and DELDAYS, whose clock gives today's date).
struct DatabaseContext {
  Database& db;
  BufferedFileTable& files;
  ErrorCode& error;
  ConsoleOutput& out;
  Screen& screen;
  Logger log;
};

// Stage CmdOpenDatabase: locks the database directory, opens or creates both
// files (waiting while another instance holds them), reads the header and
// registers the index file with the buffered file table. Sets the error code
// on failure (101, 106, 100, 254 after ESC). Does nothing when already open.
void OpenDatabase(const DatabaseContext& context);

// Writes a fresh header (magic, today's date at offset 22, all else zero) to
// the emptied index file; 101 when the file cannot be emptied.
void CreateIndex(const DatabaseContext& context);

// Writes the index window back, cuts the index file after LastRecord, runs
// the maintenance decision, writes the header back and closes both files.
// Does nothing when the database is not open.
void CloseDatabase(const DatabaseContext& context);

// Makes every stored part durable: data blocks and tail written, the index
// window flushed, the header fields (LastRecord, DataEnd, LiveBytes) written,
// both files synced; what they hold then is the durable state. False on
// failure (a failed window write also sets the error). Called before a
// changed input file is replaced by its copy.
bool SyncDatabase(Database& db, BufferedFileTable& files, ErrorCode& error);
bool SyncDatabase(const DatabaseContext& context);
// The same without syncing (the data file's blocks and tail must be written
// already unless it is registered with the table and sync_files is set).
bool WriteDownDatabase(Database& db, BufferedFileTable& files, ErrorCode& error,
                       bool sync_files);


// Releases the database directory lock (end of the closing sequence; the
// process end releases it too).
void UnlockDatabaseDirectory(const DatabaseContext& context);

// Reads record 0 / writes it at position 0 directly (not through the window).
IoStatus ReadIndexHeader(Database& db, IndexHeader& header);
IoStatus WriteIndexHeader(Database& db, const IndexHeader& header);

}  // namespace qs
