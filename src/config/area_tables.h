// The tables of [DECODEAREA], [MODIFYAREA] and [EXTRACTPATH], in the order of
// the INI lines, and the handlers that add one line each.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct ConfigContext;

// Most entries one area table takes.
inline constexpr size_t kMaxAreaEntries = 65535;

// [MODIFYAREA] actions: what is done with a message whose coded data were stored.
enum ModifyMode : uint8_t {
  ModifyNo = 0,
  ModifyShorten = 1,
  ModifyDelete = 2,
  ModifyMayDelete = 3,
};

// Kind of an input file. The values are bits: a [MODIFYAREA] entry combines
// them in a set (TEXT, PKT, MSG, ZCONNECT).
enum InputKind : uint8_t {
  KindText = 1,
  KindFidoPacket = 2,
  KindFidoMessage = 4,
  KindZConnect = 8,
};

struct DecodeAreaEntry {
  bool Include = true;  // "+" line
  std::string Pattern;  // upper-cased, max 80, "*" wildcards
};

struct ModifyAreaEntry {
  std::string Pattern;  // upper-cased, max 80, may be empty
  uint8_t Action = ModifyNo;
  uint8_t Kinds = 0;    // InputKind bits
};

struct ExtractPathEntry {
  std::string Path;     // as written, ends with "/"
  uint8_t DupeHandling = 0;
  bool HasPattern = false;
  std::string Pattern;  // upper-cased, max 80
  bool HasExtension = false;
  std::string Extension;  // upper-cased, max 3, no dot
};

struct AreaTables {
  std::vector<DecodeAreaEntry> DecodeAreaTable;
  std::vector<ModifyAreaEntry> ModifyAreaTable;
  std::vector<ExtractPathEntry> ExtractPathTable;
};

// One line of a section each. `raw` is the trimmed line as written, `upper`
// its upper-cased copy. On a bad line `reason` gets the error text; the
// reader stops there.
void HandleDecodeAreaLine(AreaTables& tables, std::string_view upper, std::string& reason);
void HandleModifyAreaLine(AreaTables& tables, std::string_view raw, std::string_view upper,
                          std::string& reason);
// Also makes sure the directory exists (may ask whether to create it).
// `base_directory` (ends with "/") is where a relative path is taken from.
void HandleExtractPathLine(ConfigContext& config, std::string_view base_directory,
                           std::string_view raw, std::string_view upper, std::string& reason);

// Empties the three tables (closing sequence).
void FreeAreaTables(AreaTables& tables);

}  // namespace qs
