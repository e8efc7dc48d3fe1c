// One line of the database list for a part record, and the column header.
#pragma once
#include <string>

namespace qs {

struct PartRecord;

// One list line for a record.
std::string FormatListLine(const PartRecord& record);
inline constexpr const char* kListColumnHeader = "Name         Date     T   S   C M Subject/Area";

}  // namespace qs
