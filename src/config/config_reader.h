// The reader of QORVSIFT.INI: line syntax, sections, the [GENERAL] keys, the
// checks after the last line and the question that creates a missing
// directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_tables.h"
#include "config/netmail_tables.h"
#include "config/settings.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "system/error_code.h"
#include "system/io_status.h"

namespace qs {

// What reading the INI fills and uses: the settings and tables it fills, the
// outbound it sets up, the console for the questions and messages, and the
// run's error code.
struct ConfigContext {
  Settings& settings;
  AreaTables& areas;
  NetmailTables& netmail;
  OutboundSetUp outbound;
  ConsoleOutput& out;
  Screen& screen;
  ErrorCode& error;
};

inline constexpr const char* kIniFileName = "QORVSIFT.INI";
inline constexpr size_t kMaxIniLine = 255;
// The environment variable that names the INI of an installed copy, and the
// system-wide file read when the program's directory holds none.
inline constexpr const char* kIniVariable = "QORVSIFT_INI";
inline constexpr const char* kSystemIniPath = "/etc/qorvsift/QORVSIFT.INI";

// Where the INI is looked for, in order: the file named by QORVSIFT_INI when
// it is set and not empty (that file alone); otherwise QORVSIFT.INI in the
// program's own directory, then the system-wide file.
std::vector<std::string> IniCandidates(std::string_view environment_value,
                                       std::string_view program_directory);

// One place looked at, and why the INI could not be read from it.
struct IniAttempt {
  std::string path;
  IoStatus status = kIoOk;
};

// The stage of command bit 0: reads the first INI of IniCandidates that
// exists. On an error prints, to standard error, "error in line N of INI file
// !", "reason: ..." (or the reason alone when no line was read) and
// "INI file: <path>", and sets ErrorCode 254. When no file can be opened:
// "unable to read INI file" and each path tried with the system's reason.
void ReadConfiguration(ConfigContext& config);
// The same over an explicit list of candidates; a candidate that exists but
// cannot be read ends the search.
void ReadConfigurationFrom(ConfigContext& config, const std::vector<std::string>& candidates);
// The same for an INI file at an explicit path. Relative directories in the
// file are taken from the directory that holds it.
void ReadConfigurationFile(ConfigContext& config, std::string_view ini_path);

// True when the directory exists or was created. While AskBeforeCreate is
// set, asks "Create (Yes/No/All) ?" with a 60-second countdown (no answer:
// No; without a keyboard the answer is No at once). An empty path is false.
bool EnsureDirectory(ConfigContext& config, std::string_view path);

// A directory value of the INI as stored: relative to `base_directory`
// (which ends with "/"), with a trailing "/"; an empty value stays empty.
std::string IniDirectory(std::string_view base_directory, std::string_view value);

}  // namespace qs

namespace qs {

// The DUPEHANDLING keyword (upper-cased, exact) to its code; false when unknown.
bool DupeHandlingCode(std::string_view keyword, uint8_t& code);

}  // namespace qs
