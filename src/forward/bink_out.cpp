// The Binkley-style outbound: set-up, file names, busy flags, flow lines.
#include "forward/bink_out.h"

#include <string>

#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {
namespace {

// `digits` lower-case hexadecimal digits of value, modulo 16^digits.
std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

bool MakeDirectory(const std::string& path) {
  if (DirectoryExists(path)) return true;
  std::string created = path;
  return CreateDirectoryPath(created) == kIoOk && DirectoryExists(path);
}

// The node's directory part of every outbound name, without the extension:
// ".../outbound.003/00f004d2." or ".../00f004d2.pnt/00000005.".
std::string OutboundStem(BinkOut& bink, const FidoAddress& address, std::string_view domain) {
  // An empty stem is how both callers, BinkOutFileName and BinkOutLock, learn that there is no
  // base directory.
  if (bink.BinkBaseDir.empty()) return {};
  std::string name = bink.BinkOutboundName;
  // The first entry in the order added that fits wins. With an empty domain the zone alone
  // decides, and without a fit the main outbound's name stays.
  for (const BinkDomain& entry : bink.domains) {
    if (entry.Zone != address.Zone) continue;
    if (!domain.empty() && !EqualNoCase(entry.Domain, domain)) continue;
    name = entry.OutboundDir;
    break;
  }
  std::string path = bink.BinkBaseDir + name;
  // A zone other than the main one gets an extension, also when a DOMAIN entry supplied the name:
  // with main zone 2, zone 3 gives "outbound.003".
  if (static_cast<int32_t>(address.Zone) != bink.BinkMainZone) path += "." + Hex(address.Zone, 3);
  // The result is not looked at here: when the directory is missing, creating the flag or flow
  // file in it fails and the caller reports that.
  MakeDirectory(path);
  path += "/" + Hex(address.Net, 4) + Hex(address.Node, 4) + ".";
  // A point's files go in a directory of its node, so a point has a busy flag and flow files
  // separate from the node's. Net 240, node 1234, point 5 ends in "00f004d2.pnt/00000005.".
  if (address.Point != 0) {
    path += "pnt";
    MakeDirectory(path);
    path += "/" + Hex(address.Point, 8) + ".";
  }
  return path;
}

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from counting as
    // control bytes.
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Holds a node's busy flag until the end of the scope.
class BusyFlag {
 public:
  BusyFlag(BinkOut& bink, const FidoAddress& address)
      : bink_(bink), address_(address), held_(BinkOutLock(bink, address)) {}
  ~BusyFlag() {
    // Only a flag this object took is removed; one held by another process must survive a failed
    // attempt.
    if (held_) BinkOutUnlock(bink_, address_);
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool held() const { return held_; }

 private:
  BinkOut& bink_;
  FidoAddress address_;
  bool held_;
};

}  // namespace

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
  // For example "/fido/outbound/" becomes base "/fido/" and name "outbound". A name without any
  // slash leaves the base empty, so BinkOutReady gives false.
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

std::string_view FlavourExtension(uint16_t flavour) {
  switch (flavour & 0x0F) {
    case kFlavourCrash: return "clo";
    case kFlavourHold: return "hlo";
    case kFlavourDirect: return "dlo";
    case kFlavourImmediate: return "ilo";
    case kFlavourTemporary: return "tmp";
    case kFlavourBusy: return "bsy";
    case kFlavourAny: return "?lo";
    default: return "flo";
  }
}

std::string_view FlavourPrefix(uint16_t flavour) {
  // The mask keeps every bit from 6 up, so a prefix needs exactly one of the two flags and no
  // higher bit; 0xC0 gives none.
  switch (flavour & 0xFFC0) {
    case kFlavourDeleteAfter: return "^";
    case kFlavourTruncateAfter: return "#";
    default: return "";
  }
}

std::string BinkOutFileName(BinkOut& bink, uint16_t flavour, const FidoAddress& address,
                            std::string_view domain) {
  std::string stem = OutboundStem(bink, address, domain);
  if (stem.empty()) return stem;
  return stem + std::string(FlavourExtension(flavour));
}

bool BinkOutLock(BinkOut& bink, const FidoAddress& address) {
  // The name is built without a domain, as in BinkOutUnlock; both must arrive at the same path or
  // the flag would stay behind.
  const std::string stem = OutboundStem(bink, address, {});
  if (stem.empty()) return false;
  // A mailer's call flag marks the node busy as well.
  if (PathExists(stem + "csy")) return false;
  File flag;
  // The exclusive creation decides between two processes that both found no flag: only one of them
  // succeeds.
  if (CreateExclusive(flag, stem + "bsy", 0644) != kIoOk) return false;
  const std::string pid = std::to_string(ProcessId()) + "\n";
  const IoStatus written = WriteFile(flag, pid.data(), pid.size());
  const IoStatus closed = CloseFile(flag);
  // Without this the half-made flag would keep the node busy although the caller was told it holds
  // nothing.
  if (written != kIoOk || closed != kIoOk) {
    DeleteFile(stem + "bsy");
    return false;
  }
  return true;
}

// Deletes the flag without checking whose it is, so call it only after BinkOutLock returned true
// for the same address.
void BinkOutUnlock(BinkOut& bink, const FidoAddress& address) {
  const std::string flag = BinkOutFileName(bink, kFlavourBusy, address);
  if (!flag.empty()) DeleteFile(flag);
}

void BinkOutAttach(BinkOut& bink, uint16_t flavour, const FidoAddress& address,
                   std::string_view file_line) {
  if (!BinkOutReady(bink)) {
    bink.BinkError = kBinkNotReady;
    return;
  }
  // The destructor releases the flag on every return below, so the flow file is changed and closed
  // while the node is still marked busy.
  BusyFlag busy(bink, address);
  if (!busy.held()) {
    bink.BinkError = kBinkBusy;
    return;
  }
  bink.BinkError = kBinkDone;
  if (bink.while_locked) bink.while_locked();
  if (file_line.empty() || HasControlByte(file_line)) {
    bink.BinkError = kBinkFlowFile;
    return;
  }
  const std::string flow_name = BinkOutFileName(bink, flavour, address);
  File flow;
  IoStatus status = OpenFile(flow, flow_name, OpenUpdate);
  if (status == kIoFileNotFound) status = CreateExclusive(flow, flow_name, 0644);
  if (status != kIoOk) {
    bink.BinkError = kBinkFlowFile;
    return;
  }
  const std::string line = std::string(FlavourPrefix(flavour)) + std::string(file_line) + "\r\n";
  int64_t end = 0;
  status = FileSize(flow, &end);
  if (status == kIoOk) status = WriteFileAt(flow, end, line.data(), line.size());
  // A line cut short by a full disk goes again: the flow file stays as it was.
  if (status != kIoOk) TruncateFile(flow, end);
  if (status == kIoOk) status = SyncFile(flow);
  // The file is closed whatever happened before, and an earlier failure keeps its status.
  if (CloseFile(flow) != kIoOk) status = status == kIoOk ? kIoOther : status;
  if (status != kIoOk) bink.BinkError = kBinkFlowFile;
}

// The closures keep a pointer to bink, which must outlive the returned set-up. Of the three that
// return a result, only add_domain can give false, when the domain list is full.
OutboundSetUp OutboundSetUpOf(BinkOut& bink) {
  BinkOut* b = &bink;
  OutboundSetUp set_up;
  set_up.add_domain = [b](std::string_view outbound_dir_name, std::string_view domain,
                          uint16_t zone) {
    BinkOutAddDomain(*b, outbound_dir_name, domain, zone);
    return b->BinkError == kBinkDone;
  };
  set_up.set_main_zone = [b](int16_t zone) {
    BinkOutSetMainZone(*b, zone);
    return b->BinkError == kBinkDone;
  };
  set_up.open = [b](std::string_view outbound_directory) {
    BinkOutInit(*b, outbound_directory);
    return b->BinkError == kBinkDone;
  };
  set_up.reserve_work_buffer = [b] {
    b->WorkBuffer.assign(kForwardWorkBufferSize, 0);
    b->WorkFill = 0;
  };
  return set_up;
}

}  // namespace qs
