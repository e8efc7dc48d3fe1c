// The register of forwarded files, QORVBINK.DAT in the database directory:
// every file handed on to a netmail recipient and the step it has reached.
// The send steps run once at the end of every run while forwarding is
// configured; the register is rewritten through QORVBINK.DA_.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/netmail_tables.h"
#include "database/database.h"
#include "forward/bink_out.h"
#include "system/dates.h"

namespace qs {

inline constexpr char kRegisterFileName[] = "QORVBINK.DAT";
inline constexpr char kRegisterTempName[] = "QORVBINK.DA_";
inline constexpr char kRegisterMagic[] = "QorvBnk120";  // 10 bytes, no length byte
inline constexpr size_t kRegisterMagicSize = 10;
inline constexpr size_t kRegisterRecordSize = 387;

// States of an entry.
inline constexpr uint8_t kSentFinished = 0;
inline constexpr uint8_t kSentWaiting = 2;     // file not yet sent
inline constexpr uint8_t kSentFileSent = 3;    // notice not yet sent
inline constexpr uint8_t kSentNoticeSent = 4;  // file waits in the Binkley outbound

// Flow line flavour of a forwarded file: hold, deleted by the mailer once sent.
inline constexpr uint16_t kForwardFlavour = kFlavourHold | kFlavourDeleteAfter;

inline constexpr size_t kSentNameMax = 36, kSentSourceMax = 74, kSentPathMax = 255;

// The program's error codes that the register sets: "file read error" and
// "file write error".
inline constexpr uint8_t kRegisterReadError = 105;
inline constexpr uint8_t kRegisterWriteError = 106;

struct SentFileRecord {
  uint8_t State = kSentWaiting;
  FidoAddress Recipient;
  std::string RecipientName;    // at most 36
  std::string SourceDirectory;  // at most 74
  RecordDate Registered;
  std::string FilePath;         // at most 255
  int32_t FileSize = 0;
  uint8_t InputKind = 0;        // 2 packet (SENDPKT), 4 stored message (SENDMSG)
};

using RegisterBytes = std::array<uint8_t, kRegisterRecordSize>;
// Field by field, little-endian; strings are cut to their field and the bytes
// behind them are zero.
RegisterBytes EncodeSentFileRecord(const SentFileRecord& record);
SentFileRecord DecodeSentFileRecord(const uint8_t* in387);
// Fields a send step could not use safely: an unknown state, a negative size,
// an empty or relative path, a path or directory with control bytes.
bool SentFileRecordValid(const SentFileRecord& record);
RegisterBytes EncodeRegisterHeader(int32_t entries);

// What the send steps use.
struct Forwarding {
  const NetmailTables& tables;
  BinkOut& bink;
  ClockSource clock = SystemClock;
  std::function<uint32_t()> random;               // MSGID serials; empty: a random device
  std::function<void(std::string_view)> log;      // error lines; may be empty
};

// Input kinds of the netmail that carried a forwarded file.
inline constexpr uint8_t kNetmailFromPacket = 2;
inline constexpr uint8_t kNetmailFromMessage = 4;

// The route of an entry: SENDMSG for netmail that came as a stored message,
// else SENDPKT.
const SendRoute& RouteFor(const NetmailTables& tables, uint8_t input_kind);
// Where a route writes its netmail: its directory, or the input file's.
std::string RouteDirectory(const SendRoute& route, std::string_view source_directory);

// Where a forwarded file is written: FILEPATH, or for netmail whose route is
// in ATTACH mode that route's directory (the input file's when it is empty).
// Ends with "/".
std::string ForwardDirectory(const NetmailTables& tables, uint8_t input_kind,
                             std::string_view source_directory);

// State 2 -> 3: the file-attach message (ATTACH) or the flow line (BINKLEY).
bool SendFile(Forwarding& forwarding, SentFileRecord& record);
// State 3 -> 4 (BINKLEY) or 0 (ATTACH): the notice.
bool SendNotice(Forwarding& forwarding, SentFileRecord& record);

// Appends an entry (state 2) for a complete forwarded file. `directory` ends
// with "/", `name` is the name on disk. kIoOk; kIoTooLarge when the full path
// does not fit the entry (nothing registered); any other status when the
// register cannot be opened or written (the program's 106; the register then
// holds what it held).
IoStatus RegisterSentFile(const std::string& database_path, int64_t file_size, std::string_view name,
                         std::string_view directory, const PartRecord& part, const RecordDate& today);

// Runs the steps of every entry and rewrites the register; entries that are
// finished or expired are dropped. Nothing happens while `error` is set at the
// start; an interruption during the run (error set) carries the unprocessed
// entries over unchanged. Sets 105 (header unreadable) or 106 (the new
// register cannot be written; the old one stays) in `error`.
void ProcessRegister(Forwarding& forwarding, const std::string& database_path,
                     std::atomic<uint8_t>& error);

}  // namespace qs
