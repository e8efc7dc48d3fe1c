// Record access through the 64-record index window, reading part data, and
// the protocol by which the decoding engine appends part data to QORVSIFT.DAT.
//
// Every operation reports failures through session.error (100 index read,
// 101 index write, 102 record outside the index, 105 data read/cut,
// 106 data write, 107 disk full) and returns the IoStatus of its file work.
#pragma once
#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "system/io_status.h"

namespace qs {

struct Session;

// Copies record n (0 .. LastRecord) into buffer, loading its window first.
// Outside the index: 102, buffer untouched.
void ReadRecord(Session& session, int32_t n, uint8_t* buffer512);
// Copies buffer into record n of the window and marks the window dirty.
void WriteRecord(Session& session, int32_t n, const uint8_t* buffer512);
// Decoded forms of the two above.
bool ReadPartRecord(Session& session, int32_t n, PartRecord& record);  // false: error set
void WritePartRecord(Session& session, int32_t n, const PartRecord& record);
// Adds the record as LastRecord + 1.
void AppendRecord(Session& session, const PartRecord& record);
// Writes a dirty window back to the index file.
void FlushCache(Session& session);
// Flushes, then loads the window that holds record n.
void LoadWindow(Session& session, int32_t n);
// Reads count bytes of part data at position directly from the data file.
// A failure or a short read sets 105.
IoStatus ReadData(Session& session, int64_t position, size_t count, uint8_t* buffer);

// --- Appending part data (the decoding engine) ---
//
//   BeginDataAppend(session);              // start of the decoding stage
//   for each part:
//     BeginPart(session, record, marks, coding_type);
//     AppendPartData(session, record, bytes, n);   // any number of times
//     EndPart(session, record, keep);      // keep: AppendRecord; drop: cut back
//   EndDataAppend(session);                // end of the decoding stage
//
// The part's bytes go into Database::data_tail; each full 32768-byte block is
// handed to the buffered file table. A part that would move DataEnd past
// 2^31-1 sets 107 before any of its bytes are written.

// Registers the data file (ModeSequential, data_tail as tail buffer) and cuts
// it to DataEnd. Failure: 105.
void BeginDataAppend(Session& session);
// Starts a part: DataOffset = DataEnd, DataSize 0, Next 0, Marks = begin_marks,
// CodingType = coding_type.
void BeginPart(Session& session, PartRecord& record, uint8_t begin_marks, uint8_t coding_type);
// Appends decoded bytes to the open part; full blocks are written.
// Failed block write: 107 (disk full) or 106; the open part is dropped and
// every earlier part's bytes stay in the tail.
void AppendPartData(Session& session, PartRecord& record, const uint8_t* bytes, size_t count);
// Ends the part: DataSize final. keep: DataEnd and LiveBytes grow and the
// record is appended. Otherwise the data file is cut back to DataEnd (105).
// After an error the part is always dropped.
void EndPart(Session& session, PartRecord& record, bool keep);
// Writes the tail and unregisters the data file. Failure: 106 (107 disk full).
void EndDataAppend(Session& session);

}  // namespace qs
