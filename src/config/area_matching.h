// Area and address matching: the wildcard comparison of area names, and the
// lookups in the area and netmail tables that the configuration built.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "system/fido_address.h"

namespace qs {

struct AreaTables;
struct NetmailTables;
struct Settings;

// "*" stands for any sequence; everything else must be equal (the callers
// compare upper-cased text). What is left of the text after the pattern is
// used up is not looked at: "FIDO" matches "FIDO.GER".
bool WildcardMatch(std::string_view pattern, std::string_view text);

// Is coded data in this area decoded? The last matching [DECODEAREA] entry
// decides; none means yes.
bool IsDecodeArea(const AreaTables& tables, std::string_view area);

// What is done with a message of this input kind (InputKind bit: 1 text,
// 2 packet, 4 stored message, 8 ZConnect) and area: 0 NO, 1 SHORTEN,
// 2 DELETE, 3 MAYDELETE. With an empty area, any entry for the kind whose
// action is not NO counts. Text files are never deleted, only shortened.
uint8_t ModifyModeFor(const AreaTables& tables, uint8_t kind, std::string_view area);

// Target directory and duplicate handling of a complete file: the first
// [EXTRACTPATH] entry whose area pattern and extension fit, else EXTRACTPATH
// and DUPEHANDLING of the settings.
void ExtractPathFor(const Settings& settings, const AreaTables& tables,
                    std::string_view area, std::string_view file_name,
                    std::string& path, uint8_t& dupe_handling);

// Does a netmail to this recipient have its files forwarded? The last
// matching filter entry decides (its "+" or "-"); none means no.
bool NetmailFilterCheck(const NetmailTables& tables, const FidoAddress& address,
                        std::string_view recipient_name);

}  // namespace qs
