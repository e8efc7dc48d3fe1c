// The handlers of [NETMAILFILTER], [FILTERSETTINGS], [SHORTTEXT] and [SENDTEXT].
#include "config/netmail_tables.h"

#include "config/config_reader.h"
#include "config/settings.h"
#include "system/file_services.h"

namespace qs {

namespace {

// Turns lines of the four netmail sections into entries of NetmailTables and calls on the
// outbound. The handlers that can reject a line do so by setting `reason` and otherwise leave it
// alone. Keywords are matched in the upper-cased view, while paths and texts come from the raw
// one, so their case survives. The address lookups at the end read the AKA list filled here.
constexpr const char* kBinkOutFailed = "error calling an BinkOut function";

std::string InvalidCommand(std::string_view raw) { return "invalid command: " + std::string(raw); }

// SENDMSG / SENDPKT: format "," directory "," mode "," number ["," number].
void ParseSendRoute(std::string_view base_directory, std::string_view raw_line,
                    std::string_view raw_value, std::string_view upper_value, SendRoute& route,
                    std::string& reason) {
  // Traced with "MSG,/out/,ATTACH,385,913": the format is MSG, the directory "/out/", Binkley is
  // false, and the two numbers become the notice and attach attributes.
  if (upper_value.substr(0, 3) == "MSG") {
    route.Format = kRouteFormatMsg;
  } else {
    route.Format = kRouteFormatPkt;
    if (upper_value.substr(0, 3) != "PKT") {
      reason = InvalidCommand(raw_line);
      return;
    }
  }
  // Drops the three-letter format and the separator after it. The minimum covers a bare "MSG",
  // because remove_prefix beyond the end is undefined.
  size_t cut = std::min<size_t>(4, upper_value.size());
  raw_value.remove_prefix(cut);
  upper_value.remove_prefix(cut);

  // An empty directory field, as in "MSG,,BINKLEY,385", also clears a directory set by an earlier
  // line.
  if (!upper_value.empty() && upper_value[0] == ',') {
    route.Directory.clear();
    raw_value.remove_prefix(1);
    upper_value.remove_prefix(1);
  } else {
    // The comma is found in the raw view, yet the same count is cut from both views. They must
    // therefore stay equally long and aligned, or the mode would be read from the wrong place.
    size_t comma = raw_value.find(',');
    route.Directory = IniDirectory(base_directory, raw_value.substr(0, comma));
    size_t drop = comma == std::string_view::npos ? raw_value.size() : comma + 1;
    raw_value.remove_prefix(drop);
    upper_value.remove_prefix(drop);
    // The directory is only checked here, not created. An empty one passes, since it stands for
    // the input file's directory.
    if (!route.Directory.empty() && !DirectoryExists(route.Directory)) {
      reason = route.Directory + " doesn't exist";
      return;
    }
  }

  if (upper_value.substr(0, 7) == "BINKLEY") {
    route.Binkley = true;
    // Eight is the keyword plus its comma; the ATTACH branch drops seven for the same reason.
    upper_value.remove_prefix(std::min<size_t>(8, upper_value.size()));
  } else {
    route.Binkley = false;
    if (upper_value.substr(0, 6) != "ATTACH") reason = InvalidCommand(raw_line);
    upper_value.remove_prefix(std::min<size_t>(7, upper_value.size()));
  }

  // A second number is stored for either mode. With a single number AttachAttribute keeps its
  // previous value, which BINKLEY accepts and ATTACH does not.
  size_t comma = upper_value.find(',');
  if (comma != std::string_view::npos) {
    route.NoticeAttribute = static_cast<uint16_t>(ParseNumber(upper_value.substr(0, comma)));
    route.AttachAttribute = static_cast<uint16_t>(ParseNumber(upper_value.substr(comma + 1)));
  } else {
    route.NoticeAttribute = static_cast<uint16_t>(ParseNumber(upper_value));
    // A file attach needs both attribute words.
    if (!route.Binkley) reason = InvalidCommand(raw_line);
  }
}

// Takes exactly YES or NO. With other text the flag is left as it was, so a rejected line doesn't
// change the setting.
bool YesNo(std::string_view upper_value, bool& flag) {
  if (upper_value == "YES") {
    flag = true;
  } else if (upper_value == "NO") {
    flag = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void HandleNetmailFilterLine(NetmailTables& tables, std::string_view raw,
                             std::string_view upper, std::string& reason) {
  NetmailFilterEntry entry;
  if (upper.empty() || (upper[0] != '+' && upper[0] != '-')) {
    reason = "invalid command: " + std::string(upper);
    return;
  }
  entry.Include = upper[0] == '+';
  std::string_view rest = upper.substr(1);
  size_t at = rest.find('@');
  if (at != std::string_view::npos) {
    // Only the stored name is shortened. The cut below uses the full position of the "@", so the
    // address is found after an overlong name too.
    entry.Name = std::string(rest.substr(0, std::min(at, kMaxFilterName)));
    rest.remove_prefix(at + 1);
  }
  if (!ParseAddress(rest, entry.Address)) {
    reason = "bad address:" + std::string(raw);
    return;
  }
  entry.AnyZone = entry.Address.Zone == kAddressWildcard;
  entry.AnyNet = entry.Address.Net == kAddressWildcard;
  entry.AnyNode = entry.Address.Node == kAddressWildcard;
  // An address written without a point doesn't count as matching any point, hence the extra
  // HasPoint test.
  entry.AnyPoint = entry.Address.HasPoint && entry.Address.Point == kAddressWildcard;
  tables.filter.push_back(std::move(entry));
}

// Splits the line at its first "=", so a value may contain more of them. Blanks around the "=" are
// not removed here, and a key must match exactly.
void HandleFilterSettingsLine(ConfigContext& config, std::string_view base_directory,
                              std::string_view raw, std::string_view upper,
                              std::string& outbound_path, std::string& reason) {
  NetmailTables& tables = config.netmail;
  size_t eq = upper.find('=');
  std::string_view key = upper.substr(0, eq);
  std::string_view value = eq == std::string_view::npos ? std::string_view() : raw.substr(eq + 1);
  std::string_view upper_value =
      eq == std::string_view::npos ? std::string_view() : upper.substr(eq + 1);

  if (key == "DOMAIN") {
    size_t first = value.find(',');
    // A missing first comma is carried over as npos, so the one test below catches both missing
    // commas.
    size_t second = first == std::string_view::npos ? first : value.find(',', first + 1);
    if (second == std::string_view::npos) {
      reason = InvalidCommand(raw);
      return;
    }
    uint16_t zone = static_cast<uint16_t>(ParseNumber(value.substr(0, first)));
    // The arguments go in reverse order of the line: "2,fidonet,out" calls add_domain with "out",
    // "fidonet" and 2.
    if (!config.outbound.add_domain(value.substr(second + 1),
                                    value.substr(first + 1, second - first - 1), zone)) {
      reason = kBinkOutFailed;
    }
  } else if (key == "AKA") {
    FidoAddress address;
    if (!ParseAddress(value, address)) {
      reason = "bad address:" + std::string(raw);
      return;
    }
    tables.akas.push_back(address);
    // True just for the first address stored, so later AKA lines leave the main zone alone.
    if (tables.akas.size() == 1) {
      if (!config.outbound.set_main_zone(static_cast<int16_t>(address.Zone))) {
        reason = kBinkOutFailed;
      }
    }
  } else if (key == "OUTBOUNDPATH") {
    outbound_path = IniDirectory(base_directory, value);
  } else if (key == "FILEPATH") {
    tables.FILEPATH = IniDirectory(base_directory, value);
  } else if (key == "MINSIZE") {
    tables.MINSIZE = ParseNumber(value);
  } else if (key == "HOLDDAYS") {
    tables.HOLDDAYS = static_cast<int16_t>(ParseNumber(value));
  } else if (key == "ATTACHMESSAGE") {
    if (!YesNo(upper_value, tables.ATTACHMESSAGE)) reason = InvalidCommand(raw);
  } else if (key == "ATTACHPATH") {
    if (!YesNo(upper_value, tables.ATTACHPATH)) reason = InvalidCommand(raw);
  } else if (key == "SENDMSG") {
    ParseSendRoute(base_directory, raw, value, upper_value, tables.SENDMSG, reason);
  } else if (key == "SENDPKT") {
    ParseSendRoute(base_directory, raw, value, upper_value, tables.SENDPKT, reason);
  } else {
    reason = InvalidCommand(raw);
  }
}

void HandleTextLine(std::vector<std::string>& list, std::string_view raw) {
  // Cuts after 127 bytes and keeps the case as written.
  list.emplace_back(raw.substr(0, kMaxTextLine));
}

// Line order decides: with 2:240/1, 2:240/5 and 1:1/1 stored, zone 2 gives 2:240/1, and so does
// the unlisted zone 3.
FidoAddress AkaForZone(const NetmailTables& tables, uint16_t zone) {
  for (const FidoAddress& aka : tables.akas) {
    if (aka.Zone == zone) return aka;
  }
  if (!tables.akas.empty()) return tables.akas.front();
  return FidoAddress{};
}

std::string FormatAkaForZone(const NetmailTables& tables, uint16_t zone) {
  std::string text = FormatAddress(AkaForZone(tables, zone));
  if (text.size() > 80) text.resize(80);
  return text;
}

}  // namespace qs
