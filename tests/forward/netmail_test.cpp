// The forwarding note and the netmail writer, against hand-written bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "forward/forward_fixture.h"
#include "forward/forward_note.h"
#include "forward/netmail_writer.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Pins down the bytes of the forwarding note and of the netmails that announce or attach a file.
// The expected strings are put together from small helpers for raw bytes, zero runs and padded
// fields, while the tables from ForwardTables, a fixed clock reading and a given serial number
// make the output repeatable. The tests go from macro expansion and line limits, through composing
// a message in memory as packet or stored message, to choosing a free file name and writing to a
// directory. ComposeNetmail supplies the bytes that WriteNetmail is then checked against.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}
std::string Zeros(size_t n) { return std::string(n, '\0'); }
// The NUL is added as a counted string, because a "\0" literal would be taken as an empty C string
// and add nothing.
std::string Text(const std::string& s) { return s + std::string(1, '\0'); }
// The text must not be longer than the field: width - s.size() is unsigned and would wrap to a
// huge count.
std::string Field(const std::string& s, size_t width) { return s + Zeros(width - s.size()); }

// The trailing () calls the clock once and keeps its reading. With the fixture's default time it
// gives "05 Jun 98  21:07:33" in messages and 05210733 in packet names.
const ClockReading kJune5 = test::FixedClock(1998, 6, 5)();

// --- the note ---

TEST(ForwardNoteTest, HeadShortTextWithMacrosAndFoot) {
  NetmailTables t = test::ForwardTables();
  // An empty line must survive as a bare CR. "$SIZES" is $SIZE followed by an S, while "$TYPO" and
  // the lower-case "$node" match no macro and stay as written.
  t.ShortText = {"A $TYPE file of $SIZE bytes", "", "ask $NODE ($NODE)", "$SIZES $TYPO $node"};
  // Zone 21 selects the second AKA, so $NODE becomes 21:1/100.7 and not 2:240/1234.
  const std::string note = BuildForwardNote(t, 21, "UUENCODE", 12000);
  const std::string expected = "[" + std::string(25, '-') + " QorvSift/2 1.24e " + std::string(25, '-') + "]\r" +
                               "A UUENCODE file of 12000 bytes\r"
                               "\r"
                               "ask 21:1/100.7 (21:1/100.7)\r"
                               "12000S $TYPO $node\r" +
                               "[" + std::string(68, '-') + "]\r";
  EXPECT_EQ(note, expected);
  // The head line is 1 + 25 + 18 + 25 + 1 = 70 characters, the same width as the foot with its 68
  // dashes.
  EXPECT_EQ(note.find('\r'), 70u);
}

TEST(ForwardNoteTest, LinesAreCutTo126CharactersBeforeTheirCarriageReturn) {
  NetmailTables t = test::ForwardTables();
  t.ShortText = {std::string(120, 'x') + "$SIZE"};  // 120 + 7 characters once expanded
  const std::string note = BuildForwardNote(t, 2, "BASE64", 1234567);
  const size_t start = note.find('\r') + 1;
  // The cut comes after expansion and before the CR is added: of 127 characters the final 7 of
  // 1234567 is lost, and the line still ends properly.
  EXPECT_EQ(note.substr(start, 127), std::string(120, 'x') + "123456\r");
}

TEST(ForwardNoteTest, LinesThatNoLongerFitTheWorkBufferAreLeftOut) {
  NetmailTables t = test::ForwardTables();
  t.ShortText.assign(100, std::string(99, 'y'));  // 100 bytes with the CR each
  const std::string note = BuildForwardNote(t, 2, "BASE64", 1);
  EXPECT_LT(note.size(), kWorkBufferSize);
  // Head (71) + 81 lines (8100) + foot (71): the 82nd short line does not fit,
  // the shorter foot line still does.
  EXPECT_EQ(note.size(), 71u + 81u * 100u);
  // The last 100 bytes are a short-text line, not the foot: 71 for the head plus 81 lines of 100
  // make the 8171 bytes expected above.
  EXPECT_EQ(note.substr(note.size() - 100), std::string(99, 'y') + "\r");
}

TEST(ForwardNoteTest, MacroValuesAreNotSearchedAgain) {
  // The "$B" that replaces $A stays, while the "$B" of the text itself becomes x. Expansion goes
  // on behind an inserted value, so a value from mail cannot bring in another macro.
  EXPECT_EQ(ExpandMacros("$A$B $C", {{"$A", "$B"}, {"$B", "x"}}), "$Bx $C");
  // The first $ starts no macro and is copied alone; the search then resumes at the next character
  // and finds $A.
  EXPECT_EQ(ExpandMacros("$$A", {{"$A", "1"}}), "$1");
  EXPECT_EQ(ExpandMacros("", {{"$A", "1"}}), "");
}

