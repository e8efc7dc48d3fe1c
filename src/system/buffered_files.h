// Buffered file table: up to 8 registered files read and written in whole
// 32768-byte blocks, with an optional pool of cache blocks.
//
// The caller opens the operating-system file, registers it with OpenBuffered,
// works on it only through the operations below, calls CloseBuffered and
// closes the file. A ModeSequential file is appended to: its logical content
// is the bytes before BlockEnd (in the file or in cached blocks) followed by
// the first tail_count bytes of the caller's tail buffer (at least 32768
// bytes). A ModeRandom file is read and written in whole blocks at any
// position and has no tail.
//
// Every operation except BlockEnd and CacheBlocksUsed returns an IoStatus that
// keeps the first failing file primitive of the operation (0 = success); the
// table's own faults (a full table, a broken block chain) set ErrorCode 109.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "system/file_services.h"
#include "system/io_status.h"

namespace qs {

class ErrorCode;

inline constexpr int64_t CacheBlockSize = 32768;
inline constexpr uint16_t kNoBlock = 0xFFFF;
inline constexpr int kFileSlots = 8;

enum BufferMode : uint8_t { ModeSequential = 0, ModeRandom = 1 };

inline int64_t RoundToBlock(int64_t pos) { return pos / CacheBlockSize * CacheBlockSize; }

struct FileSlot {
  bool in_use = false;
  File file;                       // a copy of the caller's file (same descriptor)
  uint8_t mode = ModeSequential;
  uint16_t first_block = kNoBlock;
  uint16_t block_count = 0;
  int64_t base_pos = 0;            // file position of the first cached block
  int64_t end_pos = 0;             // behind the last cached block = the block end
};

struct CacheBlock {
  bool in_use = false;
  bool dirty = false;
  bool loaded = false;
  uint16_t next = kNoBlock;
};

// Which file primitive a fault hook is asked about.
enum class FileOp : uint8_t { Read, Write, Truncate, Size };

struct BufferedFileTable {
  uint8_t cache_state = 0;            // CacheState: 0 not set up, 1 no cache memory, 2 cache
  uint16_t cache_block_total = 0;     // CacheBlockTotal
  uint16_t cache_blocks_used = 0;     // CacheBlocksUsed: highest block handed out + 1
  std::unique_ptr<uint8_t[]> cache_memory;     // cache_block_total * 32768
  std::unique_ptr<uint8_t[]> transfer_buffer;  // 32768
  std::vector<CacheBlock> blocks;
  std::array<FileSlot, kFileSlots> slots{};

  // Where 109 goes (the run points it at its error code).
  ErrorCode* error = nullptr;
  // Shows (true) and removes (false) the "flushing disk cache..." notice
  // while 8 or more blocks of one file are written back.
  std::function<void(bool)> flush_notice;
  // Test hook: asked before every file primitive; a non-zero result is taken
  // as that primitive's failure and the primitive is not performed.
  std::function<IoStatus(FileOp, const File&, int64_t pos, size_t count)> fault;
};

// Sets the table up with block_total cache blocks (0: no cache memory, state 1):
// 8 free slots, every block free, the transfer buffer. Nothing when already set up.
void SetUpFileTable(BufferedFileTable& table, uint16_t block_total);
// Frees cache memory, block table, slots and transfer buffer (state 0).
void ReleaseFileTable(BufferedFileTable& table);

IoStatus OpenBuffered(BufferedFileTable& table, File& file, BufferMode mode,
                      uint8_t* tail, uint32_t& tail_count);
// Appends the first 32768 bytes of buffer as the next whole block.
IoStatus WriteBlock(BufferedFileTable& table, File& file, const uint8_t* buffer);
// pos a multiple of 32768; buffer always 32768 bytes; len counts the bytes of
// a direct file transfer. A read that finds fewer than len bytes is a failure.
IoStatus ReadBlockAt(BufferedFileTable& table, File& file, int64_t pos, size_t len,
                     uint8_t* buffer);
IoStatus WriteBlockAt(BufferedFileTable& table, File& file, int64_t pos, size_t len,
                      const uint8_t* buffer);
// The position where the file's whole blocks end (a file not in the table:
// its size rounded down to a block).
int64_t BlockEnd(BufferedFileTable& table, const File& file);
// Cuts the logical file to pos bytes; tail and tail_count then hold the new
// partial last block.
IoStatus TruncateBuffered(BufferedFileTable& table, File& file, int64_t pos, uint8_t* tail,
                          uint32_t& tail_count);
// Replaces the logical bytes [from, to) by data_len (at most 32768) bytes of data.
IoStatus ReplaceRange(BufferedFileTable& table, File& file, int64_t from, int64_t to,
                      const uint8_t* data, size_t data_len, uint8_t* tail,
                      uint32_t& tail_count);
// Writes dirty blocks of the file back (they stay cached) and, for a
// ModeSequential file, the tail behind the block end; syncs the file.
IoStatus SyncBuffered(BufferedFileTable& table, File& file, const uint8_t* tail,
                      uint32_t tail_count);
// Writes everything back, writes the tail, cuts a ModeSequential file behind
// it, and frees the slot. lost_from (when given) receives the lowest file
// position whose bytes a failed write gave up (INT64_MAX when none): the
// file's content is whole only in front of it.
IoStatus CloseBuffered(BufferedFileTable& table, File& file, const uint8_t* tail,
                       uint32_t tail_count, int64_t* lost_from = nullptr);
uint16_t CacheBlocksUsed(const BufferedFileTable& table);

}  // namespace qs
