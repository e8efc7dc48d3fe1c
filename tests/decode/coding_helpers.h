// Encoders used by the decoding tests to produce coded lines from known bytes.
// Written straight from the published formats, independent of the decoders.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::test {

inline const char kXxAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline const char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline const char kBinHexAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

inline char UuChar(unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 0x20); }
inline char XxChar(unsigned v) { return kXxAlphabet[v & 63]; }

// One UUENCODE (xx = false) or XXENCODE line for up to 63 bytes: length
// character plus four characters per started group of three.
inline std::string CountedLine(std::string_view bytes, bool xx = false) {
  auto ch = [xx](unsigned v) { return xx ? XxChar(v) : UuChar(v); };
  std::string line(1, ch(static_cast<unsigned>(bytes.size())));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b0 = static_cast<uint8_t>(bytes[i]);
    unsigned b1 = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    unsigned b2 = i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0;
    line += ch(b0 >> 2);
    line += ch(((b0 & 3) << 4) | (b1 >> 4));
    line += ch(((b1 & 15) << 2) | (b2 >> 6));
    line += ch(b2 & 63);
  }
  return line;
}

// Whole BASE64 text of bytes (with "=" padding), as one string.
inline std::string Base64Text(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b0 = static_cast<uint8_t>(bytes[i]);
    unsigned b1 = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    unsigned b2 = i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0;
    out += kB64Alphabet[b0 >> 2];
    out += kB64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < bytes.size() ? kB64Alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < bytes.size() ? kB64Alphabet[b2 & 63] : '=';
  }
  return out;
}

// Lines of a coded block for `bytes`: 45 bytes per counted line, 57 per BASE64 line.
inline std::vector<std::string> UuLines(std::string_view bytes, bool xx = false) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size(); i += 45) lines.push_back(CountedLine(bytes.substr(i, 45), xx));
  return lines;
}
inline std::vector<std::string> Base64Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size(); i += 57) lines.push_back(Base64Text(bytes.substr(i, 57)));
  return lines;
}

// BinHex characters for 6-bit values (0x80 = the colon).
inline std::string BinHexChars(const std::vector<uint8_t>& values) {
  std::string out;
  for (uint8_t v : values) out += v == 0x80 ? ':' : kBinHexAlphabet[v & 63];
  return out;
}

// Deterministic pseudo-random bytes.
inline std::string PatternBytes(size_t count, uint32_t seed = 1) {
  std::string out(count, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace qs::test
