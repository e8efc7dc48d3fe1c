// The part writer: the one way decoded part data enter QORVSIFT.DAT.
//
//   BeginDataAppend(db, files, error);               // start of the decoding stage
//   per part:
//     BeginPart(db, record, marks, coding_type);
//     repeat: uint32_t room;
//             uint8_t* at = PartSpace(db, room);      // decode at most `room` bytes at `at`
//             CommitBytes(db, files, error, n);       // the n bytes written at `at` belong to the part
//     EndPart(db, files, error, record, keep);        // stored, already stored, or dropped
//   EndDataAppend(db, files, error);                 // end of the decoding stage
//
// The bytes go into Database::data_tail behind the parts before; each full
// 32768-byte block is handed to the buffered file table. A dropped part is
// cut off again, so the data file never holds bytes of a part the index does
// not list in front of DataEnd.
//
// Failures: a block that cannot be written sets 107 (disk full) or 106 and
// drops the open part; a part that would move DataEnd past 2^31-1 sets 107
// and is dropped; cutting back sets 105. After a failed write the database
// goes back to its last durable state before it is closed (CloseDatabase).
#pragma once
#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "system/error_code.h"
#include "system/buffered_files.h"

namespace qs {

// Registers the data file (ModeSequential, data_tail as tail buffer) and cuts
// it to DataEnd. Failure: 105.
void BeginDataAppend(Database& db, BufferedFileTable& files, ErrorCode& error);
// Writes the tail and unregisters the data file; bytes a failed write gave up
// are noted for the close (Database::data_lost_from). Failure: 106 (107 disk
// full).
void EndDataAppend(Database& db, BufferedFileTable& files, ErrorCode& error);

// Starts a part: DataOffset = DataEnd, DataSize 0, Next 0, Marks = begin_marks,
// CodingType = coding_type. Without a registered data file every byte of the
// part is dropped.
void BeginPart(Database& db, PartRecord& record, uint8_t begin_marks, uint8_t coding_type);

// Room for the open part's next bytes: `room` bytes at the returned address
// (at least 4096 while no write failed). Valid until the next CommitBytes or
// EndPart.
inline uint8_t* PartSpace(Database& db, uint32_t& room) {
  room = static_cast<uint32_t>(kDataTailSize) - db.data_tail_count;
  return db.data_tail.get() + db.data_tail_count;
}

// Writes the first full block of the tail (part of CommitBytes).
void WritePartBlock(Database& db, BufferedFileTable& files, ErrorCode& error);

// The n bytes written at PartSpace belong to the open part (n at most the room
// given). Nothing happens when no part is open (it failed, or none began).
inline void CommitBytes(Database& db, BufferedFileTable& files, ErrorCode& error, uint32_t n) {
  if (!db.part_open) return;
  db.data_tail_count += n;
  db.part_size += n;
  if (db.data_tail_count >= kWindowBytes) WritePartBlock(db, files, error);
}

// Copies count bytes into the open part (PartSpace and CommitBytes in turn).
void AppendPartBytes(Database& db, BufferedFileTable& files, ErrorCode& error,
                     const uint8_t* bytes, size_t count);

// Bytes of the open part so far.
inline int64_t PartSize(const Database& db) { return db.part_open ? db.part_size : 0; }

enum class PartEnd : uint8_t {
  Stored,         // appended to the index; DataEnd and LiveBytes grew
  AlreadyStored,  // an identical live part is in the database: this one was cut off again
  Dropped,        // not kept (asked so, failed earlier, or an error is set)
};

// Ends the part; record.data_size becomes its final size. keep: unless an
// identical live part is stored already (same area, P-mark, part and split
// numbers, file name, size and bytes), DataEnd and LiveBytes grow and the
// record is appended. Otherwise the data file is cut back to DataEnd.
PartEnd EndPart(Database& db, BufferedFileTable& files, ErrorCode& error, PartRecord& record,
                bool keep);

}  // namespace qs
