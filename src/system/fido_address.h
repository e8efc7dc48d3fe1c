// The Fido address: zone, net, node and point of a Fidonet system, and its
// text form. Stored in part records, read from mail and from the INI file.
#pragma once
#include <cstdint>
#include <string>

namespace qs {

// A component that is not known (a zone the mail did not name), or "*" in a
// pattern of the configuration.
inline constexpr uint16_t kAddressWildcard = 0xFFFE;

struct FidoAddress {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
  bool HasPoint = false;  // a point was given (point 0 included)

  bool operator==(const FidoAddress&) const = default;
};

// "2:246/1234.5"; the zone is left out when unknown, the point when not given.
std::string FormatAddress(const FidoAddress& address);

}  // namespace qs
