#include "decode/subject_parsing.h"

#include <cstddef>

namespace qs {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters of an 8.3 name, after a..z are upper-cased.
bool IsNameChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 0x80) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(':
    case ')': case '-': case '^': case '_': case '{': case '}': case '~':
    case '@': case '`':
      return true;
    default:
      return false;
  }
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Split pattern matching over one level (the whole pattern, or one optional
// group). `p` and `s` are 0-based positions in pattern and text.
class SplitMatcher {
 public:
  SplitMatcher(std::string_view pattern, std::string_view text, SubjectNumbers& numbers)
      : pattern_(pattern), text_(text), numbers_(numbers) {}

  size_t Match() {
    size_t p = 0, s = 0;
    MatchLevel(p, s, /*outer=*/true);
    return s;
  }

 private:
  // Moves p behind the "]" that closes the current level (the end for the outer level).
  void SkipLevel(size_t& p, bool outer) {
    if (outer) {
      p = pattern_.size();
      return;
    }
    int depth = 0;
    while (p < pattern_.size()) {
      char c = pattern_[p];
      if (c == '^' && p + 1 < pattern_.size() &&
          (pattern_[p + 1] == '[' || pattern_[p + 1] == ']')) {
        p += 2;
        continue;
      }
      ++p;
      if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth == 0) return;
        --depth;
      }
    }
  }

  bool ReadNumber(size_t& s, uint16_t& target) {
    size_t start = s;
    while (s < text_.size() && IsDigit(text_[s])) ++s;
    if (s == start) return false;
    target = DigitRunNumber(text_.substr(start, s - start));
    return true;
  }

  void MatchLevel(size_t& p, size_t& s, bool outer) {
    const size_t level_start = s;
    while (p < pattern_.size() && s < text_.size()) {
      char c = pattern_[p];
      if (c == '^' && p + 1 < pattern_.size() &&
          (pattern_[p + 1] == '[' || pattern_[p + 1] == ']')) {
        ++p;  // the bracket that follows is an ordinary character
        if (pattern_[p] != text_[s]) {
          s = level_start;
          SkipLevel(p, outer);
          return;
        }
        ++p;
        ++s;
        continue;
      }
      if (c == 'x' || c == 'y') {
        if (!ReadNumber(s, c == 'x' ? numbers_.split_number : numbers_.split_total)) {
          SkipLevel(p, outer);
          return;
        }
        ++p;
        continue;
      }
      if (c == ']') {
        ++p;
        if (!outer) return;
        continue;  // a stray "]" on the outer level closes nothing
      }
      if (c == '[') {
        ++p;
        MatchLevel(p, s, false);
        continue;
      }
      if (c != text_[s]) {
        s = level_start;
        SkipLevel(p, outer);
        return;
      }
      ++p;
      ++s;
    }
    // Text used up inside a group: continue the outer level behind the group.
    if (!outer && p < pattern_.size()) SkipLevel(p, outer);
  }

  std::string_view pattern_;
  std::string_view text_;
  SubjectNumbers& numbers_;
};

// Start (0-based) of the run of digits that ends at j.
size_t RunStart(std::string_view s, size_t j) {
  while (j > 0 && IsDigit(s[j - 1])) --j;
  return j;
}

// Last digit at or before position `e` (0-based, inclusive); npos when none.
size_t LastDigit(std::string_view s, size_t e) {
  for (size_t i = e + 1; i-- > 0;) {
    if (IsDigit(s[i])) return i;
  }
  return std::string_view::npos;
}