TEST(ForwardPartTest, MinsizeBoundaryAndSelection) {
  NetmailTables t = test::ForwardTables();
  t.MINSIZE = 4000;
  const struct {
    bool match;
    int64_t size;
    bool forwarded;
  } cases[] = {{true, 3999, false}, {true, 4000, true}, {true, 3000, false}, {false, 12000, false},
               {true, 12000, true}};
  // The limit is inclusive, so 4000 is forwarded and 3999 is not, and without a recipient match
  // the size does not matter.
  for (const auto& c : cases) EXPECT_EQ(ForwardPart(t, c.match, c.size), c.forwarded) << c.size;
  t.MINSIZE = 0;
  EXPECT_TRUE(ForwardPart(t, true, 0));
}

// --- netmail ---

NetmailRequest Notice(uint8_t format, const std::string& directory = "") {
  NetmailRequest r;
  r.mode = kNetmailNotice;
  r.file_size = 12345;
  r.file = "/files/tool.zip";
  // 385 is 0x0181, which the message carries low byte first as 81 01.
  r.attribute = 385;
  r.recipient = NetmailRecipient{FidoAddress{2, 240, 1234, 5, true}, "Joe User"};
  r.format = format;
  r.directory = directory;
  return r;
}

TEST(NetmailTest, NoticeAsAPacketByteForByte) {
  const NetmailTables t = test::ForwardTables();
  std::string bytes;
  ASSERT_EQ(ComposeNetmail(t, Notice(kRouteFormatPkt), kJune5, 0x00ABCDEF, bytes), NetmailResult::kWritten);
  // Numbers are stored low byte first: D2 04 is 0x04D2 = 1234 and F0 00 is 240. Both ends show the
  // same node because the recipient is a point of it; the point number 5 appears in the TOPT line
  // of the message.
  const std::string header = Bytes({0xD2, 0x04, 0xD2, 0x04}) + Zeros(12) + Zeros(2) + Bytes({2, 0}) +
                             Bytes({0xF0, 0x00, 0xF0, 0x00}) + Bytes({0, 3}) + Zeros(8) + Bytes({2, 0, 2, 0}) +
                             Zeros(4) + Bytes({0, 0}) + Zeros(2) + Bytes({2, 0, 2, 0}) + Zeros(4) + Zeros(4);
  ASSERT_EQ(header.size(), 58u);
  // The subject and body name the file without its directory. Of the three closing zeros one ends
  // the text and two end the packet, whereas a stored message closes with a single zero.
  const std::string message = Bytes({2, 0, 0xD2, 0x04, 0xD2, 0x04, 0xF0, 0x00, 0xF0, 0x00, 0x81, 0x01, 0, 0}) +
                              Text("05 Jun 98  21:07:33") + Text("Joe User") + Text("QorvSift/2 1.24e") +
                              Text("File for you: tool.zip") +
                              "\x01TOPT 5\r"
                              "\x01INTL 2:240/1234 2:240/1234\r"
                              "\x01MSGID: 2:240/1234 00ABCDEF\r"
                              "Hello Joe User,\r"
                              "tool.zip (12345 bytes) is held\r"
                              "at 2:240/1234 for 14 days.\r" +
                              Zeros(3);
  EXPECT_EQ(bytes, header + message);
}

TEST(NetmailTest, AttachAsAStoredMessageByteForByte) {
  NetmailTables t = test::ForwardTables();
  t.ATTACHMESSAGE = true;
  NetmailRequest r;
  r.mode = kNetmailAttach;
  r.file_size = 99;
  r.file = "TOOL.ZIP";
  r.attribute = 913;
  // The recipient is in zone 21 and has no point, so the sender is 21:1/100.7 and the body gets an
  // FMPT line for point 7 but no TOPT line.
  r.recipient = NetmailRecipient{FidoAddress{21, 3, 4, 0, false}, "Ann"};
  r.format = kRouteFormatMsg;
  std::string bytes;
  ASSERT_EQ(ComposeNetmail(t, r, kJune5, 0xFEDCBA98, bytes), NetmailResult::kWritten);
  const std::string header = Field("QorvSift/2 1.24e", 36) + Field("Ann", 36) + Field("TOOL.ZIP", 72) +
                             Field("05 Jun 98  21:07:33", 20) +
                             Bytes({0, 0, 4, 0, 100, 0, 0, 0, 1, 0, 3, 0, 21, 0, 21, 0, 0, 0, 7, 0, 0, 0,
                                    0x91, 0x03, 0, 0});
  ASSERT_EQ(header.size(), 190u);
  // The literal is split after \x01 because F is a hex digit: "\x01F" would be read as the single
  // byte 1F.
  EXPECT_EQ(bytes, header +
                       "\x01" "FMPT 7\r"
                       "\x01INTL 21:3/4 21:1/100\r"
                       "\x01MSGID: 21:1/100.7 FEDCBA98\r"
                       "This message is carrying a file attach.\r" +
                       Zeros(1));
  // Without ATTACHMESSAGE the body is empty.
  t.ATTACHMESSAGE = false;
  ASSERT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kWritten);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r" + Zeros(1));
}

