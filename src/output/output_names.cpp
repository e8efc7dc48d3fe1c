/*
 * Turns names from mail into names for created files and numbers them when a duplicate needs
 * another name. MakeOutputName cleans the raw name, MakeVariant derives the next candidate from a
 * name through NumberSuffix, and FileSystemName converts the result. The length limits count code
 * page 437 bytes, so the conversion belongs after the other steps.
 */
#include "output/output_names.h"

#include <cstdint>

#include "config/settings.h"
#include "system/code_page.h"

namespace qs {

bool IsProgramFileName(std::string_view name) {
  std::string upper = UpperCase(name);
  for (std::string_view stem : {"QORVSIFT", "QORVBINK"}) {
    if (upper == stem) return true;
    // The dot is required: "QORVSIFT.EXE" matches, "QORVSIFTER.ZIP" does not.
    if (upper.size() > stem.size() && upper.compare(0, stem.size(), stem) == 0 &&
        upper[stem.size()] == '.')
      return true;
  }
  for (std::string_view fixed :
       {"QORVREN.CMD", "QORVCALL.BAT", "FILES.BBS", "DESCRIPT.ION", "QORVSIFT-INSTALL"}) {
    if (upper == fixed) return true;
  }
  return false;
}

std::string MakeOutputName(std::string_view mail_name) {
  size_t cut = mail_name.find_last_of("/\\");
  if (cut != std::string_view::npos) mail_name.remove_prefix(cut + 1);
  std::string name;
  name.reserve(mail_name.size());
  for (char ch : mail_name) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) continue;
    name.push_back(ch);
  }
  // Tested after the filtering, because dropping the path or control bytes can leave nothing or
  // just dots: "dir/" ends up here as an empty name.
  if (name.empty() || name == "." || name == "..") {
    name = "UNKNOWN";
  } else if (name[0] == '.') {
    name[0] = '_';
  }
  if (IsProgramFileName(name)) name.insert(0, "_");
  // Comes last because the inserted "_" may have made the name one byte too long.
  if (name.size() > kOutputNameMax) name.resize(kOutputNameMax);
  return name;
}

std::string FileSystemName(std::string_view name) {
  return Cp437ToUtf8(name, ControlBytes::Glyphs);
}

// Counts on the digit characters themselves, so a long run of digits cannot overflow an integer.
// "PART09" gives "PART10", and "PART99" gives "PART100".
std::string NumberSuffix(std::string_view text, size_t maximum) {
  size_t digits_at = text.size();
  while (digits_at > 0 && text[digits_at - 1] >= '0' && text[digits_at - 1] <= '9') --digits_at;
  std::string_view digits = text.substr(digits_at);
  std::string base(text.substr(0, digits_at));
  std::string suffix;
  if (digits.empty()) {
    suffix = "0";
  } else {
    // Increment the digit string in place; a carry out of the front adds a digit.
    suffix.assign(digits);
    size_t i = suffix.size();
    while (i > 0) {
      --i;
      if (suffix[i] == '9') {
        suffix[i] = '0';
        if (i == 0) suffix.insert(0, "1");
      } else {
        ++suffix[i];
        break;
      }
    }
  }
  if (suffix.size() > maximum) suffix.clear();
  // The text gives way to the number: with a maximum of 3, "ZIP" becomes "ZI0" and "ZI9" becomes
  // "Z10".
  if (base.size() + suffix.size() > maximum) base.resize(maximum - suffix.size());
  return base + suffix;
}

std::string MakeVariant(uint8_t mode, std::string_view name, bool long_name) {
  size_t dot = name.rfind('.');
  std::string base(name.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  if (!long_name && extension.size() > 3) extension.resize(3);
  // Numbering the extension turns "README" into "README.0". Numbering the base without long names
  // turns "DOCUMENT.TXT" into "DOCUMEN0.TXT".
  if (mode == kDupeRenameExt) {
    extension = NumberSuffix(extension, 3);
  } else {
    base = NumberSuffix(base, long_name ? kOutputNameMax : 8);
  }
  std::string result = extension.empty() ? base : base + "." + extension;
  if (result.size() > kOutputNameMax) result.resize(kOutputNameMax);
  return result;
}

}  // namespace qs
