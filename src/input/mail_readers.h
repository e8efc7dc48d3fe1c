// The readers of the four input kinds. Each reads the messages of the current
// input file through ReadLine, frames them with BeginMessage / EndMessage and
// hands body lines to the scanner; bytes it does not change reach the copy
// unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct Session;

// Fido packet: the 58-byte packet header, packed messages, the terminating zero word.
void ReadPacket(Session& session);
// The message loop: kind 2 (packed messages) or 4 (one stored message).
void ReadFidoMessages(Session& session, uint8_t kind);
// ZConnect buffer: header lines, an empty line, a body of LEN: bytes.
void ReadZConnect(Session& session);
// Text file: one message, and a new one at every TEXTMARK line.
void ReadTextFile(Session& session);

// Clears the part record being built and the message fields the readers set.
void StartMessageRecord(Session& session);
// Copies the message fields (subject, area, part mark, netmail data) into the
// part record being built.
void StoreMessageFields(Session& session);

// The value of a ZConnect header line: the text behind the key and the blanks
// and tabs after it.
std::string_view HeaderValue(std::string_view line, size_t key_length);
// "LEN: " + the new length, padded with zeros after "LEN: " to the old width.
std::string LengthHeader(int64_t length, size_t old_width);

}  // namespace qs
