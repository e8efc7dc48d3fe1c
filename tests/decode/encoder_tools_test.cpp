// Coded blocks written by independent encoders (sharutils uuencode, uudeview's
// uuenview, mpack, macutils binhex) are found and decoded to the original bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "decode/coding_helpers.h"
#include "decode/scan_fixture.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

bool HaveTool(const std::string& name) {
  return test::RunCommand("command -v " + name + " >/dev/null 2>&1").exit_code == 0;
}

// A line feed ends a line rather than separating two, so text that ends in one yields no extra
// empty line, while a last line without one is still kept. One carriage return before the line
// feed is dropped: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Gives each test the same 40000 known bytes, both in data_ and as sample.bin in the fixture's
// directory. That size makes 889 counted lines of 45 bytes, the last one short, so the tests cover
// a long block and its ending. The base SetUp must run first, because dir_ is used right after it.
class EncoderToolsTest : public test::ScanFixture {
 protected:
  void SetUp() override {
    test::ScanFixture::SetUp();
    data_ = test::PatternBytes(40000, 77);
    test::WriteWholeFile(dir_ / "sample.bin", data_);
  }

  // Scans the tool's output as one message, the way a reader hands over lines
  // (line ends stripped, empty lines left out).
  void ScanOutput(const std::string& text) {
    BeginMessageScan(scan_);
    for (const std::string& line : SplitLines(text)) {
      if (line.empty()) continue;
      ScanLine(scan_, line);
    }
    EndMessageScan(scan_);
  }

  // The size check does not stop the test, so an empty result returns a default record instead of
  // indexing past the end; the caller's own checks then fail as well.
  PartRecord OnlyRecord() {
    const std::vector<PartRecord> records = Records();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? PartRecord{} : records[0];
  }
  std::string Run(const std::string& command) {
    // The directory change and the tool share one shell command, and "&&" keeps the tool from
    // running elsewhere if the change fails.
    test::CommandResult result = test::RunCommand("cd '" + dir_.path() + "' && " + command);
    EXPECT_EQ(result.exit_code, 0) << command;
    return result.output;
  }

  std::string data_;
};

TEST_F(EncoderToolsTest, Uuencode) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "uuencode (sharutils) not installed";
  ScanOutput(Run("uuencode sample.bin sample.bin"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 1);
  EXPECT_EQ(r.file_name, "sample.bin");
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(StoredData(), data_);
}

TEST_F(EncoderToolsTest, UuencodeBase64WithoutMimeHeader) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "uuencode (sharutils) not installed";
  // "begin-base64" is no header here: the block is found from its fourth line.
  ScanOutput(Run("uuencode -m sample.bin sample.bin"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 4);
  EXPECT_EQ(StoredData(), data_);
}

TEST_F(EncoderToolsTest, UuenviewXxencode) {
  if (!HaveTool("uuenview")) GTEST_SKIP() << "uuenview (uudeview) not installed";
  ScanOutput(Run("uuenview -x sample.bin 2>/dev/null"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 2);
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(StoredData(), data_);
}

TEST_F(EncoderToolsTest, MpackMime) {
  if (!HaveTool("mpack")) GTEST_SKIP() << "mpack not installed";
  // With -o the message goes to a file, so the text to scan is read from there and not from the
  // command's output.
  Run("mpack -s test -o sample.mime sample.bin");
  ScanOutput(test::ReadWholeFile(dir_ / "sample.mime"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 4);
  EXPECT_EQ(r.file_name, "sample.bin");
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(StoredData(), data_);
}

TEST_F(EncoderToolsTest, MacutilsBinhex) {
  if (!HaveTool("binhex")) GTEST_SKIP() << "binhex (macutils) not installed";
  const std::string text = Run("binhex -d sample.bin");
  // Expected values: every character from the opening to the closing colon.
  std::string expected;
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    // Text ahead of the first line that starts with a colon is passed over; from there on every
    // line counts.
    if (!inside && (line.empty() || line[0] != ':')) continue;
    inside = true;
    // BinHex data is stored as one table value per character, not as decoded bytes, so the
    // expectation is built from the table and not from data_.
    for (char c : line) expected += static_cast<char>(kBinHexTable[static_cast<uint8_t>(c)]);
  }
  // Without an opening colon in the output there would be nothing to compare against, so the test
  // stops here.
  ASSERT_FALSE(expected.empty());
  ScanOutput(text);
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 8);
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(StoredData(), expected);
}

}  // namespace
}  // namespace qs
