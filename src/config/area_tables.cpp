// The handlers of [DECODEAREA], [MODIFYAREA] and [EXTRACTPATH].
#include "config/area_tables.h"

#include "config/config_reader.h"
#include "config/ini_sections.h"
#include "config/settings.h"
#include "system/file_services.h"

namespace qs {

namespace {

// Longer patterns are cut to this length without an error.
constexpr size_t kMaxPattern = 80;

std::string TableFullReason() {
  return "you reached the maximum of " + std::to_string(kMaxAreaEntries) + " entrys for areas!";
}

std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, max));
}

// Removes and returns the text before the first "," (all of it when there is
// none) together with that ",". `found` tells whether a "," was there.
std::string_view TakeField(std::string_view& text, bool* found = nullptr) {
  size_t comma = text.find(',');
  std::string_view field = text.substr(0, comma);
  // After "A," and after "A" the remaining text is empty alike; only this flag tells the two
  // apart.
  if (found) *found = comma != std::string_view::npos;
  text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  return field;
}

}  // namespace

// The code is the keyword's index in kDupeHandlingNames, so reordering that table changes what
// each stored code means. `code` keeps its value when the keyword is unknown.
bool DupeHandlingCode(std::string_view keyword, uint8_t& code) {
  for (size_t i = 0; i < kDupeHandlingCount; ++i) {
    if (keyword == kDupeHandlingNames[i]) {
      code = static_cast<uint8_t>(i);
      return true;
    }
  }
  return false;
}

void HandleDecodeAreaLine(AreaTables& tables, std::string_view upper, std::string& reason) {
  // A sign alone is refused, so a stored pattern is never empty.
  if (upper.size() < 2 || (upper[0] != '+' && upper[0] != '-')) {
    reason = "incorrect line: " + std::string(upper);
    return;
  }
  if (tables.DecodeAreaTable.size() >= kMaxAreaEntries) {
    reason = TableFullReason();
    return;
  }
  tables.DecodeAreaTable.push_back(DecodeAreaEntry{upper[0] == '+', Cut(upper.substr(1), kMaxPattern)});
}

// Splits a line into pattern, action and kinds. "*,SHORTEN,PKT+MSG" gives pattern "*",
// ModifyShorten and Kinds 2 | 4 = 6. The entry is stored only once all three fields have proved
// valid.
void HandleModifyAreaLine(AreaTables& tables, std::string_view raw, std::string_view upper,
                          std::string& reason) {
  std::string_view rest = upper;
  ModifyAreaEntry entry;
  entry.Pattern = Cut(TakeField(rest), kMaxPattern);
  std::string_view action = TakeField(rest);
  bool valid = true;
  if (action == "NO") {
    entry.Action = ModifyNo;
  } else if (action == "SHORTEN") {
    entry.Action = ModifyShorten;
  } else if (action == "DELETE") {
    entry.Action = ModifyDelete;
  } else if (action == "MAYDELETE") {
    entry.Action = ModifyMayDelete;
  } else {
    valid = false;
  }
  // The kinds: at least one item, items joined by "+".
  while (valid) {
    size_t plus = rest.find('+');
    std::string_view item = rest.substr(0, plus);
    if (item == "PKT") {
      entry.Kinds |= KindFidoPacket;
    } else if (item == "MSG") {
      entry.Kinds |= KindFidoMessage;
    } else if (item == "ZCONNECT") {
      entry.Kinds |= KindZConnect;
    } else if (item == "TEXT") {
      entry.Kinds |= KindText;
    } else {
      valid = false;
    }
    // The loop ends after the item without a "+" behind it. A missing kinds field or a trailing
    // "+" yields an empty item, which fails as unknown, so no entry is stored with Kinds 0.
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!valid) {
    reason = "incorrect line: " + std::string(raw);
    return;
  }
  if (tables.ModifyAreaTable.size() >= kMaxAreaEntries) {
    reason = TableFullReason();
    return;
  }
  tables.ModifyAreaTable.push_back(std::move(entry));
}

