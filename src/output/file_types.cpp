/*
 * Recognises a file by its leading bytes and gives it the matching extension, and builds the lines
 * appended to the description lists. ApplyFileType asks DetectFileType, which scans the constant
 * signature table. WriteDescriptions expands the style once and passes the same text to the line
 * builder of each selected list. Lengths are counted in code page 437 bytes, and the conversion to
 * UTF-8 comes last, just before a line is written.
 */
#include "output/file_types.h"

#include <cstring>

#include "config/settings.h"
#include "output/output_names.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

// No entry here is the beginning of another. A longer signature that starts with an existing
// shorter one has to stand before it, or it is never reached.
const FileSignature kFileSignatures[14] = {
    {6, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}, "RAR"},
    {2, {0x50, 0x4B}, "ZIP"},
    {2, {0x60, 0xEA}, "ARJ"},
    {2, {0x1A, 0x08}, "ARC"},
    {2, {0x1A, 0x09}, "ARC"},
    {2, {0x1A, 0x0B}, "PAK"},
    {3, {0x5A, 0x4F, 0x4F}, "ZOO"},
    {5, {0x48, 0x4C, 0x53, 0x51, 0x5A}, "SQZ"},
    {4, {0x52, 0x49, 0x46, 0x46}, "WAV"},
    {6, {0x43, 0x72, 0x65, 0x61, 0x74, 0x69}, "VOC"},
    {4, {0x4D, 0x54, 0x68, 0x64}, "MID"},
    {6, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, "JPG"},
    {2, {0x42, 0x4D}, "BMP"},
    {4, {0x47, 0x49, 0x46, 0x38}, "GIF"},
};

const char* DetectFileType(const uint8_t* data) {
  for (const FileSignature& sig : kFileSignatures) {
    // Compares just sig.length bytes, so the zero filling of shorter entries takes no part.
    if (std::memcmp(sig.bytes, data, sig.length) == 0) return sig.extension;
  }
  return nullptr;
}

std::string ApplyFileType(std::string_view name, const uint8_t* data) {
  const char* extension = DetectFileType(data);
  if (!extension) return std::string(name);
  size_t dot = name.rfind('.');
  // Without a dot rfind gives npos and substr keeps the whole name: for GIF data "README" becomes
  // "README.GIF" and "PHOTO.DAT" becomes "PHOTO.GIF".
  std::string result(name.substr(0, dot));
  result += '.';
  result += extension;
  if (result.size() > kOutputNameMax) result.resize(kOutputNameMax);
  // "photo.gif" would come out as "photo.GIF"; the old spelling is kept.
  if (EqualNoCase(result, name)) return std::string(name);
  return result;
}

std::string StripControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The unsigned cast keeps bytes from 0x80 up, which would be negative in a signed char and be
    // dropped.
    if (static_cast<uint8_t>(ch) >= 0x20) out.push_back(ch);
  }
  return out;
}

namespace {

// Replaces every occurrence of `key` (any letter case) in `text` by `value`,
// scanning on behind each inserted value.
void ReplaceNoCase(std::string& text, std::string_view key, std::string_view value) {
  std::string upper_key = UpperCase(key);
  size_t pos = 0;
  // The sum avoids a subtraction that would wrap around when the text is shorter than the key. The
  // key must not be empty, since an empty value would then leave pos standing still.
  while (pos + key.size() <= text.size()) {
    if (UpperCase(std::string_view(text).substr(pos, key.size())) == upper_key) {
      text.replace(pos, key.size(), value);
      pos += value.size();
    } else {
      ++pos;
    }
  }
}

}  // namespace

std::string ExpandDescription(std::string_view style, std::string_view subject, std::string_view area) {
  std::string text(style);
  ReplaceNoCase(text, "$SUBJECT", StripControlBytes(subject));
  ReplaceNoCase(text, "$AREA", StripControlBytes(area));
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string FilesBbsLine(std::string_view name, std::string_view text) {
  std::string line(name);
  // "A.ZIP" gets 7 blanks here and the separator below, so the text starts at the 14th character.
  // A longer name is not cut and just moves the text right.
  if (line.size() < 12) line.append(12 - line.size(), ' ');
  line += ' ';
  line += text;
  return line;
}

std::string DescriptIonLine(std::string_view name, std::string_view text) {
  std::string line(name);
  line += ' ';
  line += text;
  return line;
}

namespace {
void AppendListLine(const std::string& path, const std::string& line) {
  LineFile lf;
  if (OpenLineFile(lf, path, OpenUpdate) != kIoOk) return;
  WriteLine(lf, Cp437ToUtf8(line, ControlBytes::Glyphs));
  CloseLineFile(lf);
}
}  // namespace

void WriteDescriptions(std::string_view directory, std::string_view name, uint8_t filedesc,
                       std::string_view style, std::string_view subject, std::string_view area) {
  // Both bits may be set, and then each list gets its own line.
  if ((filedesc & (kFileDescBbs | kFileDesc4Dos)) == 0) return;
  std::string text = ExpandDescription(style, subject, area);
  if (filedesc & kFileDescBbs)
    AppendListLine(std::string(directory) + "FILES.BBS", FilesBbsLine(name, text));
  // DESCRIPT.ION's hidden attribute has no counterpart here.
  if (filedesc & kFileDesc4Dos)
    AppendListLine(std::string(directory) + "DESCRIPT.ION", DescriptIonLine(name, text));
}

}  // namespace qs