TEST(NetmailTest, HostileRecipientNamesAndFileNamesStayInTheirFields) {
  NetmailTables t = test::ForwardTables();
  NetmailRequest r = Notice(kRouteFormatMsg);
  // The CR and \x01 would start a kludge line of the sender's choosing if they reached the body
  // unchanged.
  r.recipient.name = "Evil\r\x01INTL 1:1/1 1:1/1\rname that is far too long for the field";
  r.file = "/files/a\rb\x1A.zip";
  std::string bytes;
  ASSERT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kWritten);
  // Control characters go first, then the cut: 35 characters remain, so the 36-byte field keeps
  // its closing NUL.
  EXPECT_EQ(bytes.substr(0x24, 36), "EvilINTL 1:1/1 1:1/1name that is fa" + Zeros(1));
  EXPECT_EQ(bytes.substr(0x48, 24), "File for you: ab.zip" + Zeros(4));
  const std::string body = bytes.substr(190);
  EXPECT_EQ(body.find("\x01INTL 1:1/1"), std::string::npos);
  // The body is not bound to the 36-byte field and carries the whole cleaned name.
  EXPECT_NE(body.find("Hello EvilINTL 1:1/1 1:1/1name that is far too long for the field,\r"), std::string::npos);
  // The only control bytes of the body are the kludge marks, the CRs and the end.
  for (char c : body.substr(0, body.size() - 1)) {
    // Without the cast, bytes from 0x80 up would count as negative where char is signed and fail
    // the comparison.
    EXPECT_TRUE(static_cast<uint8_t>(c) >= 0x20 || c == '\r' || c == '\x01') << static_cast<int>(c);
  }
  // A packet's text fields end at their NUL: a NUL from mail cannot end one early.
  r.format = kRouteFormatPkt;
  // The length is given so that the NUL stays inside the string; built from the literal alone it
  // would end at "Jo".
  r.recipient.name = std::string("Jo\0e", 4);
  ASSERT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kWritten);
  // The name follows the 58-byte packet header, 14 bytes of message numbers and the 20-byte date.
  EXPECT_EQ(bytes.substr(58 + 14 + 20, 4), Text("Joe"));
}

