#include "mail_formats.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace qs::fuzz {

namespace {

unsigned WordAt(std::string_view s, size_t pos) {
  return static_cast<uint8_t>(s[pos]) | (static_cast<unsigned>(static_cast<uint8_t>(s[pos + 1])) << 8);
}

// A NUL-terminated string of at most `field` bytes with its NUL at `pos`;
// moves `pos` behind the NUL.
bool TakeString(std::string_view s, size_t& pos, size_t field) {
  const size_t limit = std::min(s.size(), pos + field);
  for (size_t i = pos; i < limit; ++i) {
    if (s[i] == '\0') {
      pos = i + 1;
      return true;
    }
  }
  return false;
}

// A text without 0x1A ended by NUL; moves `pos` behind the NUL.
bool TakeText(std::string_view s, size_t& pos) {
  for (size_t i = pos; i < s.size(); ++i) {
    if (s[i] == '\x1A') return false;
    if (s[i] == '\0') {
      pos = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

bool WellFormedPacket(std::string_view file) {
  if (file.size() < 60 || WordAt(file, 18) != 2) return false;
  size_t pos = 58;
  while (pos + 2 <= file.size()) {
    const unsigned type = WordAt(file, pos);
    if (type == 0) return pos + 2 == file.size();
    if (type != 2 || pos + 14 > file.size()) return false;
    pos += 14;
    if (!TakeString(file, pos, 20) || !TakeString(file, pos, 36) || !TakeString(file, pos, 36) ||
        !TakeString(file, pos, 72) || !TakeText(file, pos)) {
      return false;
    }
  }
  return false;
}

bool WellFormedStoredMessage(std::string_view file) {
  if (file.size() < 191 || file.back() != '\0') return false;
  const std::string_view text = file.substr(190, file.size() - 191);
  return text.find('\0') == std::string_view::npos && text.find('\x1A') == std::string_view::npos;
}

bool WellFormedZConnect(std::string_view file) {
  size_t pos = 0;  // an empty buffer holds no message and is well formed
  while (pos < file.size()) {
    int64_t len = -1;
    int len_headers = 0;
    for (;;) {
      const size_t end = file.find("\r\n", pos);
      if (end == std::string_view::npos) return false;
      const std::string_view line = file.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos || line.find('\n') != std::string_view::npos ||
          line.find('\r') != std::string_view::npos) {
        return false;
      }
      std::string key(line.substr(0, colon));
      std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
      if (key != "LEN") continue;
      ++len_headers;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (value.empty() || value.size() > 9) return false;
      len = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        len = len * 10 + (c - '0');
      }
    }
    if (len_headers != 1 || len < 0 || static_cast<uint64_t>(len) > file.size() - pos) return false;
    pos += static_cast<size_t>(len);
  }
  return true;
}

std::vector<std::string> MarkerLines(std::string_view file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= file.size(); ++i) {
    const bool end = i == file.size() || file[i] == '\r' || file[i] == '\n' || file[i] == '\0' || file[i] == '\x1A';
    if (!end) continue;
    if (i > start && file[start] == '~') lines.emplace_back(file.substr(start, i - start));
    start = i + 1;
  }
  return lines;
}

std::string LostMarkerLine(std::string_view before, std::string_view after) {
  std::map<std::string, int> count;
  for (const std::string& line : MarkerLines(after)) ++count[line];
  for (const std::string& line : MarkerLines(before)) {
    if (--count[line] < 0) return line;
  }
  return {};
}

}  // namespace qs::fuzz
