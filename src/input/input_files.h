// Input files: the input file list, the line reader over a window of the input
// file and the temporary copy of changed mail (the message being read, which
// readers, scanner and shortening share, is decode/scanned_mail.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_tables.h"  // InputKind, ModifyMode
#include "console/progress_screen.h"
#include "input/input_progress.h"
#include "decode/scanned_mail.h"
#include "system/dates.h"
#include "system/file_services.h"

#include "config/area_matching.h"

namespace qs {

struct InputContext;
struct RunStatistics;

// State of the reader: more input, end of the current (Fido) message, end of the file.
enum ReadState : uint8_t {
  ReadMore = 0,
  ReadMessageEnd = 1,
  ReadFileEnd = 2,
};

inline constexpr size_t kInputBufferSize = 36864;
inline constexpr size_t kOutputBufferSize = 36864;
inline constexpr size_t kCopyBlockSize = 32768;
// The output buffer has room behind its 36864 bytes for a replacement text
// that is longer than the lines it replaces.
inline constexpr size_t kOutputCapacity = kOutputBufferSize + 8192;
inline constexpr size_t kRefillPiece = 4096;
inline constexpr size_t kRefillThreshold = 260;
inline constexpr size_t kMaxLineLength = 255;
inline constexpr size_t kMaxListedFiles = 805;

// One entry of the input file list. Every entry carries its own directory,
// because several file arguments may name several directories.
struct InputEntry {
  std::string directory;  // ends with "/"
  std::string name;       // at most 80 characters, no directory
};

// A fault injected by tests into the copy writer: the n-th block write
// (counting from 1) fails; 0 = none.
struct CopyFaults {
  uint32_t fail_block_write = 0;
  uint32_t block_writes = 0;
  bool fail_replace_file = false;
  bool fail_create_copy = false;
};

// The input stage's state. Its ScannedMail part is what the scanner sees of
// the mail being read; it is the MailCopyEditor the shortening edits the copy
// through (ReplaceOutputRange and TruncateOutput of line_reader.h).
struct InputState : ScannedMail, MailCopyEditor {
  bool ReplaceRange(int64_t from, int64_t to, std::string_view text) override;
  bool CutBack(int64_t pos) override;

  // The input file list (filled by the file argument or by the pre-scan check).
  bool list_active = false;
  std::vector<InputEntry> list;   // at most kMaxListedFiles entries
  uint64_t unlisted = 0;          // matching files beyond the limit

  // Window of the current input file.
  File in;
  std::string current_directory;  // directory of the current input file
  std::unique_ptr<char[]> in_buffer;  // kInputBufferSize bytes during the decoding stage
  size_t read_pos = 0;
  size_t in_fill = 0;
  bool in_eof = false;
  uint8_t state = ReadMore;       // ReadState
  int64_t remaining = 0;          // remaining-byte counter of the reader (ZConnect body)
  // While set, ReadLine ends a line where `remaining` reaches 0, also in the
  // middle of a line: a ZConnect body ends where its LEN: says.
  bool counted_body = false;

  // The line just read (at most 255 bytes with its end; the end stripped;
  // where it starts in the copy is ScannedMail::line_position). `line_long`:
  // the line was longer and was copied without being kept.
  std::string line;
  bool line_long = false;
  bool read_failed = false;       // a read of the input file failed
  bool cr_pending = false;        // a CR ended the window; a following LF belongs to it

  CopyFaults faults;
  InputProgress progress;
};

// Stage CmdDecodeInput: reads every listed file.
void ProcessInputFiles(const InputContext& context);
// Reads one entry of the list (0-based).
void ProcessInputFile(const InputContext& context, size_t index);
// ReadLine (line_reader.h) on the context's input and counters.
void ReadLine(const InputContext& context, uint8_t mode);
}  // namespace qs
