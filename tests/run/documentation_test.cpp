// docs/ (the source of the manual pages) names every exit code with its
// message, every switch, and every key of the example configuration.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "system/error_code.h"
#include "support/test_support.h"

namespace qs {
namespace {

// Reads from the source tree, whose location comes from the QORVSIFT_SOURCE_DIR macro, so the
// working directory does not matter.
std::string Doc(const std::string& name) {
  return test::ReadWholeFile(std::string(QORVSIFT_SOURCE_DIR) + "/docs/" + name);
}

TEST(DocumentationTest, EveryExitCodeWithItsMessage) {
  const std::string doc = Doc("command-line.md");
  for (int code : {0, 1, 100, 101, 102, 103, 104, 105, 106, 107, 109, 254, 255}) {
    SCOPED_TRACE(code);
    // The newline and the bars tie the match to a whole first cell: looking for 1 cannot hit the
    // row of 100.
    const size_t row = doc.find("\n| " + std::to_string(code) + " | ");
    ASSERT_NE(row, std::string::npos);
    // row is the newline before the table row. With row 10 and the next newline at 40, the 29
    // characters from 11 to 39 are taken.
    const std::string line = doc.substr(row + 1, doc.find('\n', row + 1) - row - 1);
    const std::string text = ErrorText(static_cast<uint8_t>(code));
    // Codes 0 and 1, and codes without a text, need only their row.
    if (code != 0 && code != 1 && !text.empty()) {
      EXPECT_NE(line.find("`" + text + "`"), std::string::npos) << line;
    }
  }
}

TEST(DocumentationTest, EverySwitchHasItsOwnEntry) {
  const std::string doc = Doc("command-line.md");
  for (const char* entry : {"**-T**", "**-R**", "**-C**", "**-E**", "**-X**", "**-L**", "**-M**",
                            "**-V**", "**--version**", "**-h**", "**file**"}) {
    // Only the start of the heading is compared, so an argument or description may follow the
    // switch.
    EXPECT_NE(doc.find("\n### " + std::string(entry)), std::string::npos) << entry;
  }
  for (const char* section : {"## Exit status", "## Files", "## Environment", "`QORVSIFT_INI`"}) {
    EXPECT_NE(doc.find(section), std::string::npos) << section;
  }
}

TEST(DocumentationTest, EveryKeyOfTheExampleConfiguration) {
  const std::string doc = Doc("configuration.md");
  std::istringstream ini(test::ReadWholeFile(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI"));
  std::string line;
  int keys = 0;
  while (std::getline(ini, line)) {
    // Keys, also those of commented-out example lines ("; AKA=2:240/1234.5").
    std::string text = line.rfind("; ", 0) == 0 ? line.substr(2) : line;
    const size_t eq = text.find('=');
    // A blank before the equals sign marks prose, not a key. "; AKA=2:240/1234.5" loses its first
    // two characters and yields AKA.
    if (eq == std::string::npos || eq == 0 || text.find(' ') < eq) continue;
    const std::string key = text.substr(0, eq);
    ++keys;
    EXPECT_NE(doc.find("`" + key + "`"), std::string::npos) << key;
  }
  // Without this floor the test would pass on an empty configuration, since the loop would check
  // nothing.
  EXPECT_GT(keys, 25);
}

}  // namespace
}  // namespace qs
