// The shortening edits the copy of the mail only through the copy port: a
// copy kept in a string here stands for the input stage's file copy. A
// stored block's coded lines give way to the note, a message the area wants
// deleted goes, and a message of an area that keeps its mail stays as it was.
#include "decode/message_shortening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/coding_helpers.h"
#include "decode/scan_fixture.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;

// The copy of the mail as a string: a reader appends every line before it is
// scanned; the shortening's edits change it and move the copy's end.
class StringCopy final : public MailCopyEditor {
 public:
  explicit StringCopy(ScannedMail& mail) : mail_(mail) {}
  void Append(const std::string& bytes) {
    text += bytes;
    mail_.out.fill = text.size();
  }
  bool ReplaceRange(int64_t from, int64_t to, std::string_view replacement) override {
    if (from < 0 || from > to || to > static_cast<int64_t>(text.size())) return false;
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), replacement);
    mail_.out.fill = text.size();
    return true;
  }
  bool CutBack(int64_t pos) override {
    if (pos < 0 || pos > static_cast<int64_t>(text.size())) return false;
    text.resize(static_cast<size_t>(pos));
    mail_.out.fill = text.size();
    return true;
  }
  std::string text;

 private:
  ScannedMail& mail_;
};

class ShorteningTest : public test::ScanFixture {
 protected:
  // One text message read the way the text reader reads it, in an area with
  // the given ModifyMode; returns what the copy holds afterwards.
  std::string Read(uint8_t mode, const std::string& header, const Lines& body) {
    StringCopy copy(mail_);
    const ScanContext scan{scanner_, db_, files_, error_, stats_, settings_, areas_, clock_, mail_, copy};
    mail_.out.active = true;
    mail_.message.message_start = 0;
    copy.Append(header);
    scanner_.part = PartRecord{};
    scanner_.part.subject = "sh.bin";
    BeginMessage(scan);
    mail_.message.modify_mode = mode;
    for (const std::string& line : body) {
      mail_.line_position = mail_.out.Position();
      copy.Append(line + "\r\n");
      ScanLine(scan, line);
    }
    mail_.body_end = mail_.out.Position();
    EndMessage(scan);
    mail_.out.active = false;
    return copy.text;
  }
};

TEST_F(ShorteningTest, EachModeOfTheArea) {
  const std::string data = test::PatternBytes(4 * 45 + 20, 5);
  Lines block = test::UuLines(data);
  block.insert(block.end(), {"`", "end"});
  Lines body = {"Hello,", "begin 644 sh.bin"};
  body.insert(body.end(), block.begin(), block.end());
  body.push_back("bye");
  const std::string header = "Subject: sh.bin\r\n";
  const std::string head = header + "Hello,\r\nbegin 644 sh.bin\r\n";
  std::string whole = header;
  for (const std::string& line : body) whole += line + "\r\n";

  struct Row {
    uint8_t mode;
    std::string copy;  // what the copy holds afterwards
    bool changed;      // the file counts as changed
    int64_t shortened, deleted;
  };
  const Row rows[] = {
      {ModifyNo, whole, false, 0, 0},
      {ModifyShorten, head + ShorteningNote("UUENCODE", false) + "bye\r\n", true, 1, 0},
      {ModifyDelete, "", true, 0, 1},
      // A first piece of its posting is never deleted by "may delete": it is shortened.
      {ModifyMayDelete, head + ShorteningNote("UUENCODE", false) + "bye\r\n", true, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int{row.mode});
    mail_.file_changed = false;
    mail_.message_deleted = false;
    stats_ = RunStatistics{};
    EXPECT_EQ(Read(row.mode, header, body), row.copy);
    EXPECT_TRUE(error_.Ok());
    // The part is stored whatever happens to the mail (once: later reads find it stored).
    EXPECT_EQ(db_.last_record, 1);
    EXPECT_EQ(mail_.file_changed, row.changed);
    EXPECT_EQ(mail_.message_deleted, row.deleted > 0);
    EXPECT_EQ(stats_.messages_decoded, 1);
    EXPECT_EQ(stats_.messages_shortened, row.shortened);
    EXPECT_EQ(stats_.messages_deleted, row.deleted);
  }
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(StoredData(), data);
}

// A copy that cannot be edited stops the run with the write error: the mail
// counts as unchanged and the part is not kept.
// A failed edit ends the run: a full disk as "disk full", anything else as a
// write error. The copy keeps the first failure's status.
TEST_F(ShorteningTest, AFailedEditSetsTheErrorOfItsCause) {
  class FailingCopy final : public MailCopyEditor {
   public:
    FailingCopy(OutputCopy& out, IoStatus status) : out_(out), status_(status) {}
    bool ReplaceRange(int64_t, int64_t, std::string_view) override {
      if (status_ != kIoOk) out_.Fail(status_);
      return false;
    }
    bool CutBack(int64_t) override { return false; }

   private:
    OutputCopy& out_;
    IoStatus status_;
  };
  const struct {
    IoStatus failure;
    uint8_t error;
  } cases[] = {{kIoOk, kErrFileWrite}, {kIoShortTransfer, kErrFileWrite}, {kIoDiskFull, kErrDiskFull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    error_.Set(kErrNone);
    stats_ = RunStatistics{};
    mail_ = ScannedMail{};
    FailingCopy copy(mail_.out, c.failure);
    const ScanContext scan{scanner_, db_, files_, error_, stats_, settings_, areas_, clock_, mail_, copy};
    mail_.out.active = true;
    mail_.out.fill = 1000;  // room for every position of the lines below
    scanner_.part = PartRecord{};
    BeginMessage(scan);
    mail_.message.modify_mode = ModifyShorten;
    int64_t position = 0;
    Lines lines = {"begin 644 f.bin"};
    const Lines block = test::UuLines(test::PatternBytes(100, 9));
    lines.insert(lines.end(), block.begin(), block.end());
    lines.insert(lines.end(), {"`", "end"});
    for (const std::string& line : lines) {
      mail_.line_position = position;
      ScanLine(scan, line);
      position += static_cast<int64_t>(line.size()) + 2;
    }
    EndMessage(scan);
    mail_.out.active = false;
    EXPECT_EQ(error_.Get(), c.error);
    EXPECT_FALSE(mail_.file_changed);
    EXPECT_EQ(stats_.messages_shortened, 0);
    EXPECT_EQ(db_.last_record, 0);
  }
}

}  // namespace
}  // namespace qs
