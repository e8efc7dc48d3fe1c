// The names of the codings.
#include "database/coding_type.h"

namespace qs {

// A byte that is no enumerator, such as 5, matches no case and reaches the final return, as None
// does through its break.
std::string_view CodingTypeName(uint8_t type) {
  switch (static_cast<CodingType>(type)) {
    case CodingType::Uuencode: return "UUENCODE";
    case CodingType::Xxencode: return "XXENCODE";
    case CodingType::UuOrXx: return "UU/XX";
    case CodingType::Base64: return "BASE64";
    case CodingType::BinHex: return "BinHex";
    case CodingType::None: break;
  }
  return "?";
}

}  // namespace qs
