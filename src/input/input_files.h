// Input files: the input file list, the line reader over a window of the input
// file, the temporary copy of changed mail, and the description of the message
// being read that readers, scanner and shortening share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_tables.h"  // InputKind, ModifyMode
#include "console/progress_screen.h"
#include "system/dates.h"
#include "system/file_services.h"

#include "config/area_matching.h"

namespace qs {

struct Session;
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

// The description of the message being read.
struct MessageContext {
  uint8_t kind = KindText;          // InputKind of the current input file
  std::string subject;              // at most 80 characters
  std::string area;                 // at most 80; "NETMAIL: " + recipient for netmail
  std::string part_mark;            // at most 80; the key that ties the parts of a posting
  FidoAddress address{};            // destination of a Fido netmail, zero otherwise
  std::string recipient_name;       // at most 36 characters
  std::string source_directory;     // at most 68 characters (Fido netmail)
  uint8_t modify_mode = ModifyNo;   // ModifyMode for this message
  bool message_open = false;        // BeginMessage ran, EndMessage not yet
  bool message_decoded = false;     // at least one part of this message was stored
  bool message_modified = false;    // the copied message was changed
  int64_t message_start = 0;        // output position of the message header
  int64_t body_start = 0;           // output position of the body
  bool netmail_match = false;       // the message matched the netmail filter
  bool fido_netmail = false;        // a Fido netmail (its part record keeps kind and address)
};

// Per-file counters shown while a file is read.
struct FileCounters {
  uint32_t file_number = 0;
  std::string label;          // 8.3 name padded to 13, plus the kind label
  int64_t size = 0;
  int64_t bytes_read = 0;
  uint32_t messages = 0;
  uint32_t scanned = 0;
  uint32_t decoded = 0;
  int64_t data_bytes = 0;
};

// The temporary copy of the input file being written. Bytes before `base` are
// in the file, bytes from `base` on are in `buffer` (`fill` of them).
struct OutputCopy {
  bool active = false;   // the copy is being written
  bool failed = false;   // a write failed; the copy will be thrown away
  File file;
  std::string path;      // full name of the copy
  std::unique_ptr<char[]> buffer;  // kOutputCapacity bytes during the decoding stage
  int64_t base = 0;      // file position at which the buffer starts
  size_t fill = 0;       // bytes in the buffer
  int64_t Position() const { return base + static_cast<int64_t>(fill); }
};

// A fault injected by tests into the copy writer: the n-th block write
// (counting from 1) fails; 0 = none.
struct CopyFaults {
  uint32_t fail_block_write = 0;
  uint32_t block_writes = 0;
  bool fail_replace_file = false;
  bool fail_create_copy = false;
};

// The decoding progress box of the input stage and what it needs to fill it.
struct InputProgress {
  Screen* screen = nullptr;  // null: no box (tests that read files directly)
  const Clock* clock = nullptr;
  int64_t start_tenths = 0;  // StartTime of the run
  ProgressScreen box;
};

struct InputState {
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

  // The line just read (at most 255 bytes with its end; the end stripped)
  // and where it starts in the copy. `line_long`: the line was longer and
  // was copied without being kept.
  std::string line;
  bool line_long = false;
  int64_t line_position = 0;
  // The line was ended by the message's NUL or Ctrl-Z (Fido message text):
  // the last byte copied is the terminator, not part of the line.
  bool line_ends_message = false;
  // Output position behind the line just read: its line end included, a
  // message terminator that ended it left out.
  int64_t LineEnd() const { return out.Position() - (line_ends_message ? 1 : 0); }
  bool read_failed = false;       // a read of the input file failed
  // Where the body of the message being ended stops in the copy (the reader
  // sets it before EndMessage; -1 = at the start of the line just read). A
  // block that runs to the end of its message is replaced up to here.
  int64_t body_end = -1;
  bool cr_pending = false;        // a CR ended the window; a following LF belongs to it

  // What happened to the current file.
  bool file_changed = false;      // the copy differs from the input
  bool message_deleted = false;   // a message of the file was deleted

  OutputCopy out;
  MessageContext message;
  FileCounters file;
  CopyFaults faults;
  InputProgress progress;
};

// Stage CmdDecodeInput: reads every listed file.
void ProcessInputFiles(Session& session);
// The label of an input file in the progress box: its 8.3 name padded to 13
// characters, then the label of its kind. A UTF-8 name is never cut inside a
// character.
std::string ProgressFileLabel(const std::string& name, std::string_view kind_label);
// Refreshes the progress box from the counters, at most every 0.1 s.
void RefreshInputProgress(InputState& input, RunStatistics& stats);
// Reads one entry of the list (0-based).
void ProcessInputFile(Session& session, size_t index);
// ReadLine (line_reader.h) on the session's input and counters.
void ReadLine(Session& session, uint8_t mode);
}  // namespace qs
