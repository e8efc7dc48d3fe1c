// The Binkley-style outbound: which directory holds the flow files of a zone.
// The set-up calls here are made while the configuration is read; every call
// leaves its result in BinkError.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// BinkError codes.
inline constexpr uint16_t kBinkDone = 0;
inline constexpr uint16_t kBinkBusy = 1;        // the node's busy flag exists
inline constexpr uint16_t kBinkFlowFile = 2;    // the flow file could not be written
inline constexpr uint16_t kBinkNotReady = 4;    // no main zone or no base directory
inline constexpr uint16_t kBinkNoMemory = 5;    // no room for a domain entry

inline constexpr size_t kForwardWorkBufferSize = 8192;

// Zone-to-outbound-directory map entry (DOMAIN lines).
struct BinkDomain {
  uint16_t Zone = 0;
  std::string Domain;
  std::string OutboundDir;  // a directory name beside the main outbound
};

struct BinkOut {
  uint16_t BinkError = kBinkDone;
  std::string BinkBaseDir;       // parent of the outbound, ends with "/"
  std::string BinkOutboundName;  // last path component of the outbound
  int16_t BinkMainZone = -1;     // zone whose outbound directory has no extension
  std::vector<BinkDomain> domains;  // in the order added
  // How many domain entries fit; lowered by tests to reach the "no memory" path.
  size_t domain_capacity = std::numeric_limits<size_t>::max();

  // The forwarding subsystem's work buffer (8192 bytes once forwarding is
  // configured) and its fill count.
  std::vector<uint8_t> WorkBuffer;
  uint16_t WorkFill = 0;
};

// Program start: no domains, no base directory, main zone -1, error 0.
void BinkOutStart(BinkOut& bink);
// Splits the outbound directory into base directory and outbound name;
// domains and main zone stay.
void BinkOutInit(BinkOut& bink, std::string_view outbound_directory);
void BinkOutSetMainZone(BinkOut& bink, int16_t zone);
void BinkOutAddDomain(BinkOut& bink, std::string_view outbound_dir_name,
                      std::string_view domain, uint16_t zone);
// A main zone above 0 and a base directory are known.
bool BinkOutReady(const BinkOut& bink);

}  // namespace qs
