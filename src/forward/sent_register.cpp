// The sent-file register and the two send steps.
#include "forward/sent_register.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "forward/forward_note.h"
#include "forward/netmail_writer.h"
#include "system/file_services.h"

namespace qs {
namespace {

// SentFileRecord field offsets.
enum : size_t {
  kOffState = 0x000,
  // The address takes nine bytes: four words and the has-point byte. The text fields behind it
  // start with a length byte, so the name has 0x2F - 0x0A - 1 = 36 bytes for text and the path
  // 255. Moving an offset changes these limits and the layout of registers already on disk.
  kOffRecipient = 0x001,
  kOffName = 0x00A,
  kOffSource = 0x02F,
  kOffRegistered = 0x07A,
  kOffPath = 0x07E,
  kOffSize = 0x17E,
  kOffKind = 0x182,
};
static_assert(kOffKind + 1 == kRegisterRecordSize, "a register record is 387 bytes");
// An offset in the header record, not in an entry.
constexpr size_t kOffEntries = 10;

// Numbers are stored low byte first by shifting, so the register reads the same whatever the byte
// order of the machine.
void Put16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
uint32_t Get32(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
// Writes a length byte and then the text, cut to `max`. As the length has one byte, `max` must not
// exceed 255. Bytes behind a short text keep the zeros of the fresh record.
void PutString(uint8_t* p, size_t at, size_t max, std::string_view s) {
  const size_t n = std::min(s.size(), max);
  p[at] = static_cast<uint8_t>(n);
  std::memcpy(p + at + 1, s.data(), n);
}
std::string GetString(const uint8_t* p, size_t at, size_t max) {
  // The limit keeps a damaged length byte from reading on into the next field.
  const size_t n = std::min<size_t>(p[at], max);
  return std::string(reinterpret_cast<const char*>(p + at + 1), n);
}

// LineSafeText only drops bytes, so a shorter result means that a control byte was there.
bool HasControlByte(std::string_view text) { return LineSafeText(text).size() != text.size(); }

// A generator set in `forwarding` takes precedence, so the caller can determine the serials.
uint32_t RandomSerial(Forwarding& forwarding) {
  if (forwarding.random) return forwarding.random();
  std::random_device device;
  return device();
}

void Log(Forwarding& forwarding, const std::string& text) {
  if (forwarding.log) forwarding.log(text);
}

NetmailRecipient RecipientOf(const SentFileRecord& record) {
  return NetmailRecipient{record.Recipient, record.RecipientName};
}

// Shared by both send steps. The input kind selects the route, which gives format, attribute and
// directory. True means that the netmail has its final name; on false the callers leave the
// record's state alone, so the step can be tried again.
bool WriteRouteNetmail(Forwarding& forwarding, const SentFileRecord& record, uint8_t mode) {
  const SendRoute& route = RouteFor(forwarding.tables, record.InputKind);
  NetmailRequest request;
  request.mode = mode;
  request.file_size = record.FileSize;
  // An attach carries the bare file name unless ATTACHPATH is set. A notice gets the full path,
  // from which ExpandNoticeLine takes the name itself.
  request.file = mode == kNetmailAttach && !forwarding.tables.ATTACHPATH ? ExtractFileName(record.FilePath)
                                                                          : record.FilePath;
  request.attribute = mode == kNetmailAttach ? route.AttachAttribute : route.NoticeAttribute;
  request.recipient = RecipientOf(record);
  request.format = route.Format;
  request.directory = RouteDirectory(route, record.SourceDirectory);
  const NetmailResult result =
      WriteNetmail(forwarding.tables, request, forwarding.clock(), RandomSerial(forwarding));
  switch (result) {
    case NetmailResult::kWritten:
      return true;
    case NetmailResult::kNoRoom:
      Log(forwarding, "file attach does not fit the subject: " + LineSafeText(request.file));
      return false;
    case NetmailResult::kNameTaken:
    case NetmailResult::kIoError:
      Log(forwarding, "error writing netmail into " + request.directory);
      return false;
  }
  return false;
}

// Reads an entry count that the file can hold: a negative or overlong count
// is cut to the records present.
int32_t EntriesIn(const uint8_t* header, int64_t file_size) {
  // The header takes up one record. A file of 1161 bytes has (1161 - 387) / 387 = 2 entries, so a
  // stored count of 5 becomes 2 while a count of 1 stays. The division ignores an incomplete last
  // record.
  const int64_t present = file_size > static_cast<int64_t>(kRegisterRecordSize)
                              ? (file_size - static_cast<int64_t>(kRegisterRecordSize)) /
                                    static_cast<int64_t>(kRegisterRecordSize)
                              : 0;
  const auto n = static_cast<int32_t>(Get32(header, kOffEntries));
  if (n < 0 || n > present) return static_cast<int32_t>(std::min<int64_t>(present, INT32_MAX));
  return n;
}

bool MagicOkay(const uint8_t* header) {
  return std::memcmp(header, kRegisterMagic, kRegisterMagicSize) == 0;
}

// The first error code stays; a later one does not replace it.
void SetIfClear(std::atomic<uint8_t>& error, uint8_t code) {
  uint8_t expected = 0;
  error.compare_exchange_strong(expected, code);
}

// Entry 0 starts at byte 387, behind the header, and entry 2 at 1161.
int64_t RecordOffset(int64_t index) { return (index + 1) * static_cast<int64_t>(kRegisterRecordSize); }

}  // namespace

// Fields go to fixed byte positions instead of copying the struct, so padding and member order do
// not matter. It must stay the mirror of DecodeSentFileRecord.
RegisterBytes EncodeSentFileRecord(const SentFileRecord& r) {
  RegisterBytes bytes{};
  uint8_t* p = bytes.data();
  p[kOffState] = r.State;
  Put16(p, kOffRecipient, r.Recipient.Zone);
  Put16(p, kOffRecipient + 2, r.Recipient.Net);
  Put16(p, kOffRecipient + 4, r.Recipient.Node);
  Put16(p, kOffRecipient + 6, r.Recipient.Point);
  // A byte of its own keeps point 0 and no point apart when the record is read back.
  p[kOffRecipient + 8] = r.Recipient.HasPoint ? 1 : 0;
  PutString(p, kOffName, kSentNameMax, r.RecipientName);
  PutString(p, kOffSource, kSentSourceMax, r.SourceDirectory);
  p[kOffRegistered] = r.Registered.day;
  p[kOffRegistered + 1] = r.Registered.month;
  Put16(p, kOffRegistered + 2, r.Registered.year);
  PutString(p, kOffPath, kSentPathMax, r.FilePath);
  Put32(p, kOffSize, static_cast<uint32_t>(r.FileSize));
  p[kOffKind] = r.InputKind;
  return bytes;
}

// `p` must point at a whole record. The values are taken as they are; SentFileRecordValid has to
// judge them before use.
SentFileRecord DecodeSentFileRecord(const uint8_t* p) {
  SentFileRecord r;
  r.State = p[kOffState];
  r.Recipient.Zone = Get16(p, kOffRecipient);
  r.Recipient.Net = Get16(p, kOffRecipient + 2);
  r.Recipient.Node = Get16(p, kOffRecipient + 4);
  r.Recipient.Point = Get16(p, kOffRecipient + 6);
  r.Recipient.HasPoint = p[kOffRecipient + 8] != 0;
  r.RecipientName = GetString(p, kOffName, kSentNameMax);
  r.SourceDirectory = GetString(p, kOffSource, kSentSourceMax);
  r.Registered = RecordDate{p[kOffRegistered], p[kOffRegistered + 1], Get16(p, kOffRegistered + 2)};
  r.FilePath = GetString(p, kOffPath, kSentPathMax);
  // Read as signed, so FF FF FF FF becomes -1, which SentFileRecordValid refuses.
  r.FileSize = static_cast<int32_t>(Get32(p, kOffSize));
  r.InputKind = p[kOffKind];
  return r;
}

// Refuses unknown states, negative sizes, paths that are not absolute, and control bytes in the
// path or source directory. The recipient's name is not tested here, since ComposeNetmail and
// ExpandNoticeLine strip it themselves.
bool SentFileRecordValid(const SentFileRecord& r) {
  if (r.State != kSentFinished && r.State != kSentWaiting && r.State != kSentFileSent &&
      r.State != kSentNoticeSent) {
    return false;
  }
  if (r.FileSize < 0 || r.FilePath.empty() || r.FilePath.front() != '/') return false;
  return !HasControlByte(r.FilePath) && !HasControlByte(r.SourceDirectory);
}

// The header is as large as an entry, which lets RecordOffset work by plain multiplication.
RegisterBytes EncodeRegisterHeader(int32_t entries) {
  RegisterBytes bytes{};
  std::memcpy(bytes.data(), kRegisterMagic, kRegisterMagicSize);
  Put32(bytes.data(), kOffEntries, static_cast<uint32_t>(entries));
  return bytes;
}

// Kinds other than kNetmailFromMessage all get the packet route.
const SendRoute& RouteFor(const NetmailTables& tables, uint8_t input_kind) {
  return input_kind == kNetmailFromMessage ? tables.SENDMSG : tables.SENDPKT;
}

std::string RouteDirectory(const SendRoute& route, std::string_view source_directory) {
  return AddBackslash(route.Directory.empty() ? source_directory : std::string_view(route.Directory));
}

// For a route that is not Binkley this is the directory into which WriteRouteNetmail puts the
// attach netmail. Binkley routes and other input kinds use FILEPATH.
std::string ForwardDirectory(const NetmailTables& tables, uint8_t input_kind,
                             std::string_view source_directory) {
  if (input_kind == kNetmailFromPacket || input_kind == kNetmailFromMessage) {
    const SendRoute& route = RouteFor(tables, input_kind);
    if (!route.Binkley) return RouteDirectory(route, source_directory);
  }
  return AddBackslash(tables.FILEPATH);
}

// First step, from waiting to file sent. The state changes only on success, so ProcessRegister
// keeps a failed entry as waiting and tries it again on a later run.
bool SendFile(Forwarding& forwarding, SentFileRecord& record) {
  const SendRoute& route = RouteFor(forwarding.tables, record.InputKind);
  if (route.Binkley) {
    FidoAddress node = record.Recipient;
    BinkOutAttach(forwarding.bink, kForwardFlavour, node, record.FilePath);
    if (forwarding.bink.BinkError != kBinkDone) {
      // A busy outbound is not logged as an error; the entry simply stays waiting.
      if (forwarding.bink.BinkError != kBinkBusy) {
        Log(forwarding, "error writing the Binkley outbound for " + FormatAddress(node));
      }
      return false;
    }
  } else if (!WriteRouteNetmail(forwarding, record, kNetmailAttach)) {
    return false;
  }
  record.State = kSentFileSent;
  return true;
}

bool SendNotice(Forwarding& forwarding, SentFileRecord& record) {
  if (!WriteRouteNetmail(forwarding, record, kNetmailNotice)) return false;
  // A Binkley entry stays in the register after its notice so that the hold time can be checked.
  // With a netmail route nothing is left to follow, so the entry is finished.
  record.State = RouteFor(forwarding.tables, record.InputKind).Binkley ? kSentNoticeSent : kSentFinished;
  return true;
}

// Appends one waiting entry, creating the register if there is none. The entry is written behind
// the counted ones and synced before the header counts it, so an interrupted run leaves at most an
// uncounted record, which the next entry overwrites.
IoStatus RegisterSentFile(const std::string& database_path, int64_t file_size, std::string_view name,
                          std::string_view directory, const PartRecord& part, const RecordDate& today) {
  SentFileRecord record;
  record.State = kSentWaiting;
  record.Recipient = part.address;
  record.RecipientName = part.recipient_name.substr(0, kSentNameMax);
  record.SourceDirectory = part.source_directory.substr(0, kSentSourceMax);
  record.FilePath = FullPath(AddBackslash(directory)) + std::string(name);
  record.FileSize = static_cast<int32_t>(std::min<int64_t>(file_size, INT32_MAX));
  record.InputKind = part.input_kind;
  record.Registered = today;
  // Name and source directory may be cut, but a cut path would name another file. The call
  // therefore ends before the register is opened.
  if (record.FilePath.size() > kSentPathMax || file_size > INT32_MAX) return kIoTooLarge;

  const std::string path = database_path + kRegisterFileName;
  File file;
  IoStatus status = OpenFile(file, path, OpenUpdate);
  // A new file still has size 0 and gets its header in the branch for an empty register below.
  if (status == kIoFileNotFound) status = CreateExclusive(file, path, 0600);
  if (status != kIoOk) return status;

  int64_t size = 0;
  status = FileSize(file, &size);
  RegisterBytes header{};
  size_t got = 0;
  if (status == kIoOk && size > 0) {
    status = ReadFileAt(file, 0, header.data(), header.size(), &got);
  }
  if (status == kIoOk && (size == 0 || got < header.size() || !MagicOkay(header.data()))) {
    // Empty, or not a register: it starts again.
    header = EncodeRegisterHeader(0);
    status = TruncateFile(file, 0);
    if (status == kIoOk) status = WriteFileAt(file, 0, header.data(), header.size());
    // The size now covers just the header, so EntriesIn finds no entries and the new one goes to
    // slot 0.
    size = static_cast<int64_t>(header.size());
  }
  const int32_t entries = status == kIoOk ? EntriesIn(header.data(), size) : 0;
  const RegisterBytes bytes = EncodeSentFileRecord(record);
  if (status == kIoOk) status = WriteFileAt(file, RecordOffset(entries), bytes.data(), bytes.size());
  if (status == kIoOk) status = SyncFile(file);
  if (status == kIoOk) {
    // The count grows only once the entry is on disk.
    const RegisterBytes new_header = EncodeRegisterHeader(entries + 1);
    status = WriteFileAt(file, 0, new_header.data(), new_header.size());
    if (status == kIoOk) status = SyncFile(file);
  } else if (size >= RecordOffset(entries)) {
    TruncateFile(file, RecordOffset(entries));
  }
  const IoStatus closed = CloseFile(file);
  return status != kIoOk ? status : closed;
}

// Moves the entries on through their states and copies those still needed into a temporary
// register, which replaces the old one only when complete. Nothing happens if `error` is already
// set.
void ProcessRegister(Forwarding& forwarding, const std::string& database_path,
                     std::atomic<uint8_t>& error) {
  if (error.load() != 0) return;
  const std::string path = database_path + kRegisterFileName;
  const std::string temp_path = database_path + kRegisterTempName;
  File old_file;
  IoStatus status = OpenFile(old_file, path, OpenRead);
  if (status == kIoFileNotFound || status == kIoPathNotFound) return;  // nothing registered
  if (status != kIoOk) {
    SetIfClear(error, kRegisterReadError);
    return;
  }
  RegisterBytes header{};
  size_t got = 0;
  int64_t size = 0;
  status = FileSize(old_file, &size);
  if (status == kIoOk) status = ReadFileAt(old_file, 0, header.data(), header.size(), &got);
  if (status != kIoOk) {
    SetIfClear(error, kRegisterReadError);
    CloseFile(old_file);
    return;
  }
  // A file without a whole header or the right magic cannot be read as entries, so it is deleted.
  // A failed read, in contrast, leaves the file and sets `error`.
  if (got < header.size() || !MagicOkay(header.data())) {
    CloseFile(old_file);
    DeleteFile(path);
    Log(forwarding, std::string("damaged ") + kRegisterFileName + " deleted");
    return;
  }
  const int32_t entries = EntriesIn(header.data(), size);

  // A temporary register left by a killed run is only a stale copy.
  if (PathExists(temp_path)) DeleteFile(temp_path);
  File new_file;
  if (CreateExclusive(new_file, temp_path, 0600) != kIoOk) {
    SetIfClear(error, kRegisterWriteError);
    CloseFile(old_file);
    return;
  }
  // Carries the old count for now. The right header can only be written after the loop, when the
  // number of kept entries is known.
  IoStatus written = WriteFileAt(new_file, 0, header.data(), header.size());  // placeholder
  int32_t kept = 0;
  bool read_failed = false;
  Clock clock{forwarding.clock};
  // Read once, so that all entries are measured against the same day even if the run passes
  // midnight.
  const RecordDate today = clock.Today();
  for (int32_t i = 0; i < entries && written == kIoOk; ++i) {
    RegisterBytes bytes{};
    if (ReadFileAt(old_file, RecordOffset(i), bytes.data(), bytes.size()) != kIoOk) {
      if (!read_failed) Log(forwarding, std::string("error reading ") + kRegisterFileName);
      read_failed = true;
      continue;
    }
    bool keep = false;
    // Sending stops after a read error or once `error` is set during the loop, but the remaining
    // readable entries must still be copied or they would be lost with the old register.
    if (read_failed || error.load() != 0) {
      keep = true;  // not processed: carried over as it is
    } else {
      SentFileRecord record = DecodeSentFileRecord(bytes.data());
      if (!SentFileRecordValid(record)) {
        Log(forwarding, std::string("damaged entry dropped from ") + kRegisterFileName);
        continue;
      }
      // These tests follow one another without else because SendFile and SendNotice change the
      // state. One run can thus take an entry from waiting to finished. An entry read as finished
      // matches none of them and is dropped.
      if (record.State == kSentWaiting) {
        keep = true;
        SendFile(forwarding, record);
      }
      // If the notice fails, the state stays at file sent, so a later run repeats the notice but
      // not the file.
      if (record.State == kSentFileSent) {
        keep = true;
        SendNotice(forwarding, record);
        if (record.State == kSentFinished) keep = false;
      }
      if (record.State == kSentNoticeSent) {
        // The absolute value limits an entry dated in the future as well, for example after the
        // clock was set back. With HOLDDAYS 7, a distance of 6 days keeps the entry and 7 drops
        // it.
        const int32_t days = std::abs(DayNumber(today) - DayNumber(record.Registered));
        keep = IsValidDate(record.Registered) && FileExists(record.FilePath) && days < forwarding.tables.HOLDDAYS;
      }
      // Encoded again so that the state reached in this run is what gets stored.
      bytes = EncodeSentFileRecord(record);
    }
    if (keep) {
      // Written at `kept`, not at `i`, to close the gaps: if entry 1 of 0, 1 and 2 is dropped,
      // entry 2 moves to slot 1.
      written = WriteFileAt(new_file, RecordOffset(kept), bytes.data(), bytes.size());
      ++kept;
    }
  }
  CloseFile(old_file);
  // With nothing kept the temporary file is deleted anyway, so it needs neither a header nor a
  // sync.
  if (written == kIoOk && kept > 0) {
    const RegisterBytes new_header = EncodeRegisterHeader(kept);
    written = WriteFileAt(new_file, 0, new_header.data(), new_header.size());
    if (written == kIoOk) written = SyncFile(new_file);
  }
  const IoStatus closed = CloseFile(new_file);
  if (written == kIoOk) written = closed;
  if (written != kIoOk) {
    // The old register stays as it was.
    DeleteFile(temp_path);
    SetIfClear(error, kRegisterWriteError);
    return;
  }
  // Reached only after the new register was written, synced and closed without error. Until the
  // replacement succeeds, the old register remains the valid one.
  if (kept > 0) {
    if (ReplaceFile(temp_path, path) != kIoOk) {
      DeleteFile(temp_path);
      SetIfClear(error, kRegisterWriteError);
    }
  } else {
    // An empty register is not kept: a later run takes the missing file as nothing registered, and
    // RegisterSentFile creates it anew.
    DeleteFile(temp_path);
    DeleteFile(path);
  }
}

}  // namespace qs