TEST(NetmailTest, SubjectsAndBodyRoom) {
  NetmailTables t = test::ForwardTables();
  NetmailRequest r = Notice(kRouteFormatMsg);
  r.mode = kNetmailAttach;
  // An attach path that does not fit the subject field is not cut: nothing is written.
  r.file = "/" + std::string(71, 'd');
  std::string bytes;
  EXPECT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kNoRoom);
  // 71 characters and the NUL fill the 72-byte subject exactly; the path above was one character
  // longer.
  r.file = "/" + std::string(70, 'd');
  EXPECT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kWritten);
  EXPECT_EQ(bytes.substr(0x48, 72), r.file + Zeros(1));

  // A long notice subject is cut to its field; body lines beyond the work
  // buffer are left out, but the message keeps its kludges and its end.
  r = Notice(kRouteFormatPkt);
  // The first SendText line is the subject and the rest is the body, so "14" must follow directly
  // after the MSGID line.
  t.SendText = {std::string(100, 's'), "$HOLDDAYS"};
  // With their CRs these lines would take 100 * 127 = 12700 bytes.
  for (int i = 0; i < 100; ++i) t.SendText.push_back(std::string(126, 'b'));
  ASSERT_EQ(ComposeNetmail(t, r, kJune5, 1, bytes), NetmailResult::kWritten);
  EXPECT_LE(bytes.size(), kWorkBufferSize);
  EXPECT_NE(bytes.find(Text(std::string(71, 's'))), std::string::npos);
  EXPECT_NE(bytes.find("\x01MSGID: 2:240/1234 00000001\r14\r"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r" + Zeros(3));
}

TEST(NetmailTest, NoticeMacros) {
  const NetmailTables t = test::ForwardTables();
  const NetmailRecipient joe{FidoAddress{2, 240, 1234, 5, true}, "Joe"};
  EXPECT_EQ(ExpandNoticeLine(t, "$FILENAME $FILESIZE $USERNAME $HOLDDAYS $NODE $FILESIZEx", joe,
                             "/srv/files/TOOL.ZIP", 12345),
            "TOOL.ZIP 12345 Joe 14 2:240/1234 12345x");
  // The file name alone has 200 characters, so the full line would be 120 + 200 + 200 = 520; it is
  // cut to 255.
  EXPECT_EQ(ExpandNoticeLine(t, std::string(120, 'x') + "$FILENAME$FILENAME", joe, "/" + std::string(200, 'n'), 1)
                .size(),
            255u);
}

TEST(NetmailTest, MessageNumbersInADirectory) {
  TempDir dir;
  EXPECT_EQ(NextMessageName(dir.path()), "1.msg");
  // The extension counts in either case, but the rest of the name must be digits only. That leaves
  // 1, 2 and 17, and the next number follows the highest, not the first gap.
  for (const char* name : {"1.MSG", "2.msg", "17.Msg", "README.MSG", "12a.msg", "99.txt", ".5000.msg", "3.msg.bak"}) {
    WriteWholeFile(dir / name, "x");
  }
  EXPECT_EQ(NextMessageName(dir.path()), "18.msg");
  // No eight-digit number follows this one, so the choice falls back to 1.msg, provided no file
  // has that name in either case.
  WriteWholeFile(dir / "99999999.msg", "x");
  EXPECT_EQ(NextMessageName(dir.path()), "");  // 1.MSG exists: no name
  std::filesystem::remove(dir / "1.MSG");
  EXPECT_EQ(NextMessageName(dir.path()), "1.msg");
  // Leading zeros beyond eight digits do not upset the search: the answer stays what it was.
  WriteWholeFile(dir / "0000000000000000000000012.msg", "x");
  EXPECT_EQ(NextMessageName(dir.path()), "1.msg");
}

TEST(NetmailTest, PacketNamesFromTheClock) {
  TempDir dir;
  EXPECT_EQ(NextPacketName(dir.path(), kJune5), "05210733.pkt");
  WriteWholeFile(dir / "05210733.pkt", "x");
  WriteWholeFile(dir / "05210734.pkt", "x");
  // The name is day, hour, minute and second. Taken names are stepped over by counting up: 33 and
  // 34 exist, so 35 is used.
  EXPECT_EQ(NextPacketName(dir.path(), kJune5), "05210735.pkt");
  ClockReading late = kJune5;
  late.day = 31;
  late.hour = 23;
  late.minute = 59;
  late.second = 59;
  EXPECT_EQ(NextPacketName(dir.path(), late), "31235959.pkt");
}

TEST(NetmailTest, WriteNeverReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const NetmailTables t = test::ForwardTables();
  std::string written;
  ASSERT_EQ(WriteNetmail(t, Notice(kRouteFormatMsg, dir.path()), kJune5, 7, &written), NetmailResult::kWritten);
  EXPECT_EQ(written, dir.path() + "1.msg");
  std::string expected;
  // Composing again with the same clock and serial must give the same bytes; the directory has no
  // part in them.
  ComposeNetmail(t, Notice(kRouteFormatMsg), kJune5, 7, expected);
  EXPECT_EQ(ReadWholeFile(written), expected);
  ASSERT_EQ(WriteNetmail(t, Notice(kRouteFormatPkt, dir.path()), kJune5, 7, &written), NetmailResult::kWritten);
  EXPECT_EQ(written, dir.path() + "05210733.pkt");
  // The clock has not moved, so the second packet must step to the next name instead of replacing
  // the first.
  ASSERT_EQ(WriteNetmail(t, Notice(kRouteFormatPkt, dir.path()), kJune5, 7, &written), NetmailResult::kWritten);
  EXPECT_EQ(written, dir.path() + "05210734.pkt");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // A leftover temporary file would show here as a name starting with a dot.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    ++files;
  }
  EXPECT_EQ(files, 3u);
  // A missing directory is reported as an error and not created.
  EXPECT_EQ(WriteNetmail(t, Notice(kRouteFormatMsg, dir.path() + "missing/"), kJune5, 7), NetmailResult::kIoError);
}

TEST(NetmailTest, FullDiskLeavesNoMessage) {
  TempDir dir;
  // Declared after dir, so it is destroyed first and the tmpfs is unmounted before the directory
  // goes away.
  test::TestMount mount;
  const std::string reason = test::TestMount::Tmpfs(mount, dir.path() + "full", 16384);
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Fill the file system to the last block.
  WriteWholeFile(dir.path() + "full/filler", std::string(16384, 'f'));
  const NetmailTables t = test::ForwardTables();
  EXPECT_EQ(WriteNetmail(t, Notice(kRouteFormatMsg, dir.path() + "full/"), kJune5, 7), NetmailResult::kIoError);
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "full")) {
    // Neither a partly written message nor a temporary file may remain beside the filler.
    EXPECT_EQ(e.path().filename(), "filler");
  }
}

}  // namespace
}  // namespace qs
