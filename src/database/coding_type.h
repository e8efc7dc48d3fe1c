// The coding of a coded block, and of the part record that stores it.
#pragma once
#include <cstdint>
#include <string_view>

namespace qs {

// The values are bits, except the combined UuOrXx; a part record stores the
// value as one byte (PartRecord::coding_type).
enum class CodingType : uint8_t {
  None = 0,
  Uuencode = 1,
  Xxencode = 2,
  UuOrXx = 3,  // a "begin" line was seen, the coding is not known yet
  Base64 = 4,
  BinHex = 8,
};

// The byte a part record stores for a coding.
constexpr uint8_t CodingByte(CodingType type) { return static_cast<uint8_t>(type); }

// "UUENCODE", "XXENCODE", "UU/XX", "BASE64", "BinHex"; "?" for any other value
// (0 included). Takes the raw byte so that a stored record's field can be shown.
std::string_view CodingTypeName(uint8_t type);
inline std::string_view CodingTypeName(CodingType type) { return CodingTypeName(CodingByte(type)); }

}  // namespace qs