std::string TrimBlanks(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

uint16_t DigitRunNumber(std::string_view digits) {
  if (digits.size() > 9) digits = digits.substr(digits.size() - 9);
  uint32_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value > 65533 ? kNoNumber : static_cast<uint16_t>(value);
}

void NameFromSubject(std::string& subject, SubjectNumbers& numbers) {
  numbers.file_name.clear();
  if (subject.empty()) subject = "(no subject)";
  const std::string_view s = subject;
  // i is a 1-based position as the loop walks the dots from the right.
  size_t i = s.size();
  bool found = false;
  while (i > 1 && !found) {
    while (i > 1 && s[i - 1] != '.') --i;
    if (s[i - 1] == '.') {
      size_t dot = i - 1;
      size_t left = 0;
      while (left < 32 && dot >= left + 1 && IsNameChar(static_cast<unsigned char>(s[dot - left - 1])))
        ++left;
      size_t right = 0;
      while (right < 3 && dot + right + 1 < s.size() &&
             IsNameChar(static_cast<unsigned char>(s[dot + right + 1])))
        ++right;
      if (left > 0 && right > 0) {
        numbers.file_name = std::string(s.substr(dot - left, left + 1 + right));
        found = true;
      }
    }
    --i;
  }
  if (!found) numbers.file_name = std::string(s.substr(0, 80));
  numbers.name_found = true;
}

void SplitFromSubject(std::string& part_mark, std::string_view split_text,
                      SubjectNumbers& numbers) {
  numbers.split_number = 1;
  numbers.split_total = kNoNumber;
  SplitMatcher matcher(split_text, part_mark, numbers);
  size_t matched = matcher.Match();
  if (matched == 0) {
    numbers.split_number = 1;
    numbers.split_total = kNoNumber;
    return;
  }
  part_mark.erase(0, matched);
}

void PartFromSubject(std::string& part_mark, uint8_t critical_length,
                     SubjectNumbers& numbers) {
  numbers.part_number = kNoNumber;
  numbers.part_total = kNoNumber;
  const std::string_view pm = part_mark;
  const size_t n = pm.size();
  const size_t limit = n < critical_length ? n : critical_length;
  if (limit < 2) return;

  // First pass: "n/m", "n of m", "n von m". Positions are 0-based; e is the
  // last position still to be searched.
  bool found_total = false;
  for (size_t e = limit - 1; e >= 1;) {
    size_t j = LastDigit(pm, e);
    if (j == std::string_view::npos) break;
    size_t b = RunStart(pm, j);
    bool more = b >= 2;  // the search goes on left of the run (e := b - 1 > 0)
    auto next = [&] { e = b - 1; };
    bool after_ok = j + 1 >= n || pm[j + 1] == ' ' || pm[j + 1] == ']' || pm[j + 1] == ')';
    bool before_ok = b == 0 || pm[b - 1] == ' ' || pm[b - 1] == '/';
    if (!after_ok || !before_ok || b == 0) {
      if (!more) break;
      next();
      continue;
    }
    size_t k = LastDigit(pm, b - 1);
    if (k == std::string_view::npos) break;
    size_t a = RunStart(pm, k);
    std::string separator = TrimBlanks(pm.substr(k + 1, b - k - 1));
    for (char& c : separator) c = UpperAscii(c);
    if (separator.size() > 4) separator.resize(4);
    bool separator_ok = separator == "/" || separator == "OF" || separator == "VON";
    bool lead_ok = a == 0 || pm[a - 1] == ' ' || pm[a - 1] == '[' || pm[a - 1] == '(';
    if (!separator_ok || !lead_ok) {
      if (!more) break;
      next();
      continue;
    }
    numbers.part_total = DigitRunNumber(pm.substr(b, j - b + 1));
    numbers.part_number = DigitRunNumber(pm.substr(a, k - a + 1));
    size_t from = a == 0 ? 0 : a - 1;
    size_t to = j + 1 < n ? j + 1 : j;  // inclusive
    part_mark.replace(from, to - from + 1, "[x/x]");
    found_total = true;
    break;
  }
  if (found_total) return;

  // Second pass: a single free-standing number.
  for (size_t e = limit - 1; e >= 1;) {
    size_t j = LastDigit(pm, e);
    if (j == std::string_view::npos) break;
    size_t b = RunStart(pm, j);
    auto ok_after = [](char c) { return c == ' ' || c == ']' || c == ')' || c == '-' || c == '_'; };
    auto ok_before = [](char c) { return c == ' ' || c == '[' || c == '(' || c == '-' || c == '_'; };
    bool after_ok = j + 1 >= n || ok_after(pm[j + 1]);
    bool before_ok = b == 0 || ok_before(pm[b - 1]);
    if (after_ok && before_ok) {
      numbers.part_number = DigitRunNumber(pm.substr(b, j - b + 1));
      part_mark.replace(b, j - b + 1, "x");
      return;
    }
    if (b < 2) break;
    e = b - 1;
  }
}

}  // namespace qs