// Reads path, duplicate handling, area pattern and quoted extension in that order. Errors are
// collected in `reason` while parsing goes on, and the entry is added only if none was found.
void HandleExtractPathLine(ConfigContext& config, std::string_view base_directory,
                           std::string_view raw, std::string_view upper, std::string& reason) {
  AreaTables& tables = config.areas;
  // Checked first so that the user is not asked about a directory for an entry that could not be
  // stored anyway.
  if (tables.ExtractPathTable.size() >= kMaxAreaEntries) {
    reason = TableFullReason();
    return;
  }
  ExtractPathEntry entry;
  // Raw and upper-cased copies have the same length; fields are cut from both.
  std::string_view raw_rest = raw;
  std::string_view rest = upper;
  // The path comes from the raw line to keep its case; the same field is then dropped from the
  // upper-cased copy, so that `rest` starts at the duplicate handling.
  const std::string_view path_text = TakeField(raw_rest);
  TakeField(rest);
  bool valid = true;
  entry.Path = IniDirectory(base_directory, path_text);
  if (entry.Path.empty()) {
    // No directory at all: never fall back to the current or root directory.
    valid = false;
  } else if (!EnsureDirectory(config, entry.Path)) {
    // Parsing continues, and a syntax error found further on replaces this reason.
    reason = entry.Path + " doesn't exist";
  }

  std::string_view dupe = TakeField(rest);
  if (dupe.empty()) {
    // Takes the setting as read so far: a DUPEHANDLING line further down the INI does not reach
    // this entry.
    entry.DupeHandling = config.settings.DUPEHANDLING;
  } else if (!DupeHandlingCode(dupe, entry.DupeHandling)) {
    reason = "invalid DUPEHANDLING setting: " + std::string(dupe);
  }

  // A comma right here means an empty pattern field, and the entry fits any area. With DIR,,,"ZIP"
  // the rest is ,"ZIP" at this point, and removing the comma leaves the quoted extension.
  if (!rest.empty() && rest[0] == ',') {
    entry.HasPattern = false;
    rest.remove_prefix(1);
  } else {
    bool comma = false;
    std::string_view pattern = TakeField(rest, &comma);
    entry.HasPattern = true;
    entry.Pattern = Cut(pattern, kMaxPattern);
    // The comma behind a pattern is required even when no extension follows: "DIR,,FIDO*," is
    // accepted, "DIR,,FIDO*" is not.
    if (!comma) valid = false;
  }

  if (valid && !rest.empty()) {
    if (rest[0] != '"') {
      valid = false;
    } else {
      entry.HasExtension = true;
      // Takes up to three characters behind the quote and cuts them at a closing one: "GZ" in
      // quotes is first read as GZ" and ends as GZ.
      std::string_view ext = rest.substr(1, 3);
      entry.Extension = std::string(ext.substr(0, ext.find('"')));
    }
  }

  if (!valid) {
    reason = "incorrect line: " + std::string(raw);
    return;
  }
  // Only a line without any error gets its directory settled: a directory the
  // user declined to create is not created behind his back.
  if (!reason.empty()) return;
  if (!ProvideDirectory(entry.Path)) {
    reason = entry.Path + " doesn't exist";
    return;
  }
  // Appending keeps the INI order, on which the first-fit search in ExtractPathFor depends.
  tables.ExtractPathTable.push_back(std::move(entry));
}

// clear() alone keeps the capacity; shrink_to_fit() asks for the memory to be given back. The
// tables can be filled again afterwards.
void FreeAreaTables(AreaTables& tables) {
  tables.DecodeAreaTable.clear();
  tables.DecodeAreaTable.shrink_to_fit();
  tables.ModifyAreaTable.clear();
  tables.ModifyAreaTable.shrink_to_fit();
  tables.ExtractPathTable.clear();
  tables.ExtractPathTable.shrink_to_fit();
}

}  // namespace qs
