// Code page 437: the program's upper-case table and the conversion to UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

// a-z -> A-Z, and the code page 437 umlauts ä ö ü -> Ä Ö Ü; every other byte unchanged.
uint8_t UpperByte(uint8_t c);
std::string UpperCase(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);

// Unicode code point of a code page 437 byte. Bytes 0x01..0x1F and 0x7F map to their
// screen glyphs (☺ ☻ ... ⌂); 0x00 maps to a blank.
char32_t Cp437Glyph(uint8_t c);

enum class ControlBytes {
  Keep,    // bytes below 0x20 pass through unchanged (for the program's own lines: CR, LF)
  Glyphs,  // bytes below 0x20 and 0x7F become their screen glyphs (text from mail)
};

// Converts code page 437 bytes to UTF-8.
std::string Cp437ToUtf8(std::string_view s, ControlBytes controls = ControlBytes::Glyphs);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace qs
