// Helpers of the installer tests: INI texts, sections, a setup directory.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qs::test {

// Lines joined with CR LF, each line ended.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The lines between a section head and its "[END]" that are not comments.
inline std::vector<std::string> SectionLines(const std::string& text, const std::string& head) {
  std::vector<std::string> lines, result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  bool inside = false;
  for (const std::string& line : lines) {
    if (!inside) {
      inside = line == head;
      continue;
    }
    if (line == "[END]") break;
    if (!line.empty() && line[0] == ';') continue;
    result.push_back(line);
  }
  return result;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// The shipped template of the configuration.
inline std::string ShippedTemplate() {
  return ReadWholeFile(std::string(QORVSIFT_SOURCE_DIR) + "/src/installer/QORVSIFT.INI");
}

}  // namespace qs::test

#include <sys/stat.h>

namespace qs::test {
inline bool PathExistsForTest(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}
}  // namespace qs::test
