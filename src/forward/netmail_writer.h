// Netmail written by the program: a file-attach message or the notice of a
// forwarded file, as a Fido stored message (N.msg) in a netmail directory or
// as a type 2 packet (DDhhmmss.pkt) for the local tosser.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/netmail_tables.h"
#include "system/dates.h"

namespace qs {

inline constexpr uint8_t kNetmailAttach = 0;  // the file-attach message
inline constexpr uint8_t kNetmailNotice = 1;  // the notice ([SENDTEXT])

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kStoredHeaderSize = 190;
// Text fields of the headers hold at most this many bytes and their NUL.
inline constexpr size_t kNetmailNameField = 36;
inline constexpr size_t kNetmailSubjectField = 72;

struct NetmailRecipient {
  FidoAddress address;
  std::string name;  // the recipient's user name (from mail)
};

struct NetmailRequest {
  uint8_t mode = kNetmailNotice;
  int64_t file_size = 0;
  std::string file;        // the file text: attach subject, or the full path for the notice macros
  uint16_t attribute = 0;  // FTS-0001 attribute word
  NetmailRecipient recipient;
  uint8_t format = kRouteFormatMsg;  // kRouteFormatMsg or kRouteFormatPkt
  std::string directory;             // ends with "/"
};

// What a netmail could be made into.
enum class NetmailResult {
  kWritten,
  kNoRoom,     // the subject or the header part does not fit: nothing written
  kNameTaken,  // no free name in the directory
  kIoError,    // creating, writing, syncing or naming the file failed
};

// "05 Jun 98  21:07:33".
std::string NetmailDateText(const ClockReading& now);

// The [SENDTEXT] macros: $NODE, $USERNAME, $FILENAME, $FILESIZE, $HOLDDAYS.
// Text from mail loses its control bytes; the line is cut to 255 characters.
std::string ExpandNoticeLine(const NetmailTables& tables, std::string_view line,
                             const NetmailRecipient& recipient, std::string_view file_path,
                             int64_t file_size);

// The whole file of one netmail in the request's format. `serial` gives the
// MSGID's eight hexadecimal digits. Room for the header, the kludges and the
// end bytes is reserved in the 8192-byte work buffer; body lines that do not
// fit are left out. kNoRoom when the attach subject does not fit its field.
NetmailResult ComposeNetmail(const NetmailTables& tables, const NetmailRequest& request,
                             const ClockReading& now, uint32_t serial, std::string& bytes);

// The name of a new stored message: the highest all-digit N.msg (any letter
// case) + 1, from 1 again after 99999999. Empty when that name is taken.
std::string NextMessageName(const std::string& directory);
// The name of a new packet: DDhhmmss.pkt, the number raised while the name is
// taken (at most 1000 times). Empty when no free name was found.
std::string NextPacketName(const std::string& directory, const ClockReading& now);

// Composes the netmail and writes it under a hidden temporary name in the
// directory; only when it is complete and synced does it get its name, which
// never replaces an existing file. `written` receives the final path.
NetmailResult WriteNetmail(const NetmailTables& tables, const NetmailRequest& request,
                           const ClockReading& now, uint32_t serial, std::string* written = nullptr);

}  // namespace qs
