// Record access through the 64-record index window and reading part data.
//
// Every operation reports failures through the error code (100 index read,
// 101 index write, 102 record outside the index, 105 data read,
// 107 disk full) and returns the IoStatus of its file work. Part data are
// written only through the part writer (part_writer.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/database.h"
#include "system/error_code.h"
#include "system/buffered_files.h"
#include "system/io_status.h"

namespace qs {

// Copies record n (0 .. LastRecord) into buffer, loading its window first.
// Outside the index: 102, buffer untouched.
void ReadRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                uint8_t* buffer512);
// Copies buffer into record n of the window and marks the window dirty.
void WriteRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                 const uint8_t* buffer512);
// Decoded forms of the two above.
bool ReadPartRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                    PartRecord& record);  // false: error set
void WritePartRecord(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n,
                     const PartRecord& record);
// Adds the record as LastRecord + 1.
void AppendRecord(Database& db, BufferedFileTable& files, ErrorCode& error,
                  const PartRecord& record);
// Writes a dirty window back to the index file.
void FlushCache(Database& db, BufferedFileTable& files, ErrorCode& error);
// Flushes, then loads the window that holds record n.
void LoadWindow(Database& db, BufferedFileTable& files, ErrorCode& error, int32_t n);
// Reads count bytes of part data at position directly from the data file
// (only while no part data wait in the data tail). A failure or a short read
// sets 105.
IoStatus ReadData(Database& db, BufferedFileTable& files, ErrorCode& error, int64_t position,
                  size_t count, uint8_t* buffer);

// The database directory ("./" when DATABASEPATH is empty).
std::string DatabaseDirectory(const Database& db);
// A failed write of a database file: 107 when the disk is full or has less
// room than the write needed, else `otherwise`.
void NoteWriteFailure(const Database& db, ErrorCode& error, IoStatus status, uint64_t needed,
                      uint8_t otherwise);

// The same operations through a database context.
void ReadRecord(const DatabaseContext& context, int32_t n, uint8_t* buffer512);
void WriteRecord(const DatabaseContext& context, int32_t n, const uint8_t* buffer512);
bool ReadPartRecord(const DatabaseContext& context, int32_t n, PartRecord& record);
void WritePartRecord(const DatabaseContext& context, int32_t n, const PartRecord& record);
void AppendRecord(const DatabaseContext& context, const PartRecord& record);
void FlushCache(const DatabaseContext& context);
void LoadWindow(const DatabaseContext& context, int32_t n);
IoStatus ReadData(const DatabaseContext& context, int64_t position, size_t count, uint8_t* buffer);

}  // namespace qs
