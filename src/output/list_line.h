// One line of the database list for a part record, and the column header.
#pragma once
#include <string>

namespace qs {

struct PartRecord;

// One list line for a record.
std::string FormatListLine(const PartRecord& record);
// The same; with `control_glyphs` the control bytes of the texts stay (each
// shows as one code page 437 glyph on the screen) instead of being dropped.
std::string FormatListLine(const PartRecord& record, bool control_glyphs);
inline constexpr const char* kListColumnHeader = "Name         Date     T   S   C M Subject/Area";

}  // namespace qs
