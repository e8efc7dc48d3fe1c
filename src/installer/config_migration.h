// Carrying an old configuration into a new QORVSIFT.INI: the settings and
// lists read from the old file (older key names and forms included), and the
// new file written from the template shipped with the installer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_tables.h"
#include "config/netmail_tables.h"
#include "config/settings.h"

namespace qs {

// An [EXTRACTPATH] entry as the migration keeps it: the duplicate field may
// be empty, and is then written back empty.
struct MigratedExtractPath {
  std::string Path;  // letter case as written, ends with "/"
  bool HasDupeHandling = false;
  uint8_t DupeHandling = kDupeCompare;
  bool HasPattern = false;
  std::string Pattern;  // upper-cased, max 80
  bool HasExtension = false;
  std::string Extension;  // upper-cased, max 3
};

// Everything the new file gets: the installer's defaults, filled from an old
// file on an update.
struct MigratedSettings {
  Settings general;        // [GENERAL]
  NetmailTables netmail;   // [NETMAILFILTER], [FILTERSETTINGS], [SHORTTEXT], [SENDTEXT]
  std::string OUTBOUNDPATH;
  std::vector<std::string> domains;  // raw values of DOMAIN lines
  AreaTables areas;                  // [DECODEAREA] and [MODIFYAREA]
  std::vector<MigratedExtractPath> extract_paths;
};

// A line of the old file that was not carried over, and why.
struct DroppedLine {
  int line_number = 0;
  std::string text;    // the line as read (at most 255 characters of it)
  std::string reason;
};

inline constexpr const char* kOldIniCopyName = "QORVSIFT.IN_";

// Result codes of the installer that the configuration writer sets.
inline constexpr uint8_t kInstallFinished = 200;
inline constexpr uint8_t kInstallIniError = 202;

// Reads an old QORVSIFT.INI into `settings`. Lines that cannot be used are
// left out and listed in `dropped`. False when the file cannot be read (then
// nothing is taken from it).
bool ReadOldConfiguration(std::string_view ini_path, MigratedSettings& settings,
                          std::vector<DroppedLine>& dropped);

// The new file's text (lines ended by CR LF) from the template's text.
// The settings' lists are used up as they are written.
std::string BuildConfigurationText(std::string_view template_text, MigratedSettings& settings);

// Writes target_directory + "QORVSIFT.INI" from setup_directory's template:
// the three data directories get their defaults and are created, an existing
// file is kept as "QORVSIFT.IN_", and the new file replaces the old one in one
// rename. Returns 200 on success, 202 on failure (`reason` tells why).
uint8_t WriteConfigurationFile(std::string_view setup_directory, std::string_view target_directory,
                               MigratedSettings& settings, std::string* reason = nullptr);

// The text form of an address in the new file: zone ":" net "/" node, and
// "." point when a point was given; wildcards as "*".
std::string MigratedAddressText(const FidoAddress& address);

}  // namespace qs
