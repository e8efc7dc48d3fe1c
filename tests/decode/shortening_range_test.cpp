// The note that replaces a stored block covers the block and nothing behind
// it, in every kind of mail: the range ends behind the "end" line, behind a
// short last line or a terminator line that ended the block, or, for a block
// that runs to the end of its message, at the end of the body in front of the
// message's terminator; a block of full lines that text follows ends in front
// of that text. Runs of the real program on hand-written mail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/mail_fixture.h"

namespace qs::test {
namespace {

using Lines = std::vector<std::string>;

std::string Join(const Lines& lines, const std::string& eol) {
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

// A UUENCODE line of up to 45 bytes.
std::string UuLine(const std::string& bytes) {
  std::string line(1, static_cast<char>(0x20 + bytes.size()));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b[3] = {0, 0, 0};
    for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k) b[k] = static_cast<uint8_t>(bytes[i + k]);
    unsigned v[4] = {b[0] >> 2, ((b[0] & 3) << 4) | (b[1] >> 4), ((b[1] & 15) << 2) | (b[2] >> 6), b[2] & 63};
    for (unsigned x : v) line += x == 0 ? '`' : static_cast<char>(0x20 + x);
  }
  return line;
}

struct Ending {
  const char* name;
  Lines block;  // the coded lines behind "begin"
  Lines after;  // the text behind the block, which stays
};

std::vector<Ending> Endings() {
  const std::string data = TestBytes(4 * 45 + 20, 61);
  Lines full;
  for (size_t i = 0; i < 4 * 45; i += 45) full.push_back(UuLine(data.substr(i, 45)));
  const std::string short_line = UuLine(data.substr(4 * 45));
  Ending end_line{"end line", full, {"bye", "--- tear line", " * Origin: somewhere (2:246/1)"}};
  end_line.block.insert(end_line.block.end(), {short_line, "`", "end"});
  Ending short_last{"short last line", full, {"x", "more text"}};
  short_last.block.push_back(short_line);
  Ending terminator{"terminator line only", full, {"x"}};
  terminator.block.push_back("`");
  Ending message_end{"message end", full, {}};
  // Only full lines, no end of any kind: the first line no decoder takes ends the block.
  Ending text_behind{"text behind full lines", full, {"~text behind", "more text"}};
  return {end_line, short_last, terminator, message_end, text_behind};
}

class ShorteningRangeTest : public DecodingRun {};

TEST_F(ShorteningRangeTest, EveryReaderEveryEnding) {
  WriteIni("*,SHORTEN,PKT+MSG+ZCONNECT+TEXT");
  int n = 0;
  for (const Ending& e : Endings()) {
    const Lines head = {"Hello,", "begin 644 sh.bin"};
    Lines mail = head;
    mail.insert(mail.end(), e.block.begin(), e.block.end());
    mail.insert(mail.end(), e.after.begin(), e.after.end());
    const std::string tag = std::to_string(n++);
    {
      SCOPED_TRACE(std::string("text file, ") + e.name);
      // The next "Subject:" line starts the next message and stays.
      const std::string rest = "Subject: next\nplain text\n";
      const std::string name = "t" + tag + ".txt";
      WriteWholeFile(Mail(name), "Subject: sh.bin\n" + Join(mail, "\n") + rest);
      CommandResult r = Run("mail/" + name);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadWholeFile(Mail(name)),
                "Subject: sh.bin\n" + Join(head, "\n") + Note("UUENCODE", false) + Join(e.after, "\n") + rest);
    }
    {
      SCOPED_TRACE(std::string("text file ending with the block, ") + e.name);
      const std::string name = "u" + tag + ".txt";
      WriteWholeFile(Mail(name), Join(mail, "\n"));
      CommandResult r = Run("mail/" + name);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadWholeFile(Mail(name)), Join(head, "\n") + Note("UUENCODE", false) + Join(e.after, "\n"));
    }
    {
      SCOPED_TRACE(std::string("packet, ") + e.name);
      const std::string next = PackedMessage(246, 1234, "All", "next", "AREA:FIDO.TALK\rplain\r");
      const std::string name = "p" + tag + ".pkt";
      auto packet = [&](const std::string& body) {
        return PacketHeader() + PackedMessage(246, 1234, "All", "sh.bin", "AREA:FIDO.BIN\r" + body) + next +
               std::string(2, '\0');
      };
      WriteWholeFile(Mail(name), packet(Join(mail, "\r")));
      CommandResult r = Run("mail/" + name);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadWholeFile(Mail(name)), packet(Join(head, "\r") + Note("UUENCODE", true) + Join(e.after, "\r")));
    }
    {
      SCOPED_TRACE(std::string("stored message, ") + e.name);
      const std::string name = tag + ".msg";
      auto message = [&](const std::string& body) {
        return StoredMessage("Sysop", "sh.bin", 2, 246, 1234, 0, body);
      };
      WriteWholeFile(Mail(name), message(Join(mail, "\r")));
      CommandResult r = Run("mail/" + name);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadWholeFile(Mail(name)), message(Join(head, "\r") + Note("UUENCODE", true) + Join(e.after, "\r")));
    }
    {
      SCOPED_TRACE(std::string("ZConnect, ") + e.name);
      const std::string next = ZcMessage("/TEST/TALK", "next", "plain\r\n");
      const std::string name = "z" + tag + ".zer";
      const std::string body = Join(mail, "\r\n");
      WriteWholeFile(Mail(name), ZcMessage("/TEST/BIN", "sh.bin", body) + next);
      CommandResult r = Run("mail/" + name);
      EXPECT_EQ(r.exit_code, 0) << r.output;
      const std::string new_body = Join(head, "\r\n") + Note("UUENCODE", false) + Join(e.after, "\r\n");
      std::string len = std::to_string(new_body.size());
      len.insert(0, std::to_string(body.size()).size() - len.size(), '0');
      EXPECT_EQ(ReadWholeFile(Mail(name)), ZcMessage("/TEST/BIN", "sh.bin", new_body, len) + next);
    }
  }
}

// The smallest case: a three-byte file whose block is a short line and the
// terminator, then one line of text, in a netmail packet of 102 bytes. The text line
// and the message's NUL stay; the packet still ends with its zero word.
TEST_F(ShorteningRangeTest, ThreeByteBlockInAPacket) {
  WriteIni("*,SHORTEN,PKT");
  auto packet = [](const std::string& body) {
    std::string m = Word(2) + Word(1) + Word(1234) + Word(246) + Word(246) + Word(0) + Word(0);
    // Empty date, recipient and sender; the subject "t".
    m += std::string(3, '\0') + "t" + std::string(1, '\0');
    return PacketHeader() + m + body + std::string(1, '\0') + std::string(2, '\0');
  };
  const std::string before = packet("begin 644 tt\r#86)C\r`\rx");
  ASSERT_EQ(before.size(), 102u);
  WriteWholeFile(Mail("small.pkt"), before);
  CommandResult r = Run("mail/small.pkt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("tt")), "abc") << r.output;
  EXPECT_EQ(ReadWholeFile(Mail("small.pkt")), packet("begin 644 tt\r" + Note("UUENCODE", true) + "x"));
}

}  // namespace
}  // namespace qs::test
