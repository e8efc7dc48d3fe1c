// The text form of a Fido address.
#include "system/fido_address.h"

namespace qs {

std::string FormatAddress(const FidoAddress& address) {
  std::string text;
  if (address.Zone != kAddressWildcard) text += std::to_string(address.Zone) + ":";
  text += std::to_string(address.Net) + "/" + std::to_string(address.Node);
  if (address.HasPoint) text += "." + std::to_string(address.Point);
  return text;
}

}  // namespace qs
