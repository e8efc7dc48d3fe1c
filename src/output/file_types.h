// File-type detection by signature and the description lists FILES.BBS and
// DESCRIPT.ION.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct FileSignature {
  uint8_t length;        // 1..6
  uint8_t bytes[6];
  const char* extension;  // at most 3 characters
};

// Tested in order; the first entry whose bytes equal the start of the data wins.
extern const FileSignature kFileSignatures[14];

// The extension the first bytes of a file call for, or nullptr. `data` holds
// at least 8 bytes (bytes behind a short file are zero).
const char* DetectFileType(const uint8_t* data);

// The name with the extension the data call for: cut at the last "." and
// given "." + extension (at most 80 characters); a result equal to the old
// name in any letter case keeps the old name. Unchanged when nothing matches.
std::string ApplyFileType(std::string_view name, const uint8_t* data);

// Text from mail for a line-based file: CR, LF, NUL and every other byte below
// 0x20 are dropped.
std::string StripControlBytes(std::string_view text);

// FILEDESCSTYLE with "$SUBJECT" and then "$AREA" replaced (found in any
// letter case, never inside inserted text), at most 255 characters.
std::string ExpandDescription(std::string_view style, std::string_view subject, std::string_view area);

// The FILES.BBS line: the name padded with blanks to 12 characters, a blank,
// the text. The DESCRIPT.ION line: the name, a blank, the text.
std::string FilesBbsLine(std::string_view name, std::string_view text);
std::string DescriptIonLine(std::string_view name, std::string_view text);

// Appends the description lines for `name` in `directory` (ending in "/") to
// the lists that `filedesc` (kFileDesc* bits) selects. Subject and area come
// from mail; the lines are written in UTF-8 like the file names on disk. A list
// that cannot be opened is skipped silently.
void WriteDescriptions(std::string_view directory, std::string_view name, uint8_t filedesc,
                       std::string_view style, std::string_view subject, std::string_view area);

}  // namespace qs
