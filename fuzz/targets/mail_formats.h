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
// A ZConnect buffer: messages of header lines "KEY: value" ended by CR LF, an
// empty line, and exactly as many body bytes as their one LEN: header says;
// nothing behind the last message. An empty buffer is well formed.
bool WellFormedZConnect(std::string_view file);

// The lines (split at CR, LF, NUL and 0x1A) that begin with '~': no coding's
// alphabet and no header keyword starts with it, so no coded block takes such
// a line and no shortening may remove it.
std::vector<std::string> MarkerLines(std::string_view file);
// Empty when every marker line of `before` is still in `after` as often as
// before; otherwise the first one that went missing.
std::string LostMarkerLine(std::string_view before, std::string_view after);

}  // namespace qs::fuzz
