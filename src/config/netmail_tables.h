// The netmail sections: [NETMAILFILTER], [FILTERSETTINGS], [SHORTTEXT] and
// [SENDTEXT]. They configure the forwarding of decoded files that arrived in
// netmail.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/fido_address.h"

namespace qs {

struct ConfigContext;

// The outbound set-up the [FILTERSETTINGS] section drives, handed in by the
// caller (the forwarding subsystem owns the outbound). Each call returns
// false when the outbound refused it.
struct OutboundSetUp {
  std::function<bool(std::string_view outbound_dir_name, std::string_view domain, uint16_t zone)>
      add_domain;
  std::function<bool(int16_t zone)> set_main_zone;
  std::function<bool(std::string_view outbound_directory)> open;
  // Called once the INI was read and forwarding is configured.
  std::function<void()> reserve_work_buffer;
};

struct NetmailFilterEntry {
  FidoAddress Address;  // a "*" component holds kAddressWildcard
  std::string Name;     // recipient, upper-cased, max 36; empty = any name
  bool AnyZone = false;
  bool AnyNet = false;
  bool AnyNode = false;
  bool AnyPoint = false;
  bool Include = true;  // "+" line forwards, "-" line does not
};

// Message formats of a send route.
inline constexpr uint8_t kRouteFormatPkt = 2;
inline constexpr uint8_t kRouteFormatMsg = 4;

// Attribute words (FTS-0001 bits): private, kill/sent, local for the notice;
// also file attached and hold for the file-attach message.
inline constexpr uint16_t kDefaultNoticeAttribute = 385;
inline constexpr uint16_t kDefaultAttachAttribute = 913;

struct SendRoute {
  uint8_t Format = kRouteFormatMsg;  // kRouteFormatMsg or kRouteFormatPkt
  std::string Directory;             // ends with "/"; empty: the input file's directory
  bool Binkley = false;              // BINKLEY: file held in the outbound; ATTACH: file attach
  uint16_t NoticeAttribute = kDefaultNoticeAttribute;
  uint16_t AttachAttribute = kDefaultAttachAttribute;
};

inline constexpr size_t kMaxFilterName = 36;
inline constexpr size_t kMaxTextLine = 127;

struct NetmailTables {
  std::vector<NetmailFilterEntry> filter;  // in line order
  std::vector<FidoAddress> akas;           // own addresses; the first is the main one

  // [FILTERSETTINGS]
  int32_t MINSIZE = 2048;       // smallest coded part (bytes) that is forwarded
  int16_t HOLDDAYS = 14;        // days a file waits in the Binkley outbound
  bool ATTACHMESSAGE = false;   // the file-attach message gets a body line
  bool ATTACHPATH = false;      // the file-attach subject holds the full path
  std::string FILEPATH;         // ends with "/"; empty until read (becomes EXTRACTPATH)
  SendRoute SENDMSG{kRouteFormatMsg, {}, false, kDefaultNoticeAttribute, kDefaultAttachAttribute};  // netmail that arrived as stored messages
  SendRoute SENDPKT{kRouteFormatPkt, {}, false, kDefaultNoticeAttribute, kDefaultAttachAttribute};  // netmail that arrived in packets

  std::vector<std::string> ShortText;  // note replacing a coded block in netmail
  std::vector<std::string> SendText;   // subject, then the body of the notice
};

// The netmail filter has entries (forwarding is configured).
inline bool NetmailFilterActive(const NetmailTables& tables) { return !tables.filter.empty(); }

// One line of a section each; `raw` is the trimmed line as written, `upper`
// its upper-cased copy. A bad line sets `reason`.
void HandleNetmailFilterLine(NetmailTables& tables, std::string_view raw,
                             std::string_view upper, std::string& reason);
// OUTBOUNDPATH goes to `outbound_path` (the reader hands it to the outbound
// set-up in its final checks). Relative directories are taken from
// `base_directory` (ends with "/").
void HandleFilterSettingsLine(ConfigContext& config, std::string_view base_directory,
                              std::string_view raw, std::string_view upper,
                              std::string& outbound_path, std::string& reason);
void HandleTextLine(std::vector<std::string>& list, std::string_view raw);

// The own address for a zone: the first AKA of that zone, else the first
// AKA (a default address when there is none at all).
FidoAddress AkaForZone(const NetmailTables& tables, uint16_t zone);
// FormatAddress of AkaForZone, at most 80 characters.
std::string FormatAkaForZone(const NetmailTables& tables, uint16_t zone);

}  // namespace qs
