// The reader of QORVSIFT.INI: line syntax, sections, the [GENERAL] keys, the
// checks after the last line and the question that creates a missing
// directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct Session;

inline constexpr const char* kIniFileName = "QORVSIFT.INI";
inline constexpr size_t kMaxIniLine = 255;

// The stage of command bit 0: reads QORVSIFT.INI from the program's own
// directory. On an error prints "error in line N of INI file !" and
// "reason: ..." (or the reason alone when no line was read) and sets
// ErrorCode 254.
void ReadConfiguration(Session& session);
// The same for an INI file at an explicit path. Relative directories in the
// file are taken from the directory that holds it.
void ReadConfigurationFile(Session& session, std::string_view ini_path);

// True when the directory exists or was created. While AskBeforeCreate is
// set, asks "Create (Yes/No/All) ?" with a 60-second countdown (no answer:
// No; without a keyboard the answer is No at once). An empty path is false.
bool EnsureDirectory(Session& session, std::string_view path);

// A directory value of the INI as stored: relative to `base_directory`
// (which ends with "/"), with a trailing "/"; an empty value stays empty.
std::string IniDirectory(std::string_view base_directory, std::string_view value);

}  // namespace qs

namespace qs {

// The DUPEHANDLING keyword (upper-cased, exact) to its code; false when unknown.
bool DupeHandlingCode(std::string_view keyword, uint8_t& code);

}  // namespace qs
