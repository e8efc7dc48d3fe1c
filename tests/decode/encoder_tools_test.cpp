// Coded blocks written by independent encoders (sharutils uuencode, uudeview's
// uuenview, mpack, macutils binhex) are found and decoded to the original bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "decode/coding_helpers.h"
#include "run/session.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

bool HaveTool(const std::string& name) {
  return test::RunCommand("command -v " + name + " >/dev/null 2>&1").exit_code == 0;
}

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

class EncoderToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.settings.DATABASEPATH = dir_.path();
    session_.out.capture = &console_;
    SetUpFileTable(session_.files, 0);
    OpenDatabase(session_);
    ASSERT_TRUE(session_.error.Ok());
    BeginDataAppend(session_.db, session_.files, session_.error);
    AllocDecoders(session_.scanner);
    data_ = test::PatternBytes(40000, 77);
    test::WriteWholeFile(dir_ / "sample.bin", data_);
  }
  void TearDown() override {
    FreeDecoders(session_.scanner);
    EndDataAppend(session_.db, session_.files, session_.error);
    CloseDatabase(session_);
    UnlockDatabaseDirectory(session_);
  }

  // Scans the tool's output as one message, the way a reader hands over lines
  // (line ends stripped, empty lines left out).
  void ScanOutput(const std::string& text) {
    BeginMessageScan(session_);
    for (const std::string& line : SplitLines(text)) {
      if (line.empty()) continue;
      ScanLine(session_, line);
    }
    EndMessageScan(session_);
  }

  PartRecord OnlyRecord() {
    EXPECT_EQ(session_.db.last_record, 1);
    PartRecord r;
    ReadPartRecord(session_, 1, r);
    return r;
  }
  std::string Stored() {
    EndDataAppend(session_.db, session_.files, session_.error);
    std::string bytes = test::ReadWholeFile(dir_ / "QORVSIFT.DAT");
    BeginDataAppend(session_.db, session_.files, session_.error);
    return bytes;
  }
  std::string Run(const std::string& command) {
    test::CommandResult result = test::RunCommand("cd '" + dir_.path() + "' && " + command);
    EXPECT_EQ(result.exit_code, 0) << command;
    return result.output;
  }

  test::TempDir dir_;
  std::string console_;
  Session session_;
  std::string data_;
};

TEST_F(EncoderToolsTest, Uuencode) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "uuencode (sharutils) not installed";
  ScanOutput(Run("uuencode sample.bin sample.bin"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 1);
  EXPECT_EQ(r.file_name, "sample.bin");
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(Stored(), data_);
}

TEST_F(EncoderToolsTest, UuencodeBase64WithoutMimeHeader) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "uuencode (sharutils) not installed";
  // "begin-base64" is no header here: the block is found from its fourth line.
  ScanOutput(Run("uuencode -m sample.bin sample.bin"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 4);
  EXPECT_EQ(Stored(), data_);
}

TEST_F(EncoderToolsTest, UuenviewXxencode) {
  if (!HaveTool("uuenview")) GTEST_SKIP() << "uuenview (uudeview) not installed";
  ScanOutput(Run("uuenview -x sample.bin 2>/dev/null"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 2);
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(Stored(), data_);
}

TEST_F(EncoderToolsTest, MpackMime) {
  if (!HaveTool("mpack")) GTEST_SKIP() << "mpack not installed";
  Run("mpack -s test -o sample.mime sample.bin");
  ScanOutput(test::ReadWholeFile(dir_ / "sample.mime"));
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 4);
  EXPECT_EQ(r.file_name, "sample.bin");
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(Stored(), data_);
}

TEST_F(EncoderToolsTest, MacutilsBinhex) {
  if (!HaveTool("binhex")) GTEST_SKIP() << "binhex (macutils) not installed";
  const std::string text = Run("binhex -d sample.bin");
  // Expected values: every character from the opening to the closing colon.
  std::string expected;
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    if (!inside && (line.empty() || line[0] != ':')) continue;
    inside = true;
    for (char c : line) expected += static_cast<char>(kBinHexTable[static_cast<uint8_t>(c)]);
  }
  ASSERT_FALSE(expected.empty());
  ScanOutput(text);
  PartRecord r = OnlyRecord();
  EXPECT_EQ(r.coding_type, 8);
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(Stored(), expected);
}

}  // namespace
}  // namespace qs
