// The file creation stage: joins the data of a complete chain into one file,
// chooses its directory and name, resolves duplicates, and publishes the file
// only once it is complete.
//
// A new file is written under a hidden temporary name in its target directory,
// synced, and then given its final name by a link that never replaces a file
// that appeared meanwhile (an overwrite renames it over the old file). The
// chain's entries are marked deleted only after that, so a file that could not
// be written keeps its parts for the next run.
#include "output/file_creation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/creation_window.h"
#include "console/screen.h"
#include "database/coding_type.h"
#include "database/database.h"
#include "database/record_access.h"
#include "forward/sent_register.h"
#include "config/area_matching.h"
#include "logs/log_file.h"
#include "output/binhex.h"
#include "output/duplicates.h"
#include "output/file_types.h"
#include "output/output_names.h"
#include "output/output_context.h"
#include "system/code_page.h"

namespace qs {

namespace {

constexpr size_t kBlock = 32768;
constexpr size_t kCopyPiece = 1 << 20;  // bytes copied between two progress updates
constexpr int kRenameTries = 16384;
constexpr uint64_t kDiskFullMargin = 32768;  // less free room than this: "disk full"
constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

std::string RightAligned(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// --- The lines of the " File Creation " window ---

// Shows line k of the run's creation lines in the window, when one is open
// and the line is the one in use (a file's line is always the newest).
void DrawCreationLine(const OutputContext& s, size_t k) {
  CreationWindow* window = s.output.window;
  if (window == nullptr || k + 1 != s.output.creation_lines.size()) return;
  const CreationLine& line = s.output.creation_lines[k];
  ShowCreationLine(s.screen, *window, line.name, line.status);
}

// Working state of one file creation.
struct Creation {
  explicit Creation(const OutputContext& c) : context(c) {}

  const OutputContext& context;
  int32_t head_number = 0;
  PartRecord head;
  bool use_bad_path = false;
  std::vector<int32_t> chain;         // the chain's record numbers, head first
  std::vector<int64_t> chain_sizes;   // their DataSize
  std::string file_name;              // FileName of the head (a BinHex header may replace it)
  std::string output_path;            // target directory, ends with "/"
  std::string output_name;            // code page 437
  bool name_long = false;             // long-name flag of output_name
  std::string first_choice;
  std::string long_name;
  uint8_t dupe_mode = kDupeCompare;
  File file;
  std::string temp_path;
  bool output_open = false;
  int64_t bytes_written = 0;
  uint8_t outcome = kOutcomeRunning;
  IoStatus failure = kIoOk;           // why the file could not be created or written
  bool creation_failed = false;       // no file was made (as opposed to skipped or kept)
  bool zip_patched = false;
  bool old_overwritten = false;
  bool error_status_shown = false;    // a BinHex status that no later status replaces
  size_t line = 0;                    // index of the file's creation line

  // Reading the chain.
  size_t chain_index = 0;
  int64_t part_read = 0;
  bool chain_done = false;
  bool read_failed = false;

  void Show(std::string_view name, std::string_view status) {
    auto& lines = context.output.creation_lines;
    lines[line].name = std::string(name);
    lines[line].status = std::string(status);
    DrawCreationLine(context, line);
  }
  void ShowStatus(std::string_view status) {
    if (error_status_shown) return;
    Show(file_name.empty() ? std::string_view("[BINHEX]") : std::string_view(file_name), status);
  }

  std::string LogName(std::string_view name) const { return output_path + LogMailText(name); }
  void UpdateLogHead() {
    bool rename_level = (context.log.settings.LOGLEVEL & kLogRename) != 0;
    SetFileHead(context.log, LogName(rename_level ? file_name : output_name));
  }
  void LogDetail(uint16_t level, std::string_view text) { LogFileDetail(context.log, level, text); }

  std::string FinalPath() const { return output_path + FileSystemName(output_name); }
};

// The next piece of the chain's data (at most `maximum` bytes: where it lies
// in the data file and its size), with the chain moved past it; false when
// the entry's index record cannot be read.
struct ChainPiece {
  int64_t position = 0;
  size_t size = 0;
};
bool TakeChainPiece(Creation& c, size_t maximum, ChainPiece& piece) {
  PartRecord current;
  if (!ReadPartRecord(c.context, c.chain[c.chain_index], current)) return false;
  const int64_t left = current.data_size - c.part_read;
  piece.position = static_cast<int64_t>(current.data_offset) + c.part_read;
  piece.size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(maximum), left));
  c.part_read += static_cast<int64_t>(piece.size);
  if (c.part_read >= current.data_size) {
    c.part_read = 0;
    if (++c.chain_index >= c.chain.size()) c.chain_done = true;
  }
  return true;
}

// Reads up to `maximum` bytes of the chain's data; -1 after a read failure.
ptrdiff_t ReadChain(Creation& c, uint8_t* buffer, size_t maximum) {
  size_t count = 0;
  while (count < maximum && !c.chain_done && c.context.error.Ok()) {
    ChainPiece piece;
    if (!TakeChainPiece(c, maximum - count, piece)) {
      c.read_failed = true;
      return -1;
    }
    if (piece.size > 0) {
      ReadData(c.context, piece.position, piece.size, buffer + count);
      if (!c.context.error.Ok()) {
        c.read_failed = true;
        return -1;
      }
    }
    count += piece.size;
  }
  if (!c.context.error.Ok()) {
    c.read_failed = true;
    return -1;
  }
  return static_cast<ptrdiff_t>(count);
}

// Marks every entry of the chain deleted (once its file is done with).
void DeleteChainEntries(Creation& c, bool count_bytes) {
  for (int32_t n : c.chain) {
    PartRecord record;
    if (!ReadPartRecord(c.context, n, record)) return;
    if (record.marks & MarkDeleted) continue;
    record.marks |= MarkDeleted;
    WritePartRecord(c.context, n, record);
    c.context.db.live_bytes -= record.data_size;
    if (count_bytes) c.bytes_written += record.data_size;
  }
}

void ApplyDupeMode(Creation& c) {
  const OutputContext& s = c.context;
  switch (c.dupe_mode) {
    case kDupeSkip:
      c.ShowStatus("passed");
      c.LogDetail(kLogSkip, "* deleted, because filename is alread in use");
      if (c.head.marks & MarkFileReady) DeleteChainEntries(c, true);
      c.outcome = kOutcomeNotCreated;
      return;
    case kDupeKeep:
      c.ShowStatus("passed");
      c.LogDetail(kLogSkip, "* keeped in database, because filename is alread in use");
      c.outcome = kOutcomeNotCreated;
      return;
    case kDupeOverwrite:
      c.old_overwritten = true;
      return;
    default:
      break;
  }
  (void)s;
  for (int tries = 0; tries < kRenameTries; ++tries) {
    c.output_name = MakeVariant(c.dupe_mode, c.output_name, c.name_long);
    c.Show(c.output_name, "");
    if (!IsProgramFileName(c.output_name) && !PathExists(c.FinalPath())) {
      c.UpdateLogHead();
      return;
    }
  }
  c.output_name.clear();  // no free name: creation fails
  c.failure = kIoExists;
}

// A file that could not be created or written: the screen line, the log
// line and standard error name it with the system's reason, and the run will
// end with 107 (the extract disk is full) or 106.
void ReportFailure(Creation& c, std::string_view doing) {
  const OutputContext& s = c.context;
  std::string reason;
  if (c.failure != kIoOk) reason = ": " + std::string(IoStatusText(c.failure));
  WriteLog(s.log, kLogErrors, "error " + std::string(doing) + " " + c.LogName(c.output_name) + reason);
  if (s.output.stage_running) {
    s.out.ErrorPathLine("error " + std::string(doing) + " ", c.FinalPath(), reason);
  }
  if (c.failure == kIoOk) return;  // a broken chain or a read failure: reported elsewhere
  const bool full = IsDiskFull(c.failure) ||
                    DiskFreeOf(c.output_path.empty() ? "." : c.output_path) < kDiskFullMargin;
  const uint8_t code = full ? kErrDiskFull : kErrFileWrite;
  if (s.output.failure_code == 0 || code == kErrDiskFull) s.output.failure_code = code;
}

void ReportCreationFailure(Creation& c) {
  c.ShowStatus("error creating file");
  ReportFailure(c, "creating");
  c.outcome = kOutcomeNotCreated;
  c.creation_failed = true;
}

// Decides directory, name and duplicates for the first data, then creates the
// temporary file. `data` holds at least 8 bytes (zeros behind a short file).
void OpenOutput(Creation& c, uint8_t* data, size_t count) {
  const OutputContext& s = c.context;
  const Settings& settings = s.log.settings;
  if (settings.ZIPMAGIC95COMPATIBILITY && count >= 2 && data[0] == 'P' && data[1] == 'K') {
    c.zip_patched = true;
    data[0] = 0;
  }
  c.output_name = MakeOutputName(c.file_name);
  c.name_long = c.head.name_found != 0;
  if (settings.AUTOFILEEXTENSION) c.output_name = MakeOutputName(ApplyFileType(c.output_name, data));

  if (c.use_bad_path) {
    c.output_path = settings.EXTRACTBADPATH;
    c.dupe_mode = settings.DUPEHANDLING;
  } else {
    ExtractPathFor(s.log.settings, s.areas, c.head.area, c.output_name, c.output_path, c.dupe_mode);
  }
  if (!s.extract_override.empty()) c.output_path = s.extract_override;
  const bool forwarded = c.head.forward != 0;
  if (forwarded) {
    c.output_path = ForwardDirectory(s.netmail, c.head.input_kind, c.head.source_directory);
    c.dupe_mode = kDupeRenameExt;
  }
  if (!c.output_path.empty() && c.output_path.back() != '/') c.output_path += '/';

  bool long_names;
  if (s.output.long_names_available) {
    long_names = s.output.long_names_available(c.output_path);
  } else if (s.output.stage_running && s.output.long_names_directory == c.output_path) {
    long_names = s.output.long_names_answer;  // asked already in this stage
  } else {
    long_names = LongNamesAvailable(c.output_path.empty() ? "." : c.output_path);
    s.output.long_names_directory = c.output_path;
    s.output.long_names_answer = long_names;
  }
  c.long_name.clear();
  if (settings.USELONGNAMES == kLongNamesNo || !long_names || forwarded) {
    c.long_name = c.output_name;
    MakeShortName(c.output_name);
    c.output_name = MakeOutputName(c.output_name);
    c.name_long = false;
    if (settings.USELONGNAMES == kLongNamesNo) MakeShortName(c.file_name);
    if (EqualNoCase(c.output_name, c.long_name)) c.long_name.clear();
  }
  c.first_choice = c.output_name;
  c.UpdateLogHead();

  c.LogDetail(kLogFiledesc, "- \"" + LogMailText(c.head.subject) + "\"");
  c.LogDetail(kLogFiledesc, "- Area: " + LogMailText(c.head.area));

  if (PathExists(c.FinalPath())) {
    ApplyDupeMode(c);
    if (c.outcome == kOutcomeNotCreated) return;
    if (c.output_name.empty()) {
      c.output_name = c.first_choice;
      ReportCreationFailure(c);
      return;
    }
  }

  char temp_name[64];
  std::snprintf(temp_name, sizeof temp_name, ".qorvsift-%d-%d.tmp", static_cast<int>(ProcessId()),
                ++s.output.temp_serial);
  c.temp_path = c.output_path + temp_name;
  c.failure = CreateExclusive(c.file, c.temp_path, 0600);
  if (c.failure != kIoOk) {
    ReportCreationFailure(c);
    return;
  }
  c.output_open = true;
  if (c.old_overwritten) c.LogDetail(kLogOverwrite, "* old file has been overwritten");
}

// Hands n bytes of the file to the output (creating it at the first call).
void WriteOut(Creation& c, uint8_t* data, size_t n) {
  if (!c.output_open && c.outcome == kOutcomeRunning) {
    uint8_t signature[8] = {};
    std::memcpy(signature, data, std::min<size_t>(n, 8));
    OpenOutput(c, signature, n);
    if (c.zip_patched && n > 0) data[0] = 0;
  }
  if (c.outcome != kOutcomeRunning) return;
  if (n > 0) {
    IoStatus status = kIoOk;
    if (c.bytes_written + static_cast<int64_t>(n) > kMaxFileSize) status = kIoTooLarge;
    if (status == kIoOk && c.context.output.write_fault) status = c.context.output.write_fault(c.bytes_written, n);
    if (status == kIoOk) status = WriteFile(c.file, data, n);
    if (status != kIoOk) {
      c.outcome = kOutcomeWriteFailed;
      c.failure = status;
      return;
    }
  }
  if (c.context.error.Get() == kErrFileRead) c.outcome = kOutcomeWriteFailed;
  c.bytes_written += static_cast<int64_t>(n);
  c.ShowStatus(RightAligned(c.bytes_written, 7) + " bytes   ");
}

// Copies the rest of the chain from the data file to the output inside the
// kernel, one piece of at most kCopyPiece bytes at a time, with the checks
// of WriteOut.
void CopyChainDirect(Creation& c) {
  const OutputContext& s = c.context;
  while (c.outcome == kOutcomeRunning && !c.chain_done && s.error.Ok()) {
    ChainPiece piece;
    if (!TakeChainPiece(c, kCopyPiece, piece)) {
      c.read_failed = true;
      c.outcome = kOutcomeWriteFailed;
      return;
    }
    if (piece.size == 0) continue;
    IoStatus status = s.files.fault ? s.files.fault(FileOp::Read, s.db.data_file, piece.position, piece.size) : kIoOk;
    if (status != kIoOk) {
      s.error.SetIfClear(kErrFileRead);
      c.read_failed = true;
      c.outcome = kOutcomeWriteFailed;
      return;
    }
    if (c.bytes_written + static_cast<int64_t>(piece.size) > kMaxFileSize) status = kIoTooLarge;
    if (status == kIoOk && s.output.write_fault) status = s.output.write_fault(c.bytes_written, piece.size);
    if (status == kIoOk) status = CopyFileBytes(s.db.data_file, piece.position, c.file, piece.size);
    if (status != kIoOk) {
      c.outcome = kOutcomeWriteFailed;
      c.failure = status;
      return;
    }
    c.bytes_written += static_cast<int64_t>(piece.size);
    c.ShowStatus(RightAligned(c.bytes_written, 7) + " bytes   ");
  }
}

void CopyChain(Creation& c) {
  auto buffer = std::make_unique<uint8_t[]>(kBlock);
  std::memset(buffer.get(), 0, 8);
  bool first = true;
  do {
    // The first block goes through the buffer: it decides the file type and
    // may carry the patched first byte. The rest is copied by the kernel.
    if (!first && c.output_open) {
      CopyChainDirect(c);
      return;
    }
    first = false;
    ptrdiff_t got = ReadChain(c, buffer.get(), kBlock);
    if (got < 0) {
      c.outcome = kOutcomeWriteFailed;
      return;
    }
    WriteOut(c, buffer.get(), static_cast<size_t>(got));
  } while (c.outcome == kOutcomeRunning && !c.chain_done && c.context.error.Ok());
}

void RunBinHex(Creation& c) {
  BinHexCallbacks io;
  io.read = [&c](uint8_t* buffer, size_t maximum) { return ReadChain(c, buffer, maximum); };
  io.header_name = [&c](std::string_view name) {
    c.file_name = std::string(name);
    c.Show(c.file_name, "");
  };
  std::vector<uint8_t> copy;
  io.write = [&c, &copy](const uint8_t* data, size_t count, bool) {
    copy.assign(data, data + count);
    copy.resize(std::max<size_t>(count, 8), 0);
    WriteOut(c, copy.data(), count);
    return c.outcome == kOutcomeRunning;
  };
  uint8_t result = RunBinHexStage(io);
  if (result == kBinHexStopped) {
    if (c.read_failed) c.outcome = kOutcomeWriteFailed;
    return;
  }
  if (result == kBinHexOk) return;
  c.outcome = result;
  if (result == kBinHexCrc) {
    c.ShowStatus("CRC error");
    c.LogDetail(kLogErrors, "* CRC error");
  } else {
    c.ShowStatus("BINHEX error");
    c.LogDetail(kLogErrors, "* BINHEX error #" + std::to_string(result));
  }
  c.error_status_shown = true;
}

// Follows the chain from the head. A chain that leaves the index, loops,
// meets a deleted entry, or whose data lie beyond the data file is refused.
bool CollectChain(Creation& c) {
  const OutputContext& s = c.context;
  int32_t n = c.head_number;
  for (int32_t steps = 0; steps <= s.db.last_record; ++steps) {
    PartRecord record;
    if (n < 1 || n > s.db.last_record || !ReadPartRecord(s, n, record)) return false;
    if ((record.marks & MarkDeleted) || record.data_offset < 0 || record.data_size < 0 ||
        static_cast<int64_t>(record.data_offset) + record.data_size > s.db.data_end)
      return false;
    if (std::find(c.chain.begin(), c.chain.end(), n) != c.chain.end()) return false;
    c.chain.push_back(n);
    c.chain_sizes.push_back(record.data_size);
    if (record.next == 0 || (record.marks & MarkChainEnd)) return true;
    n = record.next;
  }
  return false;
}

void AppendRenameCommand(Creation& c) {
  if (c.context.log.settings.USELONGNAMES != kLongNamesForce || c.long_name.empty()) return;
  std::string long_name;
  for (char ch : c.long_name) {
    if (ch != '"') long_name.push_back(ch);
  }
  LineFile lf;
  if (OpenLineFile(lf, c.context.log.settings.DATABASEPATH + "QORVREN.CMD", OpenUpdate) != kIoOk) return;
  WriteLine(lf, "REN " + c.FinalPath() + " \"" + FileSystemName(long_name) + "\"");
  CloseLineFile(lf);
}

// Closes the temporary file: ZipMagic byte back, synced, closed, dated.
IoStatus FinishTemporary(Creation& c) {
  IoStatus status = kIoOk;
  if (c.zip_patched) {
    const uint8_t p = 'P';
    status = WriteFileAt(c.file, 0, &p, 1);
  }
  if (status == kIoOk) status = SetPermissions(c.file, NewFilePermissions());
  if (status == kIoOk) status = SyncFile(c.file);
  IoStatus closed = CloseFile(c.file);
  if (status == kIoOk) status = closed;
  if (status == kIoOk && c.head.file_time != 0) SetFileTime(c.temp_path, c.head.file_time);
  return status;
}

// The complete file goes to the register of forwarded files.
void RegisterForwardedFile(Creation& c) {
  const OutputContext& s = c.context;
  const IoStatus status = RegisterSentFile(s.log.settings.DATABASEPATH, c.bytes_written, FileSystemName(c.output_name),
                                           c.output_path, c.head, s.log.clock.Today());
  if (status == kIoTooLarge) {
    WriteLog(s.log, kLogErrors, "path too long to forward " + c.LogName(c.output_name));
  } else if (status != kIoOk) {
    WriteLog(s.log, kLogErrors, std::string("error writing ") + s.log.settings.DATABASEPATH + kRegisterFileName);
    s.error.SetIfClear(kErrFileWrite);
  }
}

void ReportWriteFailure(Creation& c) {
  if (!c.error_status_shown) c.ShowStatus("error writing file");
  c.error_status_shown = true;
  ReportFailure(c, "writing");
}

}  // namespace

