// Set-up of the Binkley-style outbound state.
#include "forward/bink_out.h"

namespace qs {

void BinkOutStart(BinkOut& bink) {
  bink.domains.clear();
  bink.BinkBaseDir.clear();
  bink.BinkOutboundName.clear();
  bink.BinkMainZone = -1;
  bink.BinkError = kBinkDone;
}

void BinkOutInit(BinkOut& bink, std::string_view outbound_directory) {
  bink.BinkError = kBinkDone;
  std::string_view dir = outbound_directory;
  // The trailing "/" goes, except for the root itself.
  if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos) {
    bink.BinkBaseDir.clear();
    bink.BinkOutboundName = std::string(dir);
  } else {
    bink.BinkBaseDir = std::string(dir.substr(0, slash + 1));
    bink.BinkOutboundName = std::string(dir.substr(slash + 1));
  }
}

void BinkOutSetMainZone(BinkOut& bink, int16_t zone) {
  bink.BinkError = kBinkDone;
  bink.BinkMainZone = zone;
}

void BinkOutAddDomain(BinkOut& bink, std::string_view outbound_dir_name,
                      std::string_view domain, uint16_t zone) {
  bink.BinkError = kBinkDone;
  if (bink.domains.size() >= bink.domain_capacity) {
    bink.BinkError = kBinkNoMemory;
    return;
  }
  bink.domains.push_back(BinkDomain{zone, std::string(domain), std::string(outbound_dir_name)});
}

bool BinkOutReady(const BinkOut& bink) {
  return bink.BinkMainZone > 0 && !bink.BinkBaseDir.empty();
}

}  // namespace qs
