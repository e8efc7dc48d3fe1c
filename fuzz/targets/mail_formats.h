// Independent checks of the mail formats the fuzz targets feed to the
// readers: is a file well formed, and which of its lines can never belong to
// a coded block.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qs::fuzz {

// A Fido packet: a 58-byte header of type 2, packed messages (type word 2,
// 14-byte header, date, recipient, sender and subject NUL-terminated within
// their fields, a text without 0x1A ended by NUL), and the zero word as the
// last two bytes.
bool WellFormedPacket(std::string_view file);
// A stored message: the 190-byte header, a text without NUL or 0x1A, and one
// NUL as the last byte.
bool WellFormedStoredMessage(std::string_view file);
// A ZConnect buffer: messages of header lines "KEY: value" ended by CR LF
// (EMP: and BET: among them), an empty line, and exactly as many body bytes
// as their one LEN: header says;
// nothing behind the last message. An empty buffer is well formed.
bool WellFormedZConnect(std::string_view file);

enum class MailLayout { Text, Fido, ZConnect };

// The marker lines of a file: lines (split as the readers split them, and
// where a ZConnect body ends by its LEN:) that
// begin with '~'. No coding's alphabet and no header keyword starts with '~',
// so no coded block takes such a line. A block stays open over lines it does
// not take, up to its last coded line, so only the markers that close a
// message are sure to be outside every block: those followed by nothing but
// empty lines and further markers up to the message's end (a NUL or 0x1A in
// Fido mail, a "Subject:" line in a text file, the end of a ZConnect body by its LEN:, the
// end of the file).
std::vector<std::string> ClosingMarkerLines(std::string_view file, MailLayout layout);
// Every marker line of a file.
std::vector<std::string> MarkerLines(std::string_view file, MailLayout layout);
// Empty when every closing marker line of `before` is still in `after` as
// often as before; otherwise the first one that went missing.
std::string LostMarkerLine(std::string_view before, std::string_view after, MailLayout layout);

}  // namespace qs::fuzz
