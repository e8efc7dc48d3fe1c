#include "decode/block_scanner.h"

#include "run/session.h"

namespace qs {

std::string_view CodingTypeName(uint8_t type) {
  switch (type) {
    case 1: return "UUENCODE";
    case 2: return "XXENCODE";
    case 3: return "UU/XX";
    case 4: return "BASE64";
    case 8: return "BinHex";
    default: return "?";
  }
}

}  // namespace qs
