// The input file loop: every listed file is read by the reader of its kind,
// and a copy in which messages were changed takes the place of the file.
#include "input/input_files.h"

#include <cstring>

#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "forward/forward_note.h"
#include "config/area_matching.h"
#include "console/console_output.h"
#include "input/fido_reader.h"
#include "input/input_context.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"

namespace qs {
namespace {

// Reads each listed file with the reader for its detected kind and, where messages may be changed,
// has a hidden copy built beside it. ProcessInputFiles sets up buffers, decoders and the database
// once, loops until the list ends or an error is set, and takes everything down again.
// ProcessInputFile resets the per-file fields of the shared InputState, runs the reader, closes
// the copy and then discards it or renames it over the input. The input is replaced or deleted
// only after the copy is complete and the database is synced.
constexpr int64_t kMaxInputSize = int64_t{1} << 31;  // 2 GiB: positions are 32-bit in records

void LogError(const InputContext& context, std::string_view text) {
  WriteLog(context.log, kLogErrors, text);
}

}  // namespace

void ReadLine(const InputContext& context, uint8_t mode) { ReadLine(context.input, context.stats, mode); }

// ---------------------------------------------------------------------------
// One input file.

namespace {

// Creates the hidden copy beside the input file. False when no name was
// free or the copy cannot be created.
bool CreateCopy(const InputContext& context, const InputEntry& entry, unsigned mode) {
  InputState& input = context.input;
  const bool long_names = context.settings.USELONGNAMES != kLongNamesNo &&
                          LongNamesAvailable(entry.directory);
  const size_t limit = long_names ? 80 : 8;
  std::string name = entry.name;
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // The limit of 4 includes the dot: .jpeg becomes .jpe, which together with the 8-character stem
  // gives an 8.3 name.
  if (!long_names && ext.size() > 4) ext.resize(4);
  for (uint32_t attempt = 0; attempt < 65536; ++attempt) {
    // Each try builds on the stem of the one before, so the search moves on through the variants;
    // the loop count bounds it.
    stem = NextNameVariant(stem, limit);
    std::string variant = stem + ext;
    if (variant == entry.name) continue;
    std::string plain = entry.directory + variant;
    std::string hidden = entry.directory + "." + variant;
    if (PathExists(plain) || PathExists(hidden)) continue;
    if (input.faults.fail_create_copy) return false;
    IoStatus st = CreateExclusive(input.out.file, hidden, 0600);
    // The name can be taken between the check above and the creation. The exclusive create notices
    // this, and the next variant is tried.
    if (st == kIoExists) continue;
    if (st != kIoOk) return false;
    // The copy may take the place of the input, so it gets the input's permission bits; the mask
    // drops the file type bits.
    SetPermissions(input.out.file, mode & 07777);
    input.out.path = hidden;
    return true;
  }
  return false;
}

void RunReader(const InputContext& context, uint8_t kind) {
  switch (kind) {
    case KindFidoPacket: ReadPacket(context); break;
    case KindFidoMessage: ReadFidoMessages(context, KindFidoMessage); break;
    case KindZConnect: ReadZConnect(context); break;
    default: ReadTextFile(context); break;
  }
}

// Writes the rest of the buffer, syncs and closes the copy. False on failure.
bool CloseCopy(InputState& input) {
  OutputCopy& out = input.out;
  // After a failure the remaining write and sync are skipped, but the file is closed in every
  // case. The rest of the buffer belongs at offset base, where the blocks already written end.
  if (!out.failed() && out.fill > 0) {
    if (IoStatus st = WriteFileAt(out.file, out.base, out.buffer.get(), out.fill); st != kIoOk) out.Fail(st);
  }
  if (!out.failed()) {
    if (IoStatus st = SyncFile(out.file); st != kIoOk) out.Fail(st);
  }
  if (IoStatus st = CloseFile(out.file); st != kIoOk) out.Fail(st);
  return !out.failed();
}

}  // namespace

void ProcessInputFile(const InputContext& context, size_t index) {
  InputState& input = context.input;
  const InputEntry entry = input.list[index];
  const std::string path = entry.directory + entry.name;

  // This must be asked of the path: opening follows the link, so the status of the open file
  // describes the target.
  const bool is_link = IsSymbolicLink(path);
  if (OpenFile(input.in, path, OpenRead) != kIoOk) {
    LogError(context, "access to " + path + " denied!");
    RefreshInputProgress(input, context.stats);
    return;
  }
  FileStatus st;
  if (!StatusOf(input.in, st) || !st.regular) {
    CloseFile(input.in);
    return;
  }
  // The largest size accepted is 2147483647 bytes.
  if (st.size >= kMaxInputSize) {
    LogError(context, path + " is 2 GiB or larger, skipped");
    CloseFile(input.in);
    return;
  }

  input.out.active = false;
  input.out.failure = kIoOk;
  input.current_directory = entry.directory;
  input.file = FileCounters{};
  input.file.file_number = static_cast<uint32_t>(index + 1);
  input.file.size = st.size;

  size_t got = 0;
  IoStatus rs = ReadFile(input.in, input.in_buffer.get(), kCopyBlockSize, &got);
  // Files of fewer than 5 bytes are passed over without a log line, as is a file whose first read
  // fails.
  if (rs != kIoOk || got < 5) {
    CloseFile(input.in);
    return;
  }
  input.in_fill = got;
  // A short block means the end of the file. A file of exactly kCopyBlockSize bytes is not yet
  // known to have ended; a later read has to find that out.
  input.in_eof = got != kCopyBlockSize;
  input.read_pos = 0;
  input.read_failed = false;
  input.cr_pending = false;
  input.file_changed = false;
  input.message_deleted = false;
  input.remaining = 0;
  input.counted_body = false;

  const uint8_t kind = DetectInputKind(input);
  input.message.kind = kind;
  input.file.label = ProgressFileLabel(entry.name, InputKindLabel(kind));
  // The reader starts at the first byte again, wherever the detection left the position.
  input.read_pos = 0;
  input.out.base = 0;
  input.out.fill = 0;
  input.state = ReadMore;

  context.stats.input_bytes_read += static_cast<int64_t>(got);
  input.file.bytes_read = static_cast<int64_t>(got);
  RefreshInputProgress(input, context.stats);

  input.message.modify_mode = ModifyModeFor(context.areas, kind, "");
  // Packets get a copy whatever the modify mode says, and stored messages also when the netmail
  // filter is active. Having a copy does not mean using it: file_changed decides that after the
  // reader has run.
  const bool wants_copy = input.message.modify_mode != ModifyNo || kind == KindFidoPacket ||
                          (kind == KindFidoMessage && NetmailFilterActive(context.netmail));
  // Renaming a copy over a link would replace the link with a regular file and leave its target
  // unchanged, so links are read without a copy.
  if (wants_copy && is_link) {
    LogError(context, path + " is a symbolic link: read, not changed");
  } else if (wants_copy) {
    if (!CreateCopy(context, entry, st.permissions)) {
      // Only the copy is given up here; the file is still read below, with out.active left false.
      LogError(context, "error creating temporary buffer file " + entry.directory + entry.name);
    } else {
      input.out.active = true;
      input.out.failure = kIoOk;
      input.out.base = 0;
      input.out.fill = 0;
    }
  }

  RunReader(context, kind);
  if (kind == KindZConnect) context.log.state.last_zconnect_file = path;

  bool copy_ok = false;
  if (input.out.active) {
    copy_ok = CloseCopy(input);
    // A copy that is incomplete because reading failed is reported as a read error below, not as a
    // write error.
    if (!copy_ok && !input.read_failed) LogError(context, "error writing to temporary buffer file");
  }
  if (input.read_failed) LogError(context, "error reading " + path);
  CloseFile(input.in);

  if (!input.out.active) return;
  input.out.active = false;
  const std::string copy_path = input.out.path;
  // An unchanged file is left alone rather than replaced by an identical copy, and an error set
  // during reading has the same effect.
  if (!copy_ok || !context.error.Ok() || !input.file_changed) {
    DeleteFile(copy_path);
    return;
  }
  // Every part this file held must be safe before the file changes.
  if (!SyncDatabase(context.db, context.files, context.error)) {
    LogError(context, "error writing to temporary buffer file");
    DeleteFile(copy_path);
    return;
  }
  // A stored message file holds a single message, so deleting the message means deleting the file.
  // A packet does not take this path.
  if (kind == KindFidoMessage && input.message_deleted) {
    DeleteFile(copy_path);
    DeleteFile(path);
    return;
  }
  IoStatus rn = input.faults.fail_replace_file ? kIoOther : ReplaceFile(copy_path, path);
  if (rn != kIoOk) {
    LogError(context, "error renaming temporary buffer file");
    // The input still has its old content here; only the copy is removed.
    DeleteFile(copy_path);
  }
}

void ProcessInputFiles(const InputContext& context) {
  InputState& input = context.input;
  // Returns before buffers, decoders or the progress screen are set up, so there is nothing to
  // release.
  if (input.list.empty()) {
    input.list_active = false;
    return;
  }
  if (input.unlisted > 0) {
    std::string text = std::to_string(input.unlisted) + " more files found, not processed (limit " +
                       std::to_string(kMaxListedFiles) + ")";
    context.out.PrintLine(text);
    LogError(context, text);
  }
  // One pair of buffers serves all files in turn; ProcessInputFile resets the positions in them.
  input.in_buffer.reset(new char[kInputBufferSize]);
  input.out.buffer.reset(new char[kOutputCapacity]);
  context.scanner.scan_mode = CodingType::None;
  AllocDecoders(context.scanner);
  if (NetmailFilterActive(context.netmail)) {
    // The callback holds references to the tables and to the current message, so each call sees
    // the netmail_match of the message being read then. On false the note is left as it was.
    context.scanner.forward_note = [&tables = context.netmail, &message = input.message](
                                       const PartRecord& part, std::string& note) {
      if (!ForwardPart(tables, message.netmail_match, part.data_size)) return false;
      note = BuildForwardNote(tables, part.address.Zone, CodingTypeName(part.coding_type), part.data_size);
      return true;
    };
  }
  BeginDataAppend(context.db, context.files, context.error);
  input.progress.screen = &context.screen;
  input.progress.clock = &context.clock;
  input.progress.start_tenths = context.start_time;
  ShowProgressScreen(context.screen, input.progress.box, context.clock.ClockTenths());
  for (size_t i = 0; i < input.list.size() && context.error.Ok(); ++i) {
    ProcessInputFile(context, i);
  }
  // Ends a message that is still open after the loop. It has to come before the lines below, while
  // the decoders, the buffers and the note callback still exist.
  EndMessage(context);
  // The callback refers to objects of this run and must not outlive them.
  context.scanner.forward_note = nullptr;
  FreeDecoders(context.scanner);
  input.in_buffer.reset();
  input.out.buffer.reset();
  EndDataAppend(context.db, context.files, context.error);
  CloseProgressScreen(context.screen, input.progress.box);
  input.progress.screen = nullptr;
  input.list.clear();
  input.list_active = false;
}

}  // namespace qs
