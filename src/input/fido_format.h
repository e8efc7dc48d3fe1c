// Byte layouts of the Fido mail the readers take apart: the packet header,
// the packed message header inside a packet and the stored message (*.MSG)
// header (FTS-0001). All numbers are little-endian 16-bit words; strings are
// NUL-terminated within their field.
//
// Packet header, 58 bytes (only these fields are read):
//   18   2    packet type, 2
//
// Packed message header, 14 bytes, followed by four NUL-terminated strings
// (date and time, recipient, sender, subject) and the text:
//   0    2    message type, 2 (0 ends the packet)
//   2    2    origin node
//   4    2    destination node
//   6    2    origin net
//   8    2    destination net
//   10   2    attributes
//   12   2    cost
//
// Stored message header, 190 bytes, followed by the text:
//   0    36   sender
//   36   36   recipient
//   72   72   subject
//   144  20   date and time ("01 Jan 86  02:34:56"; the month name at 147)
//   164  2    times read
//   166  2    destination node
//   168  2    origin node
//   170  2    cost
//   172  2    origin net
//   174  2    destination net
//   176  2    destination zone (0: not known)
//   178  2    origin zone
//   180  2    destination point
//   182  2    origin point
//   184  2    reply to
//   186  2    attributes
//   188  2    next reply
#pragma once
#include <cstddef>

namespace qs {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPacketTypeOffset = 18;
inline constexpr unsigned kPacketType = 2;

inline constexpr size_t kPackedHeaderSize = 14;
inline constexpr unsigned kPackedMessageType = 2;  // the word each packed message starts with
inline constexpr size_t kPackedDestNodeOffset = 4;
inline constexpr size_t kPackedDestNetOffset = 8;

inline constexpr size_t kStoredHeaderSize = 190;
inline constexpr size_t kStoredRecipientOffset = 36;
inline constexpr size_t kStoredRecipientSize = 36;
inline constexpr size_t kStoredSubjectOffset = 72;
inline constexpr size_t kStoredSubjectSize = 72;
inline constexpr size_t kStoredMonthOffset = 147;
inline constexpr size_t kStoredDestNodeOffset = 166;
inline constexpr size_t kStoredDestNetOffset = 174;
inline constexpr size_t kStoredDestZoneOffset = 176;
inline constexpr size_t kStoredDestPointOffset = 180;

}  // namespace qs
