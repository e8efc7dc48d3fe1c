// Message framing and shortening: every message is framed by BeginMessage and
// EndMessage; a stored coded block is replaced in the copy of the mail by a
// one-line note, or the whole message is removed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct ScanContext;


inline constexpr uint8_t kEndMarkNone = 0;
inline constexpr uint8_t kEndMarkEnd = 2;

// How a block that is being finished ended; decides where the range that
// the note replaces ends.
enum class BlockClose : uint8_t {
  ByThisLine,      // the line being scanned closed the block and goes with it
                   // ("end", the padded or short last line, the closing colon)
  BeforeThisLine,  // the line being scanned closed the block but stays (a MIME boundary)
  Later,           // a header, another block or the message end finished it
};

// The note that replaces a coded block, with its line end (CR LF, or CR for Fido input).
std::string ShorteningNote(std::string_view coding_name, bool fido);

// Starts a message: resets the scanner, chooses the ModifyMode for its area,
// remembers where the body begins and parses the subject.
void BeginMessage(const ScanContext& scan);

// Called by the scanner for a part that is kept, before its record is
// appended. Replaces the block's lines in the copy by the note when the
// message's mode asks for it. Does nothing while no copy is being written.
// The range starts at the block's first coded line and ends behind the line
// that closed it; a block finished later ends behind its last line when its
// decoder saw that line, else in front of the next non-empty line or at the
// end of the message body, in front of the message's terminator.
void ShortenBlock(const ScanContext& scan, BlockClose close);

// Ends a message: finishes the open part, deletes the message when its mode
// asks for it, raises the counters.
void EndMessage(const ScanContext& scan);

}  // namespace qs
