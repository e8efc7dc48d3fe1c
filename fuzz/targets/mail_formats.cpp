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
    int len_headers = 0, emp_headers = 0, bet_headers = 0;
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
      const std::string_view key = line.substr(0, colon);
      if (key == "EMP") emp_headers++;
      if (key == "BET") bet_headers++;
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
    if (len_headers != 1 || emp_headers == 0 || bet_headers == 0 || len < 0 || static_cast<uint64_t>(len) > file.size() - pos) return false;
    pos += static_cast<size_t>(len);
  }
  return true;
}

namespace {

struct Line {
  size_t start = 0;
  size_t end = 0;
  bool closes_message = false;  // ended by NUL or 0x1A
};

// Lines end where the readers end them: at CR and LF in text and ZConnect
// buffers, at CR, NUL and 0x1A (the last two also end the message) in Fido
// mail; and at the offsets in `cuts` (sorted: where a ZConnect body ends,
// also in the middle of a line).
std::vector<Line> SplitLines(std::string_view file, MailLayout layout, const std::vector<size_t>& cuts = {}) {
  const bool fido = layout == MailLayout::Fido;
  std::vector<Line> lines;
  size_t start = 0;
  size_t next_cut = 0;
  for (size_t i = 0; i <= file.size(); ++i) {
    while (next_cut < cuts.size() && cuts[next_cut] < start) ++next_cut;
    if (next_cut < cuts.size() && cuts[next_cut] == i && i > start) {
      lines.push_back({start, i, true});
      start = i;
    }
    const bool message_end = fido && i < file.size() && (file[i] == '\0' || file[i] == '\x1A');
    const bool line_end = i < file.size() && (file[i] == '\r' || (file[i] == '\n' && !fido));
    if (i < file.size() && !message_end && !line_end) continue;
    lines.push_back({start, i, message_end});
    start = i + 1;
  }
  return lines;
}

// The offsets at which the bodies of a well-formed ZConnect buffer end.
std::vector<size_t> ZConnectBodyEnds(std::string_view file) {
  std::vector<size_t> ends;
  if (!WellFormedZConnect(file)) return ends;
  size_t pos = 0;
  while (pos < file.size()) {
    const size_t blank = file.find("\r\n\r\n", pos);
    size_t len = 0;
    for (size_t at = pos; at < blank;) {
      const size_t eol = file.find("\r\n", at);
      std::string_view line = file.substr(at, eol - at);
      if (line.size() > 4 && line.substr(0, 4) == "LEN:") {
        line.remove_prefix(4);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        for (char c : line) len = len * 10 + static_cast<size_t>(c - '0');
      }
      at = eol + 2;
    }
    pos = blank + 4 + len;
    ends.push_back(pos);
  }
  return ends;
}

}  // namespace

std::vector<std::string> MarkerLines(std::string_view file, MailLayout layout) {
  std::vector<std::string> markers;
  const std::vector<size_t> cuts = layout == MailLayout::ZConnect ? ZConnectBodyEnds(file) : std::vector<size_t>{};
  for (const Line& l : SplitLines(file, layout, cuts)) {
    if (l.end > l.start && file[l.start] == '~') markers.emplace_back(file.substr(l.start, l.end - l.start));
  }
  return markers;
}

std::vector<std::string> ClosingMarkerLines(std::string_view file, MailLayout layout) {
  const std::vector<size_t> body_ends = layout == MailLayout::ZConnect ? ZConnectBodyEnds(file) : std::vector<size_t>{};
  const std::vector<Line> lines = SplitLines(file, layout, body_ends);
  std::vector<std::string> markers;
  bool closing = true;  // walking backwards: nothing but markers up to a message end
  for (size_t k = lines.size(); k-- > 0;) {
    const Line& l = lines[k];
    const std::string_view text = file.substr(l.start, l.end - l.start);
    if (l.closes_message) closing = true;
    if (text.empty()) {
      // nothing
    } else if (text[0] == '~') {
      if (closing) markers.emplace_back(text);
    } else {
      closing = false;
    }
    // Behind this line's start a new message begins: the lines in front close the one before.
    if (layout == MailLayout::Text && text.rfind("Subject:", 0) == 0) closing = true;
    for (size_t end : body_ends) {
      if (end == l.start) closing = true;
    }
  }
  return markers;
}

std::string LostMarkerLine(std::string_view before, std::string_view after, MailLayout layout) {
  std::map<std::string, int> count;
  for (const std::string& line : MarkerLines(after, layout)) ++count[line];
  for (const std::string& line : ClosingMarkerLines(before, layout)) {
    if (--count[line] < 0) return line;
  }
  return {};
}

}  // namespace qs::fuzz
