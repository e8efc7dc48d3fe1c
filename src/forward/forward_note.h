// Which coded parts of a selected netmail are forwarded, and the note of the
// node's own wording that takes the coded block's place in that netmail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/netmail_tables.h"

namespace qs {

// Room of the work buffer that holds a note or a whole netmail.
inline constexpr size_t kWorkBufferSize = 8192;

// The program's name and version as it signs notes and netmail.
inline constexpr std::string_view kForwardProgramName = "QorvSift/2 1.24e";

// A part is forwarded when its netmail was selected by the filter and it holds
// at least MINSIZE bytes of data.
bool ForwardPart(const NetmailTables& tables, bool netmail_match, int64_t data_size);

// Replaces every occurrence of each macro name by its value, case-sensitively,
// from left to right; a replaced value is not searched again.
using MacroList = std::vector<std::pair<std::string_view, std::string>>;
std::string ExpandMacros(std::string_view line, const MacroList& macros);

// Text from mail for a line of a netmail, a flow file or a subject: every byte
// below 0x20 (CR, LF, NUL, 0x01, 0x1A ...) and 0x7F is dropped.
std::string LineSafeText(std::string_view text);

// Appends `piece` to `buffer` when the free room of a work buffer
// (kWorkBufferSize minus what it holds) is greater than the piece's length.
bool AppendToWorkBuffer(std::string& buffer, std::string_view piece);

// The note: a head line, the [SHORTTEXT] lines with $NODE (the own address for
// the recipient's zone), $TYPE (the coding name) and $SIZE (the part's data
// size) expanded, and a foot line. Each line is cut to 126 characters and ends
// with CR; a line that no longer fits the work buffer is left out.
std::string BuildForwardNote(const NetmailTables& tables, uint16_t recipient_zone,
                             std::string_view coding_name, int64_t data_size);

}  // namespace qs
