// The Binkley-style outbound: zone and point directories, busy flags and flow
// files. The set-up calls are made while the configuration is read; every call
// leaves its result in BinkError. Every name written here is lower case, as
// the mailers on this platform look them up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "config/netmail_tables.h"  // FidoAddress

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
  // Test seam: called while BinkOutAttach holds the node's busy flag.
  std::function<void()> while_locked;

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
// The set-up calls of the INI reader, each true when BinkError stays done;
// reserving gives the work buffer its 8192 bytes.
OutboundSetUp OutboundSetUpOf(BinkOut& bink);
// A main zone above 0 and a base directory are known.
bool BinkOutReady(const BinkOut& bink);

// Flavour words of a flow file: the low 4 bits choose the extension, bits 6
// and 7 the prefix of the flow line.
inline constexpr uint16_t kFlavourNormal = 0;
inline constexpr uint16_t kFlavourCrash = 1;
inline constexpr uint16_t kFlavourHold = 2;
inline constexpr uint16_t kFlavourDirect = 3;
inline constexpr uint16_t kFlavourImmediate = 4;
inline constexpr uint16_t kFlavourTemporary = 13;
inline constexpr uint16_t kFlavourBusy = 14;
inline constexpr uint16_t kFlavourAny = 15;
inline constexpr uint16_t kFlavourDeleteAfter = 0x40;    // "^": the mailer deletes the file
inline constexpr uint16_t kFlavourTruncateAfter = 0x80;  // "#": the mailer truncates the file

// "flo", "clo", "hlo", "dlo", "ilo", "tmp", "bsy" or "?lo".
std::string_view FlavourExtension(uint16_t flavour);
// "^", "#" or nothing.
std::string_view FlavourPrefix(uint16_t flavour);

// Path of the node's (or point's) file of this flavour, for example
// base/outbound.003/00f004d2.pnt/00000005.hlo; the zone and point directories
// are created when missing. Empty when no base directory is known. `domain`
// (empty: any) narrows the DOMAIN entry looked up for the zone.
std::string BinkOutFileName(BinkOut& bink, uint16_t flavour, const FidoAddress& address,
                            std::string_view domain = {});

// Takes the node's busy flag: created exclusively, holding the process id.
// False when the node is busy (a .bsy or .csy flag exists) or the flag cannot
// be made.
bool BinkOutLock(BinkOut& bink, const FidoAddress& address);
void BinkOutUnlock(BinkOut& bink, const FidoAddress& address);

// Appends the flavour's prefix and `file_line` as one line (CR LF) to the
// node's flow file of that flavour, under its busy flag. BinkError: 0 done,
// 1 busy, 2 flow file not written, 4 not ready. A file line with a line end or
// another control byte is refused (2): it would break the flow file.
void BinkOutAttach(BinkOut& bink, uint16_t flavour, const FidoAddress& address,
                   std::string_view file_line);

}  // namespace qs
