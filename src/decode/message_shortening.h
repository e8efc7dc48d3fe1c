// Message framing and shortening: every message is framed by BeginMessage and
// EndMessage; a stored coded block is replaced in the copy of the mail by a
// one-line note, or the whole message is removed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct Session;

inline constexpr uint8_t kEndMarkNone = 0;
inline constexpr uint8_t kEndMarkEnd = 2;

// The note that replaces a coded block, with its line end (CR LF, or CR for Fido input).
std::string ShorteningNote(std::string_view coding_name, bool fido);

// Starts a message: resets the scanner, chooses the ModifyMode for its area,
// remembers where the body begins and parses the subject.
void BeginMessage(Session& session);

// Called by the scanner for a part that is kept, before its record is
// appended. Replaces the block's lines in the copy by the note when the
// message's mode asks for it. Does nothing while no copy is being written.
void ShortenBlock(Session& session, uint8_t end_mark);

// Ends a message: finishes the open part, deletes the message when its mode
// asks for it, raises the counters.
void EndMessage(Session& session);

}  // namespace qs
