// Names of created files: the one place where a name from mail becomes a file
// name, the numbered name variants of the duplicate handling, and the
// conversion to the file system's UTF-8.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qs {

// Longest name of a created file (code page 437 bytes).
inline constexpr size_t kOutputNameMax = 80;

// A file name from mail (a "begin", "section" or MIME name, a subject, a
// BinHex header), made safe to create inside its target directory:
// everything up to the last "/" or "\" is dropped; NUL, bytes below 0x20 and
// 0x7F are dropped; an empty result, "." or ".." becomes "UNKNOWN"; a leading
// "." becomes "_"; a name that the program itself uses (QORVSIFT.*,
// QORVBINK.*, QORVREN.CMD, QORVCALL.BAT, FILES.BBS, DESCRIPT.ION, in any
// letter case) gets a leading "_". The result is at most 80 bytes, still in
// code page 437. Applying it twice changes nothing.
std::string MakeOutputName(std::string_view mail_name);

// True for the program's own fixed names, in any letter case.
bool IsProgramFileName(std::string_view name);

// The name as the file system gets it: code page 437 converted to UTF-8.
std::string FileSystemName(std::string_view name);

// Duplicate handling mode values used by MakeVariant (the DUPEHANDLING codes).
// NumberSuffix: takes the trailing decimal digits of `text` off and appends
// their value + 1 with leading zeros to the former width ("0" when there were
// none); an overlong suffix becomes empty, and the text is cut so that text +
// suffix fit `maximum`.
std::string NumberSuffix(std::string_view text, size_t maximum);

// The next numbered variant of `name` for a duplicate mode: RENAMEEXT numbers
// the extension (3 characters), every other mode numbers the base (80
// characters with long names, else 8). Without long names the extension is cut
// to 3 characters first.
std::string MakeVariant(uint8_t mode, std::string_view name, bool long_name);

}  // namespace qs