uint8_t CreateFile(const OutputContext& context, int32_t head, bool use_bad_path) {
  Creation c(context);
  c.head_number = head;
  c.use_bad_path = use_bad_path;
  if (!ReadPartRecord(context, head, c.head)) return kOutcomeNotCreated;
  if (c.head.marks & MarkDeleted) return kOutcomeNotCreated;
  c.file_name = c.head.file_name;
  context.output.creation_lines.push_back({c.file_name, ""});
  c.line = context.output.creation_lines.size() - 1;
  if (context.output.window != nullptr) NextCreationLine(context.screen, *context.output.window);
  DrawCreationLine(context, c.line);
  BeginFileEvents(context.log, "");

  if (!CollectChain(c)) {
    c.outcome = kOutcomeWriteFailed;
    c.output_name = MakeOutputName(c.file_name);
    ReportWriteFailure(c);
    EndFileEvents(context.log);
    return c.outcome;
  }

  if (c.head.coding_type == CodingByte(CodingType::BinHex)) {
    RunBinHex(c);
  } else {
    CopyChain(c);
  }
  if (c.read_failed) c.outcome = kOutcomeWriteFailed;

  if (c.output_open && c.outcome == kOutcomeRunning) {
    const IoStatus finished = FinishTemporary(c);
    if (finished != kIoOk) {
      c.outcome = kOutcomeWriteFailed;
      c.failure = finished;
    }
  } else if (c.output_open) {
    FinishTemporary(c);
  }

  // The statistics count a file only when it exists under its final name:
  // written now, or there already (skipped, kept, or found identical).
  bool ready = (c.head.marks & MarkFileReady) != 0;

  if (c.outcome == kOutcomeNotCreated || !c.output_open) {
    // Skipped (its entries already deleted), kept, not created, or a BinHex
    // error before any output: the entries stay as they are.
    if (c.outcome == kOutcomeNotCreated && !c.creation_failed) {
      context.stats.complete_files += 1;
      context.stats.complete_bytes += c.bytes_written;
    }
    EndFileEvents(context.log);
    return c.outcome;
  }
  if (c.outcome == kOutcomeFormat || c.outcome == kOutcomeNoData || c.outcome == kOutcomeRepeat) {
    // A BinHex format error: the output so far is incomplete and never gets
    // a name; the entries stay.
    DeleteFile(c.temp_path);
    EndFileEvents(context.log);
    return c.outcome;
  }
  if (c.outcome == kOutcomeWriteFailed) {
    DeleteFile(c.temp_path);
    ReportWriteFailure(c);
    EndFileEvents(context.log);
    return c.outcome;
  }

  // Duplicate checks before the file gets its name.
  std::string temp_name = ExtractFileName(c.temp_path);
  bool duplicate = false;
  if (c.dupe_mode == kDupeCompareAll) {
    std::string found;
    if (FindIdenticalInDirectory(c.output_path, c.bytes_written, c.output_name, temp_name, c.temp_path, found)) {
      duplicate = true;
      c.ShowStatus("file already exists");
      c.LogDetail(kLogDelete, "* file already exists as " + found);
    }
  } else if (c.dupe_mode == kDupeCompare && c.output_name != c.file_name) {
    std::string candidate = c.first_choice;
    if (FindIdenticalByName(c.output_path, c.output_name, candidate, c.name_long, c.temp_path)) {
      duplicate = true;
      c.ShowStatus("file already exists");
      c.LogDetail(kLogDelete, "* file already exists");
    }
  }
  if (duplicate) {
    DeleteFile(c.temp_path);
    if (ready) DeleteChainEntries(c, false);
    context.stats.complete_files += 1;
    context.stats.complete_bytes += c.bytes_written;
    AppendRenameCommand(c);
    EndFileEvents(context.log);
    return c.outcome;
  }

  // Within the creation stage the directories are synced once at its end.
  const bool batch = context.output.stage_running;
  IoStatus published = c.old_overwritten ? ReplaceFile(c.temp_path, c.FinalPath())
                                         : PublishFile(c.temp_path, c.FinalPath(), !batch);
  if (batch && published == kIoOk &&
      std::find(context.output.unsynced_directories.begin(), context.output.unsynced_directories.end(),
                c.output_path) == context.output.unsynced_directories.end())
    context.output.unsynced_directories.push_back(c.output_path);
  if (published != kIoOk) {
    DeleteFile(c.temp_path);
    c.outcome = kOutcomeWriteFailed;
    c.failure = published;
    ReportWriteFailure(c);
    EndFileEvents(context.log);
    return c.outcome;
  }
  context.output.files_created += 1;
  context.stats.complete_files += 1;
  context.stats.complete_bytes += c.bytes_written;
  if (ready) DeleteChainEntries(c, false);
  if (c.head.forward) RegisterForwardedFile(c);

  const Settings& settings = context.log.settings;
  bool head_logged = context.log.state.file_head_logged;
  if (c.output_name != c.file_name) {
    c.ShowStatus("renamed to " + c.output_name);
    c.LogDetail(kLogRename, "* renamed to " + LogMailText(c.output_name));
    head_logged = context.log.state.file_head_logged;
    if (!head_logged && (settings.LOGLEVEL & kLogExtract)) WriteLog(context.log, kLogExtract, c.LogName(c.output_name));
  } else {
    if (!head_logged && (settings.LOGLEVEL & kLogExtract)) WriteLog(context.log, kLogExtract, c.LogName(c.output_name));
    c.ShowStatus(RightAligned(c.bytes_written, 7) + " bytes ok");
  }
  WriteDescriptions(c.output_path, c.output_name, settings.FILEDESC, settings.FILEDESCSTYLE, c.head.subject,
                    c.head.area);
  AppendRenameCommand(c);
  EndFileEvents(context.log);
  return c.outcome;
}

void CreateFiles(const OutputContext& context) {
  if (context.stats.messages_decoded <= 0 && !context.x_given) return;
  if (context.db.last_record <= 0) return;
  CreationWindow window;
  OpenCreationWindow(context.screen, window);
  OutputState& output = context.output;
  output.window = &window;
  output.stage_running = true;
  const int32_t last = context.db.last_record;
  for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
    PartRecord record;
    if (!ReadPartRecord(context, i, record)) break;
    if ((record.marks & MarkFileReady) && !(record.marks & MarkDeleted)) CreateFile(context, i, false);
    UpdateCreationBar(context.screen, window, last, i);
  }
  // The new names are made durable before the index that marks their
  // entries deleted is flushed.
  for (const std::string& directory : output.unsynced_directories) SyncDirectory(directory);
  output.unsynced_directories.clear();
  output.long_names_directory.clear();
  output.stage_running = false;
  CloseCreationWindow(context.screen, window);
  output.window = nullptr;
  // A file that could not be made ends the run with its code once every
  // other file had its chance.
  if (output.failure_code != 0) context.error.SetIfClear(output.failure_code);
  output.failure_code = 0;
}

}  // namespace qs
