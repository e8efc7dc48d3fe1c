// Hooking qorvsift into CrossPoint (or OpenXP): every box configuration
// (*.bfg in any letter case) gets an input filter that calls the program,
// directly or through a call script QORVCALL.BAT that keeps a filter that
// was configured before.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

inline constexpr const char* kFilterKey = "Eingangsfilter=";
inline constexpr size_t kMaxFilterValue = 60;  // the field's width in the box configuration
inline constexpr size_t kMaxBoxFiles = 20;
inline constexpr const char* kCallScriptName = "QORVCALL.BAT";
inline constexpr const char* kProgramName = "qorvsift";
inline constexpr uint8_t kInstallXpError = 203;

// The next name of the scheme QORVCALL.BAT, QORVCAL0.BAT .. QORVCAL9.BAT,
// QORVCA10.BAT, ...: a digit run at the end of the base counts up (keeping
// its width), otherwise "0" is appended; the base is kept to 8 characters.
std::string NextFreeName(std::string_view name);

// A path in single quotes for a shell command line.
std::string ShellQuoted(std::string_view text);

// True when the directory can stand unquoted in a filter command line
// (letters, digits and / . _ - + , @ : and bytes above 0x7F only).
bool PlainCommandPath(std::string_view directory);

// The call line a call script gets: the program in the target directory,
// quoted, with the buffer name "$1".
std::string CallLine(std::string_view target_directory);

// Changes every box configuration of the CrossPoint directory
// `target_directory` (ends with "/") so that its input filter runs qorvsift.
// Nothing is changed unless every box file could be read and every new
// filter value fits; each box file is replaced as a whole. False (203) on
// any failure, with the reasons in `reasons`.
bool AdaptCrossPoint(std::string_view target_directory, std::vector<std::string>& reasons);

}  // namespace qs
