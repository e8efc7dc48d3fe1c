// ParseNumber, ParseAddress and the file options derived from the settings.
#include "config/settings.h"

#include <string>

namespace qs {

// YES and FORCE both switch long names on here; only NO turns them off.
FileOptions FileOptionsFrom(const Settings& settings) {
  FileOptions options;
  options.use_long_names = settings.USELONGNAMES != kLongNamesNo;
  return options;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One strict reading. Returns 0 on success with the value in *value, else the
// 1-based position of the first character that does not fit (one past the
// end when the text stops too early).
size_t ReadSigned(const std::string& text, int32_t* value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t magnitude = 0;
  if (i < n && text[i] == '$') {
    ++i;
    // With "$" alone the position reported lies past the end, and ParseNumber answers that with 0.
    if (i >= n) return n + 1;
    for (; i < n; ++i) {
      int d = HexValue(text[i]);
      if (d < 0) return i + 1;
      // Unsigned arithmetic, so wrapping is defined. The nine characters ParseNumber passes leave
      // at most eight hex digits after "$", which fill 32 bits exactly.
      magnitude = magnitude * 16 + static_cast<uint32_t>(d);
    }
  } else {
    if (i >= n) return n + 1;
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return i + 1;
      magnitude = magnitude * 10 + static_cast<uint32_t>(text[i] - '0');
    }
  }
  // Negating while still unsigned avoids signed overflow: 5 becomes 0xFFFFFFFB, which the cast
  // turns into -5.
  if (negative) magnitude = 0u - magnitude;
  *value = static_cast<int32_t>(magnitude);
  return 0;
}

}  // namespace

// Repeats ReadSigned on a private copy, cutting out the character it objects to. "12x4" fails at
// position 3, becomes "124" and gives 124; "12x" fails on its last character and gives 0. The loop
// ends because a retry works on a shorter text.
int32_t ParseNumber(std::string_view text) {
  std::string work(text.size() > 9 ? text.substr(text.size() - 9) : text);
  for (;;) {
    int32_t value = 0;
    size_t k = ReadSigned(work, &value);
    if (k == 0) return value;
    if (work.size() <= 1 || k >= work.size()) return 0;
    work.erase(k - 1, 1);
  }
}

namespace {

uint16_t AddressComponent(std::string_view text) {
  if (text == "*") return kAddressWildcard;
  return static_cast<uint16_t>(ParseNumber(text));
}

}  // namespace

// The caller's address is assigned only at the end, so a false return leaves it untouched.
// "2:5020/100.7" gives zone 2, net 5020, node 100 and point 7.
bool ParseAddress(std::string_view text, FidoAddress& address) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  size_t slash = text.find('/', colon + 1);
  if (slash == std::string_view::npos) return false;
  FidoAddress result;
  result.Zone = AddressComponent(text.substr(0, colon));
  result.Net = AddressComponent(text.substr(colon + 1, slash - colon - 1));
  std::string_view rest = text.substr(slash + 1);
  size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    result.Node = AddressComponent(rest.substr(0, dot));
    result.Point = static_cast<uint16_t>(ParseNumber(rest.substr(dot + 1)));
    // The dot alone decides this: "2:5020/100." has a point, with the value 0.
    result.HasPoint = true;
  } else {
    result.Node = AddressComponent(rest);
    result.Point = 0;
    result.HasPoint = false;
  }
  address = result;
  return true;
}

}  // namespace qs
