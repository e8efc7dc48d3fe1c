// The input file loop: every listed file is read by the reader of its kind,
// and a copy in which messages were changed takes the place of the file.
#include "input/fido_reader.h"
#include "input/input_files.h"

#include <sys/stat.h>

#include <cstring>

#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "forward/forward_note.h"
#include "config/area_matching.h"
#include "input/fido_reader.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "run/session.h"

namespace qs {
namespace {

constexpr int64_t kMaxInputSize = int64_t{1} << 31;  // 2 GiB: positions are 32-bit in records

void LogError(Session& session, std::string_view text) {
  WriteLog(LoggerOf(session), kLogErrors, text);
}

}  // namespace

void ReadLine(Session& session, uint8_t mode) { ReadLine(session.input, session.stats, mode); }

// ---------------------------------------------------------------------------
// One input file.

namespace {

// Creates the hidden copy beside the input file. False when no name was
// free or the copy cannot be created.
bool CreateCopy(Session& session, const InputEntry& entry, unsigned mode) {
  InputState& input = session.input;
  const bool long_names = session.settings.USELONGNAMES != kLongNamesNo &&
                          LongNamesAvailable(entry.directory);
  const size_t limit = long_names ? 80 : 8;
  std::string name = entry.name;
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  if (!long_names && ext.size() > 4) ext.resize(4);
  for (uint32_t attempt = 0; attempt < 65536; ++attempt) {
    stem = NextNameVariant(stem, limit);
    std::string variant = stem + ext;
    if (variant == entry.name) continue;
    std::string plain = entry.directory + variant;
    std::string hidden = entry.directory + "." + variant;
    if (PathExists(plain) || PathExists(hidden)) continue;
    if (input.faults.fail_create_copy) return false;
    IoStatus st = CreateExclusive(input.out.file, hidden, 0600);
    if (st == kIoExists) continue;
    if (st != kIoOk) return false;
    ::fchmod(input.out.file.fd, mode & 07777);
    input.out.path = hidden;
    return true;
  }
  return false;
}

void RunReader(Session& session, uint8_t kind) {
  switch (kind) {
    case KindFidoPacket: ReadPacket(session); break;
    case KindFidoMessage: ReadFidoMessages(session, KindFidoMessage); break;
    case KindZConnect: ReadZConnect(session); break;
    default: ReadTextFile(session); break;
  }
}

// Writes the rest of the buffer, syncs and closes the copy. False on failure.
bool CloseCopy(InputState& input) {
  OutputCopy& out = input.out;
  if (!out.failed && out.fill > 0) {
    if (WriteFileAt(out.file, out.base, out.buffer.get(), out.fill) != kIoOk) out.failed = true;
  }
  if (!out.failed && SyncFile(out.file) != kIoOk) out.failed = true;
  if (CloseFile(out.file) != kIoOk) out.failed = true;
  return !out.failed;
}

}  // namespace

void ProcessInputFile(Session& session, size_t index) {
  InputState& input = session.input;
  const InputEntry entry = input.list[index];
  const std::string path = entry.directory + entry.name;

  struct stat link_st {};
  const bool is_link = ::lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  if (OpenFile(input.in, path, OpenRead) != kIoOk) {
    LogError(session, "access to " + path + " denied!");
    RefreshInputProgress(input, session.stats);
    return;
  }
  struct stat st {};
  if (::fstat(input.in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFile(input.in);
    return;
  }
  if (st.st_size >= kMaxInputSize) {
    LogError(session, path + " is 2 GiB or larger, skipped");
    CloseFile(input.in);
    return;
  }

  input.out.active = false;
  input.out.failed = false;
  input.current_directory = entry.directory;
  input.file = FileCounters{};
  input.file.file_number = static_cast<uint32_t>(index + 1);
  input.file.size = st.st_size;

  size_t got = 0;
  IoStatus rs = ReadFile(input.in, input.in_buffer.get(), kCopyBlockSize, &got);
  if (rs != kIoOk || got < 5) {
    CloseFile(input.in);
    return;
  }
  input.in_fill = got;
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
  input.read_pos = 0;
  input.out.base = 0;
  input.out.fill = 0;
  input.state = ReadMore;

  session.stats.input_bytes_read += static_cast<int64_t>(got);
  input.file.bytes_read = static_cast<int64_t>(got);
  RefreshInputProgress(input, session.stats);

  input.message.modify_mode = ModifyModeFor(session.areas, kind, "");
  const bool wants_copy = input.message.modify_mode != ModifyNo || kind == KindFidoPacket ||
                          (kind == KindFidoMessage && NetmailFilterActive(session.netmail));
  if (wants_copy && is_link) {
    LogError(session, path + " is a symbolic link: read, not changed");
  } else if (wants_copy) {
    if (!CreateCopy(session, entry, st.st_mode)) {
      LogError(session, "error creating temporary buffer file " + entry.directory + entry.name);
    } else {
      input.out.active = true;
      input.out.failed = false;
      input.out.base = 0;
      input.out.fill = 0;
    }
  }

  RunReader(session, kind);
  if (kind == KindZConnect) session.log.last_zconnect_file = path;

  bool copy_ok = false;
  if (input.out.active) {
    copy_ok = CloseCopy(input);
    if (!copy_ok && !input.read_failed) LogError(session, "error writing to temporary buffer file");
  }
  if (input.read_failed) LogError(session, "error reading " + path);
  CloseFile(input.in);

  if (!input.out.active) return;
  input.out.active = false;
  const std::string copy_path = input.out.path;
  if (!copy_ok || !session.error.Ok() || !input.file_changed) {
    DeleteFile(copy_path);
    return;
  }
  // Every part this file held must be safe before the file changes.
  if (!SyncDatabase(session)) {
    LogError(session, "error writing to temporary buffer file");
    DeleteFile(copy_path);
    return;
  }
  if (kind == KindFidoMessage && input.message_deleted) {
    DeleteFile(copy_path);
    DeleteFile(path);
    return;
  }
  IoStatus rn = input.faults.fail_replace_file ? kIoOther : ReplaceFile(copy_path, path);
  if (rn != kIoOk) {
    LogError(session, "error renaming temporary buffer file");
    DeleteFile(copy_path);
  }
}

void ProcessInputFiles(Session& session) {
  InputState& input = session.input;
  if (input.list.empty()) {
    input.list_active = false;
    return;
  }
  if (input.unlisted > 0) {
    std::string text = std::to_string(input.unlisted) + " more files found, not processed (limit " +
                       std::to_string(kMaxListedFiles) + ")";
    session.out.PrintLine(text);
    LogError(session, text);
  }
  input.in_buffer.reset(new char[kInputBufferSize]);
  input.out.buffer.reset(new char[kOutputCapacity]);
  session.scanner.scan_mode = CodingType::None;
  AllocDecoders(session.scanner);
  if (NetmailFilterActive(session.netmail)) {
    session.scanner.forward_note = [&tables = session.netmail, &message = input.message](
                                       const PartRecord& part, std::string& note) {
      if (!ForwardPart(tables, message.netmail_match, part.data_size)) return false;
      note = BuildForwardNote(tables, part.address.Zone, CodingTypeName(part.coding_type), part.data_size);
      return true;
    };
  }
  BeginDataAppend(session.db, session.files, session.error);
  input.progress.screen = &session.screen;
  input.progress.clock = &session.clock;
  input.progress.start_tenths = session.run.start_time;
  ShowProgressScreen(session.screen, input.progress.box, session.clock.ClockTenths());
  for (size_t i = 0; i < input.list.size() && session.error.Ok(); ++i) {
    ProcessInputFile(session, i);
  }
  EndMessage(session);
  session.scanner.forward_note = nullptr;
  FreeDecoders(session.scanner);
  input.in_buffer.reset();
  input.out.buffer.reset();
  EndDataAppend(session.db, session.files, session.error);
  CloseProgressScreen(session.screen, input.progress.box);
  input.progress.screen = nullptr;
  input.list.clear();
  input.list_active = false;
}

}  // namespace qs
