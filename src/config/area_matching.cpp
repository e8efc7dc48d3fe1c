// Area and address matching over the tables the configuration built.
#include "config/area_matching.h"

#include "config/area_tables.h"
#include "config/netmail_tables.h"
#include "config/settings.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

// Equal leading characters are stripped from both sides, then each "*" segment is searched at its
// leftmost place. Leftmost is enough because the end of the text is not anchored. "FIDO*GER" on
// "FIDO.X.GER" leaves ".X.GER", finds "GER" at 3 and uses up the pattern. An empty pattern matches
// any text.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || pattern[0] != '*') {
    size_t i = 0;
    while (i < pattern.size() && i < text.size() && pattern[i] != '*' &&
           pattern[i] == text[i]) {
      ++i;
    }
    pattern.remove_prefix(i);
    text.remove_prefix(i);
  }
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    std::string_view segment = pattern.substr(0, pattern.find('*'));
    // An empty segment, as after a trailing "*", is found at 0. A failed search therefore leaves
    // its segment in the pattern, which makes the result false.
    size_t at = text.find(segment);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + segment.size());
    pattern.remove_prefix(segment.size());
  }
  return pattern.empty();
}

bool IsDecodeArea(const AreaTables& tables, std::string_view area) {
  const std::string upper = UpperCase(area);
  bool result = true;
  // No early exit, since later entries override earlier ones: "-*" followed by "+FIDO*" decodes
  // only areas starting with FIDO.
  for (const DecodeAreaEntry& entry : tables.DecodeAreaTable) {
    if (WildcardMatch(entry.Pattern, upper)) result = entry.Include;
  }
  return result;
}

uint8_t ModifyModeFor(const AreaTables& tables, uint8_t kind, std::string_view area) {
  const std::string upper = UpperCase(area);
  uint8_t result = ModifyNo;
  for (const ModifyAreaEntry& entry : tables.ModifyAreaTable) {
    if ((entry.Kinds & kind) == 0) continue;
    // Without an area name the patterns are not compared, and NO cannot cancel an earlier action:
    // SHORTEN followed by NO stays SHORTEN here, but gives NO for an area both entries match.
    if (upper.empty()) {
      if (entry.Action != ModifyNo) result = entry.Action;
    } else if (WildcardMatch(entry.Pattern, upper)) {
      result = entry.Action;
    }
  }
  // Done after the loop so that it holds whichever entry decided.
  if (kind == KindText && (result == ModifyDelete || result == ModifyMayDelete)) {
    result = ModifyShorten;
  }
  return result;
}

void ExtractPathFor(const Settings& settings, const AreaTables& tables,
                    std::string_view area, std::string_view file_name,
                    std::string& path, uint8_t& dupe_handling) {
  path = settings.EXTRACTPATH;
  dupe_handling = settings.DUPEHANDLING;
  std::string extension = UpperCase(ExtractExtension(file_name));
  // Table entries hold at most three characters, so a longer extension could never equal one.
  if (extension.size() > 3) extension.resize(3);
  const std::string upper_area = UpperCase(area);
  // Unlike the other lookups, the first fit ends the search, so a narrow entry has to stand before
  // a broad one in the INI.
  for (const ExtractPathEntry& entry : tables.ExtractPathTable) {
    if (entry.HasPattern && !WildcardMatch(entry.Pattern, upper_area)) continue;
    if (entry.HasExtension && entry.Extension != extension) continue;
    path = entry.Path;
    dupe_handling = entry.DupeHandling;
    return;
  }
}

bool NetmailFilterCheck(const NetmailTables& tables, const FidoAddress& address,
                        std::string_view recipient_name) {
  const std::string upper_name = UpperCase(recipient_name);
  bool match = false;
  for (const NetmailFilterEntry& entry : tables.filter) {
    // An entry without a name applies to every recipient; a named one is compared with the
    // upper-cased recipient, so it must be held in upper case.
    if (!entry.Name.empty() && entry.Name != upper_name) continue;
    if (!entry.AnyZone && entry.Address.Zone != address.Zone) continue;
    if (!entry.AnyNet && entry.Address.Net != address.Net) continue;
    if (!entry.AnyNode && entry.Address.Node != address.Node) continue;
    // An entry without a point covers all points of its node.
    if (entry.Address.HasPoint && !entry.AnyPoint && entry.Address.Point != address.Point) {
      continue;
    }
    match = entry.Include;
  }
  return match;
}

}  // namespace qs
