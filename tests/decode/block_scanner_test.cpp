/*
 * Feeds mail lines to the block scanner and checks the parts it stores in a real part database. A
 * message follows a fixed order: BeginMessageScan, one ScanLine per line, then EndMessageScan,
 * which closes a block that is still open. Scanner, mail position, database and error code belong
 * to the fixture and carry over from message to message, so records accumulate and their data lie
 * one behind another. Coded lines are made from generated bytes, which lets the stored data be
 * compared exactly. The last tests inject file errors and random lines.
 */
#include "decode/block_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/coding_helpers.h"
#include "decode/scan_fixture.h"
#include "system/buffered_files.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::Base64Lines;
using test::BinHexChars;
using test::CountedLine;
using test::PatternBytes;
using test::UuLines;

using Lines = std::vector<std::string>;

// The left side is taken by value and extended. Lines is an alias of a vector, and a bare brace
// list cannot be an operand, so literals need the form Lines{...}.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The scanner over a real part database (scan_fixture.h).
class ScanTest : public test::ScanFixture {
 protected:
  // One message: every line scanned at its offset in a notional copy.
  void Message(const Lines& lines) {
    // Without the reset, a name or number from the previous message would stay in the record.
    // BeginMessageScan cannot be relied on for this, since numbers set before that call survive
    // it, as the announced-posting test further down needs.
    scanner_.part = PartRecord{};  // as the readers do for every message
    BeginMessageScan(scan_);
    for (const std::string& line : lines) {
      mail_.line_position = position_;
      ScanLine(scan_, line);
      // Two bytes are added for the line end, which the string does not hold: "end" moves the
      // position by 5.
      position_ += static_cast<int64_t>(line.size()) + 2;
    }
    EndMessageScan(scan_);
  }

  // The slice is taken from the data of all parts. An offset behind the end makes substr throw,
  // while a size that runs past the end is cut silently and shows up only in the caller's
  // comparison.
  std::string DataOf(const PartRecord& r) {
    return StoredData().substr(static_cast<size_t>(r.data_offset), static_cast<size_t>(r.data_size));
  }

  // Runs on over all messages of a test and is not reset between them.
  int64_t position_ = 0;
};

// A BinHex part is stored as one byte per character: its six-bit value, or 0x80 for a colon. The
// expected data are therefore the values themselves, not the decoded file.
std::string Values(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST_F(ScanTest, BeginBlockWithShortLineTerminatorAndEnd) {
  // A hundred full lines and one of 20 bytes, 4520 bytes in all; the terminator and the "end" line
  // must add nothing to them.
  const std::string data = PatternBytes(100 * 45 + 20, 21);
  Message(Lines{"Hello, here is the picture.", "begin 644 pic.gif"} + UuLines(data) + Lines{"`", "end", "bye"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  const PartRecord& r = records[0];
  EXPECT_EQ(r.file_name, "pic.gif");
  EXPECT_EQ(r.name_found, 1);
  EXPECT_EQ(r.coding_type, 1);
  EXPECT_EQ(r.marks, MarkBegin | MarkEnd);
  EXPECT_EQ(r.data_offset, 0);
  EXPECT_EQ(r.data_size, static_cast<int32_t>(data.size()));
  EXPECT_EQ(r.next, 0);
  EXPECT_EQ(db_.data_end, static_cast<int64_t>(data.size()));
  EXPECT_EQ(db_.live_bytes, static_cast<int64_t>(data.size()));
  EXPECT_EQ(stats_.data_bytes, static_cast<int64_t>(data.size()));
  EXPECT_TRUE(mail_.message.message_decoded);
  EXPECT_EQ(DataOf(r), data);
  // After "end" the scanner is idle again, so the line "bye" is plain text.
  EXPECT_EQ(scanner_.scan_mode, CodingType::None);
}

// The rows accept a mode of three or four digits, single blanks around it and a name of at least
// two characters. A name may contain blanks, and a path is reduced to its last component.
TEST_F(ScanTest, BeginLineForms) {
  struct Row {
    std::string line;
    bool taken;
    std::string name;
  };
  const Row rows[] = {
      {"begin 644 pic.gif", true, "pic.gif"},
      {"begin 0644 pic.gif", true, "pic.gif"},
      {"begin 644 C:\\TMP\\pic.gif", true, "pic.gif"},
      {"begin 644 two words.zip", true, "two words.zip"},
      {"begin 644", false, ""},
      {"begin 644 ", false, ""},
      {"begin 644 a", false, ""},
      {"begin 644 ab", true, "ab"},
      {"begin  644  late.zip", false, ""},
      {"begin 64 early.zip", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    BeginMessageScan(scan_);
    // Set after BeginMessageScan, this stands for a name known from elsewhere. A refused line must
    // leave it alone, and an accepted one must replace it.
    scanner_.part.file_name = "subject.zip";
    ScanLine(scan_, row.line);
    EXPECT_EQ(scanner_.scan_mode, row.taken ? CodingType::UuOrXx : CodingType::None);
    EXPECT_EQ(scanner_.part.file_name, row.taken ? row.name : "subject.zip");
    EndMessageScan(scan_);
  }
  // Even the accepted rows store nothing, because no data line follows them.
  EXPECT_EQ(db_.last_record, 0);
}

TEST_F(ScanTest, BeginFollowedByEndLeavesTheDatabaseUnchanged) {
  Message({"begin 644 empty.bin", "end"});
  Message({"begin 644 never.bin", "no data here"});
  EXPECT_EQ(db_.last_record, 0);
  EXPECT_EQ(db_.data_end, 0);
  // The tail buffer is checked besides data_end: bytes left in it would end up in front of the
  // next part's data.
  EXPECT_EQ(db_.data_tail_count, 0u);
  EXPECT_FALSE(mail_.message.message_decoded);
}

TEST_F(ScanTest, XxBlockAfterBegin) {
  const std::string data = PatternBytes(10 * 45 + 7, 22);
  // The "begin" line is the same for UU and XX, so the coding type 2 can come only from the lines
  // that follow. "+" is the XX counterpart of the "`" terminator.
  Message(Lines{"begin 644 x.bin"} + UuLines(data, true) + Lines{"+", "end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].coding_type, 2);
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(DataOf(records[0]), data);
}

TEST_F(ScanTest, HeaderlessBlocksAreTakenFromTheirFourthLine) {
  // Fifty full lines: no marks; the part holds every line, the first three included.
  const std::string fifty = PatternBytes(50 * 45, 23);
  // The block counts as a part from its fourth line on, so the first three have to be kept until
  // then: all 50 * 45 = 2250 bytes are expected.
  Message(Lines{"some text"} + UuLines(fifty) + Lines{"more text"});
  // Three lines alone stay a candidate and give no part.
  Message(UuLines(PatternBytes(3 * 45, 24)) + Lines{"text"});
  // Two lines and "end" give a part with the end mark.
  const std::string two = PatternBytes(2 * 45, 25);
  Message(UuLines(two) + Lines{"end"});
  // BASE64 without header: three 57-byte lines reach the threshold on the fourth.
  const std::string b64 = PatternBytes(6 * 57, 26);
  Message(Lines{"text"} + Base64Lines(b64));
  // A headerless BASE64 block whose padded line ends it before the threshold.
  const std::string b64short = PatternBytes(57 + 20, 27);
  // The 20 bytes of the second line give 28 characters, the last of them a padding sign. That ends
  // the block after two lines and earns it the end mark.
  Message(Base64Lines(b64short));

  auto records = Records();
  // Five messages, four records: the three lone lines were given up.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].coding_type, 1);
  EXPECT_EQ(records[0].marks, 0);
  EXPECT_EQ(records[1].coding_type, 1);
  EXPECT_EQ(records[1].marks, MarkEnd);
  EXPECT_EQ(records[2].coding_type, 4);
  EXPECT_EQ(records[2].marks, 0);
  EXPECT_EQ(records[3].coding_type, 4);
  EXPECT_EQ(records[3].marks, MarkEnd);
  const std::string stored = StoredData();
  // The 135 bytes of the rejected candidate must leave no gap, so the second record starts at
  // 2250.
  EXPECT_EQ(stored, fifty + two + b64 + b64short);
  EXPECT_EQ(records[1].data_offset, static_cast<int32_t>(fifty.size()));
}

TEST_F(ScanTest, RejectedLineIsOfferedAgainAfterTheCandidateIsDropped) {
  // A stray 30-byte line in the prose, then a block of 45-byte lines: the first
  // block line is longer than the stray line, so the candidate is given up and
  // the same line starts the real block.
  const std::string data = PatternBytes(8 * 45, 28);
  Message(Lines{"text", CountedLine(PatternBytes(30, 29))} + UuLines(data) + Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  // Exactly 360 bytes: neither the 30 stray bytes in front nor a missing first block line.
  EXPECT_EQ(DataOf(records[0]), data);
}

TEST_F(ScanTest, BeginLineDropsEarlierCandidateLines) {
  // Two stray lines of the same length as the block's lines must not be taken
  // into the block that the "begin" line announces.
  const std::string data = PatternBytes(6 * 45, 52);
  Message(UuLines(PatternBytes(2 * 45, 53)) + Lines{"begin 644 x.bin"} + UuLines(data) + Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  // With the two stray lines included the part would hold 360 bytes instead of 270.
  EXPECT_EQ(DataOf(records[0]), data);
}

// A terminator is also a coded line of length zero. Before any data it must neither keep a
// candidate open nor settle the alphabet, or the XX block after it would be missed.
TEST_F(ScanTest, TerminatorAloneDoesNotBlockLaterBlocks) {
  const std::string data = PatternBytes(6 * 45, 30);
  Message(Lines{"+", "`", "text"} + UuLines(data, true) + Lines{"text"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].coding_type, 2);
  EXPECT_EQ(DataOf(records[0]), data);
}

// Several lines look coded on their own: the 40-character hash fits BASE64, and 'M' is the UU
// count character for 45 bytes. None is followed by enough matching lines to become a part, and
// "end of message" must not pass for an "end" line.
TEST_F(ScanTest, ProseGivesNoPart) {
  Message({
      "Hi all,",
      "the checksum is da39a3ee5e6b4b0d3255bfef95601890afd80709 as usual.",
      "da39a3ee5e6b4b0d3255bfef95601890afd80709",
      "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM",
      "See you at the end of the week.",
      "end of message",
      "--- GoldED 3.0",
      " * Origin: somewhere (2:240/1)",
      "SEEN-BY: 240/1 2 3",
  });
  EXPECT_EQ(db_.last_record, 0);
  EXPECT_EQ(db_.data_end, 0);
}

TEST_F(ScanTest, MimeAttachmentNamedByFilename) {
  const std::string data = PatternBytes(20 * 57 + 11, 31);
  Message(Lines{"--frontier", "Content-Type: application/zip", "Content-Transfer-Encoding: base64",
                "Content-Disposition: attachment; filename=\"a.zip\""} +
          Base64Lines(data) + Lines{"--frontier--"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file_name, "a.zip");
  EXPECT_EQ(records[0].coding_type, 4);
  // The transfer-encoding header gives the begin mark, and the closing boundary gives the end
  // mark.
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(DataOf(records[0]), data);
}

// Header names and the BASE64 value are matched in either case, the name may come before or after
// the encoding, quoted or bare, and a directory in it is removed.
TEST_F(ScanTest, MimeBoundaryFormsAndNames) {
  const std::string a = PatternBytes(5 * 57, 32);
  const std::string b = PatternBytes(5 * 57, 33);
  // A boundary of two dashes ends the block; "-- " (a signature separator) does not.
  Message(Lines{"content-transfer-encoding: BASE64", "Content-Type: x; name=b.zip; x=y"} + Base64Lines(a) +
          Lines{"-- ", "--=_boundary"});
  // 5 * 57 bytes fill whole lines without padding and no boundary follows, so this part gets only
  // its begin mark.
  Message(Lines{"Content-Type: text/plain; name=\"C:\\dir\\c d.zip\"", "CONTENT-TRANSFER-ENCODING: base64"} +
          Base64Lines(b));
  // A MIME part whose lines were all rejected is no part.
  Message({"Content-Transfer-Encoding: base64", "--boundary"});
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file_name, "b.zip");
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(records[1].file_name, "c d.zip");
  EXPECT_EQ(records[1].marks, MarkBegin);
  EXPECT_EQ(StoredData(), a + b);
}

// A Fido tear line under a BASE64 block is no MIME boundary: the block
// stays open (its piece of a posting goes on in the next message); any
// other line of two dashes and more ends it.
TEST_F(ScanTest, TearLineUnderBase64IsNoBoundary) {
  struct Row {
    const char* line;
    uint8_t marks;
  } rows[] = {
      {"---", MarkBegin},
      {"--- GoldED+/LNX 1.1.5", MarkBegin},
      {"----", MarkBegin | MarkEnd},
      {"---boundary", MarkBegin | MarkEnd},
      {"--boundary", MarkBegin | MarkEnd},
  };
  // Different bytes in every message: identical parts are stored once.
  auto data = [](size_t row) { return PatternBytes(6 * 57, static_cast<uint32_t>(70 + row)); };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // 6 * 57 = 342 bytes need no padding, so the data never show their own end and an end mark can
    // come only from the line under test.
    Message(Lines{"Content-Transfer-Encoding: base64"} + Base64Lines(data(i)) +
            Lines{rows[i].line, " * Origin: a node (2:246/1)"});
  }
  auto records = Records();
  ASSERT_EQ(records.size(), std::size(rows));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].marks, rows[i].marks) << rows[i].line;
    EXPECT_EQ(DataOf(records[i]), data(i)) << rows[i].line;
  }
}

// A piece that its posting announces as part n of m, n < m, holds no end of
// the file, whatever ended its block; the last piece keeps its end.
TEST_F(ScanTest, EarlierPiecesOfAnAnnouncedPostingHaveNoEnd) {
  const std::string data = PatternBytes(4 * 45 + 20, 71);
  // Does by hand what Message does, because the numbers must be set between the reset and
  // BeginMessageScan. Line positions are not maintained, as nothing here looks at them.
  auto piece = [&](uint16_t number, uint16_t total, const Lines& lines) {
    scanner_.part = PartRecord{};
    scanner_.part.part_number = number;
    scanner_.part.part_total = total;
    BeginMessageScan(scan_);
    for (const std::string& line : lines) ScanLine(scan_, line);
    EndMessageScan(scan_);
  };
  const Lines whole = Lines{"begin 644 a.bin"} + UuLines(data) + Lines{"`", "end"};
  // This piece has a short line, a terminator and "end", yet as part 1 of 3 it keeps only its
  // begin mark.
  piece(1, 3, whole);
  piece(2, 3, UuLines(data) + Lines{"end"});
  piece(3, 3, UuLines(data) + Lines{"end"});
  // Without a known total nothing says that more pieces follow, so the end counts.
  piece(1, kNoNumber, whole);
  piece(kNoNumber, kNoNumber, whole);
  // A section line announces its piece too.
  Message(Lines{"section 1/2 file    s.zip"} + UuLines(data) + Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].marks, MarkBegin);
  EXPECT_EQ(records[1].marks, 0);
  EXPECT_EQ(records[2].marks, MarkEnd);
  EXPECT_EQ(records[3].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(records[4].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(records[5].marks, 0);
  EXPECT_EQ(records[5].part_number, 1);
}

// Pieces of a MIME message/partial posting: the header's id, number and
// total, folded over several lines, give every piece the same P-mark and its
// numbers; a later piece's block is taken from its first line.
TEST_F(ScanTest, MessagePartialPieces) {
  const std::string first = PatternBytes(10 * 54, 72);
  const std::string middle = PatternBytes(2 * 54, 73);
  const std::string last = PatternBytes(54 + 10, 74);
  // 54 bytes give 72 characters per line. As 54 is a multiple of 3, padding appears only in the
  // last piece, whose final 10 bytes take 16 characters.
  auto lines54 = [](const std::string& bytes) {
    Lines out;
    for (size_t i = 0; i < bytes.size(); i += 54) out.push_back(test::Base64Text(bytes.substr(i, 54)));
    return out;
  };
  // The outer header spans two lines and is followed by the headers of the attachment itself,
  // which supply the file name and the encoding. The tear line at the bottom is not a boundary, so
  // the piece stays without an end mark.
  Message(Lines{"Subject: big.zip (01/03)", "Content-Type: message/partial; number=1; total=3;",
                "\t id=\"123.456@host\"", "Message-ID: <123.456@host>", "Subject: big.zip",
                "Content-Type: multipart/mixed; boundary=\"-\"", "This is a MIME encoded message.", "---",
                "Content-Type: application/octet-stream; name=\"big.zip\"",
                "Content-Transfer-Encoding: base64", "Content-MD5: bsUjyxgTEOhT8B2UkXyvww=="} +
          lines54(first) + Lines{"--- tear line"});
  // Two data lines are fewer than a headerless block needs. Only the message/partial header makes
  // them a part.
  Message(Lines{"content-type: Message/Partial;", " number=2; TOTAL=3; id=123.456@host"} + lines54(middle));
  Message(Lines{"Content-Type: message/partial; id=\"123.456@host\";", "\tnumber=3; total=3"} + lines54(last) +
          Lines{"-----"});
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  const uint8_t marks[] = {MarkBegin, 0, MarkEnd};
  const std::string* datas[] = {&first, &middle, &last};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    // The mark is built from the id alone and always quotes it, so the order of the parameters,
    // their case and missing quotes do not separate the pieces.
    EXPECT_EQ(records[i].part_mark, "message/partial id=\"123.456@host\"");
    EXPECT_EQ(records[i].part_number, i + 1);
    EXPECT_EQ(records[i].part_total, 3);
    EXPECT_EQ(records[i].coding_type, 4);
    EXPECT_EQ(records[i].marks, marks[i]);
    EXPECT_EQ(DataOf(records[i]), *datas[i]);
  }
  EXPECT_EQ(records[0].file_name, "big.zip");
}

// A BinHex text too short for the threshold is still taken when it is whole:
// the opening colon, data values, the closing colon.
TEST_F(ScanTest, ShortWholeBinHexBlock) {
  // One line of 42 characters: a colon, 40 data characters and a colon.
  std::vector<uint8_t> values{0x80};
  for (int i = 0; i < 40; ++i) values.push_back(static_cast<uint8_t>((i * 11) % 64));
  values.push_back(0x80);
  Message(Lines{"(This file must be converted; you knew that already.)", BinHexChars(values), "text"});
  // Too short, a colon inside, or no opening colon: text.
  Message({":AB:", ":" + BinHexChars(std::vector<uint8_t>(20, 3)) + "::", BinHexChars(std::vector<uint8_t>(30, 3)) + ":"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].coding_type, 8);
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(DataOf(records[0]), Values(values));
}

TEST_F(ScanTest, HeaderAnnouncedBlockIgnoresEarlierCandidateLines) {
  // A 40-character hash is a valid first BASE64 line; it must not end up in
  // the block that the header announces.
  const std::string data = PatternBytes(4 * 57, 34);
  Message(Lines{"da39a3ee5e6b4b0d3255bfef95601890afd80709", "Content-Transfer-Encoding: base64"} +
          Base64Lines(data));
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(DataOf(records[0]), data);
}

TEST_F(ScanTest, PgpArmour) {
  const Lines b64 = Base64Lines(PatternBytes(8 * 57, 35));
  // Eight BASE64 lines would be enough for a part; they are ignored because they lie inside
  // armour.
  Message(Lines{"-----BEGIN PGP MESSAGE-----", "Version: 2.6"} + b64 + Lines{"-----END PGP MESSAGE-----"});
  EXPECT_EQ(db_.last_record, 0);
  const std::string signed_data = PatternBytes(8 * 57, 36);
  // A signed message is readable text, so a block in it is taken. The BASE64 lines of the
  // signature behind it are not.
  Message(Lines{"-----BEGIN PGP SIGNED MESSAGE-----", "Hash: SHA1"} + Base64Lines(signed_data) +
          Lines{"Regards, me", "-----BEGIN PGP SIGNATURE-----", "Version: 2.6"} + b64 +
          Lines{"=abcd", "-----END PGP SIGNATURE-----"});
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  // 8 * 57 = 456 bytes fill whole lines without padding, so the end mark stems from what follows
  // the block and not from the data.
  EXPECT_EQ(records[0].data_size, (int)signed_data.size()); EXPECT_EQ(records[0].marks, MarkEnd); EXPECT_EQ(DataOf(records[0]), signed_data);
  // The flag must be off again after the END line, since armour suppresses the blocks inside it.
  EXPECT_FALSE(scanner_.in_pgp_armor);
}

TEST_F(ScanTest, BinHexWithBanner) {
  std::vector<uint8_t> values{0x80};
  // 329 values and two colons make 331 characters: five lines of 64 and a last one of 11 that ends
  // with the colon.
  for (int i = 0; i < 64 * 5 + 9; ++i) values.push_back(static_cast<uint8_t>((i * 7) % 64));
  values.push_back(0x80);
  const std::string chars = BinHexChars(values);
  Lines lines{"(This file must be converted with BinHex 4.0)"};
  for (size_t i = 0; i < chars.size(); i += 64) lines.push_back(chars.substr(i, 64));
  Message(lines);
  // The closing colon alone on the last line, and a block found without banner.
  std::vector<uint8_t> exact{0x80};
  // The opening colon and 383 values make 384 characters, exactly six lines, which leaves the
  // closing colon for a line of its own.
  for (int i = 0; i < 64 * 6 - 1; ++i) exact.push_back(static_cast<uint8_t>(i % 64));
  const std::string exact_chars = BinHexChars(exact);
  Lines bare{"text"};
  for (size_t i = 0; i < exact_chars.size(); i += 64) bare.push_back(exact_chars.substr(i, 64));
  bare.push_back(":");
  Message(bare + Lines{"text"});
  // A headerless block that starts in the middle of the data has no begin mark.
  Lines middle;
  for (size_t i = 64; i < exact_chars.size(); i += 64) middle.push_back(exact_chars.substr(i, 64));
  middle.back() += ":";
  Message(middle);

  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].marks, MarkEnd);
  // Five lines of 64 and the colon: 384 - 64 + 1 = 321 stored bytes.
  EXPECT_EQ(records[2].data_size, static_cast<int32_t>(exact_chars.size() - 64 + 1));
  EXPECT_EQ(records[0].coding_type, 8);
  EXPECT_EQ(records[0].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(DataOf(records[0]), Values(values));
  EXPECT_EQ(records[1].marks, MarkBegin | MarkEnd);
  // Added only now, because exact_chars had to be built without the closing colon; the stored part
  // includes it.
  exact.push_back(0x80);
  EXPECT_EQ(DataOf(records[1]), Values(exact));
}

TEST_F(ScanTest, SectionLines) {
  const std::string a = PatternBytes(5 * 45, 37);
  // Each section line also finishes the block before it, which had no "end". The last two lines,
  // one with number 0 and one cut short, have no data behind them and must not alter the parts
  // already found.
  Message(Lines{"section 2/5 file    data.zip   [ uuencode ]"} + UuLines(a) + Lines{"section 3 file    next.zip"} +
          UuLines(a) + Lines{"section 99999/70000 file    big.zip"} + UuLines(a) +
          Lines{"section 0/5 file    zero.zip", "section 4/5 fil"});
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].file_name, "data.zip");
  EXPECT_EQ(records[0].part_number, 2);
  EXPECT_EQ(records[0].part_total, 5);
  // The piece number is replaced by x while the total stays, so all pieces of one posting share
  // the same mark.
  EXPECT_EQ(records[0].part_mark, "section x/5 file    data.zip   [ uuencode ]");
  EXPECT_EQ(records[0].marks, 0);
  EXPECT_EQ(records[1].file_name, "next.zip");
  EXPECT_EQ(records[1].part_number, 3);
  EXPECT_EQ(records[1].part_total, kNoNumber);
  // 99999 and 70000 do not fit 16 bits. Both become kNoNumber instead of a wrapped value, but the
  // file name of that line is still used.
  EXPECT_EQ(records[2].part_number, kNoNumber);
  EXPECT_EQ(records[2].part_total, kNoNumber);
  EXPECT_EQ(records[2].file_name, "big.zip");
}

TEST_F(ScanTest, SplitKludge) {
  //                 0        1         2         3         4         5         6
  //                 123456789012345678901234567890123456789012345678901234567890
  const std::string good = "\x01SPLIT: 30 Mar 90 11:12:34 @1:234/567     12345 02/03 +++++++++++";
  // Identical except for the piece number 00, which makes the scanner ignore the whole line, its
  // mark included.
  const std::string zero = "\x01SPLIT: 30 Mar 90 11:12:34 @1:234/567     12345 00/03 +++++++++++";
  ASSERT_GE(good.size(), 63u);
  const std::string data = PatternBytes(5 * 45, 38);
  Message(Lines{zero} + UuLines(data));
  Message(Lines{good} + UuLines(data));
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].split_number, kNoNumber);  // untouched
  EXPECT_EQ(records[0].split_mark, "");
  EXPECT_EQ(records[1].split_number, 2);
  EXPECT_EQ(records[1].split_total, 3);
  // The eight characters skipped are the control byte, "SPLIT:" and a blank. The 35 taken end
  // before "02/03", so every piece has the same mark, and they fill the record's split_mark field
  // exactly.
  EXPECT_EQ(records[1].split_mark, good.substr(8, 35));
}

TEST_F(ScanTest, FileTimeBelongsToTheNextPartOnly) {
  const Lines block = UuLines(PatternBytes(4 * 45, 39));
  // The same block is used twice, so the two parts differ in their names and times only. A time
  // kept beyond the first part would show in the second.
  Message(Lines{"filetime 1234567", "begin 644 a.bin"} + block + Lines{"end", "begin 644 b.bin"} + block +
          Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file_time, 1234567u);
  EXPECT_EQ(records[1].file_time, 0u);
  EXPECT_EQ(records[1].file_name, "b.bin");
}

TEST_F(ScanTest, NewBeginFinishesTheOpenPartUnderItsOwnName) {
  const std::string a = PatternBytes(4 * 45, 40);
  const std::string b = PatternBytes(4 * 45, 41);
  // The second "begin" line arrives while the first block is open. That part has to be stored
  // before the new name is taken over, and without an "end" it gets no end mark.
  Message(Lines{"begin 644 first.bin"} + UuLines(a) + Lines{"begin 644 second.bin"} + UuLines(b) + Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file_name, "first.bin");
  EXPECT_EQ(records[0].marks, MarkBegin);
  EXPECT_EQ(records[1].file_name, "second.bin");
  EXPECT_EQ(records[1].marks, MarkBegin | MarkEnd);
  EXPECT_EQ(StoredData(), a + b);
}

TEST_F(ScanTest, LargePartsCrossBlocksAndKeepTheirOffsets) {
  // 1200 lines of 45 bytes = 54000 bytes: one block written while decoding.
  const std::string big = PatternBytes(1200 * 45, 42);
  // These 30 * 45 + 3 = 1353 bytes put the third part at 54000 + 1353 = 55353 and the end of the
  // data at 109353.
  const std::string small = PatternBytes(30 * 45 + 3, 43);
  Message(Lines{"begin 644 big.bin"} + UuLines(big) + Lines{"`", "end"});
  Message(Lines{"begin 644 small.bin"} + UuLines(small) + Lines{"`", "end"});
  Message(Lines{"begin 644 big2.bin"} + UuLines(big) + Lines{"end"});
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].data_offset, static_cast<int32_t>(big.size()));
  EXPECT_EQ(records[2].data_offset, static_cast<int32_t>(big.size() + small.size()));
  EXPECT_EQ(db_.data_end, static_cast<int64_t>(2 * big.size() + small.size()));
  EXPECT_EQ(StoredData(), big + small + big);
}

TEST_F(ScanTest, OpenBlockAtMessageEnd) {
  const std::string a = PatternBytes(6 * 45, 44);
  const std::string b = PatternBytes(6 * 45 + 10, 45);
  Message(Lines{"begin 644 a.bin"} + UuLines(a));   // no end line: begin mark only
  Message(Lines{"begin 644 b.bin"} + UuLines(b));   // short last line: the decoder saw the end
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].marks, MarkBegin);
  EXPECT_EQ(records[1].marks, MarkBegin | MarkEnd);
}

TEST_F(ScanTest, BlockPositionsForShortening) {
  // FirstLine is the first coded line; EndLine the first line behind the block.
  const Lines block = UuLines(PatternBytes(5 * 45, 46));
  BeginMessageScan(scan_);
  int64_t pos = 1000;
  // Positions advance by a fixed 100 per line, whatever its length: "begin" is at 1000, the five
  // data lines are at 1100 to 1500 and the first text line is at 1600.
  auto scan = [&](const std::string& line) {
    mail_.line_position = pos;
    ScanLine(scan_, line);
    pos += 100;
  };
  scan("begin 644 a.bin");
  for (const auto& line : block) scan(line);
  EXPECT_EQ(ActiveDecoder(scanner_).first_line, 1100);
  // -1 means that no line behind the block has been seen yet.
  EXPECT_EQ(ActiveDecoder(scanner_).end_line, -1);
  scan("a text line");
  EXPECT_EQ(ActiveDecoder(scanner_).end_line, 1600);
  scan("another one");
  // Only the first line behind the block counts; later text must not move the end.
  EXPECT_EQ(ActiveDecoder(scanner_).end_line, 1600);
  EndMessageScan(scan_);
  EXPECT_EQ(db_.last_record, 1);
}

TEST(CodingTypeNameTest, Names) {
  EXPECT_EQ(CodingTypeName(CodingType::Uuencode), "UUENCODE");
  EXPECT_EQ(CodingTypeName(CodingType::Xxencode), "XXENCODE");
  EXPECT_EQ(CodingTypeName(CodingType::UuOrXx), "UU/XX");
  EXPECT_EQ(CodingTypeName(CodingType::Base64), "BASE64");
  EXPECT_EQ(CodingTypeName(CodingType::BinHex), "BinHex");
  // The type is a single byte in a record, so any value can turn up; one without a name gives "?".
  for (int v : {0, 5, 6, 7, 9, 16, 255}) EXPECT_EQ(CodingTypeName(static_cast<uint8_t>(v)), "?");
}

// --- failures of the data file ---

TEST_F(ScanTest, FailedBlockWriteDropsThePart) {
  struct Row {
    IoStatus status;
    uint8_t error;
  };
  for (const Row& row : {Row{kIoDiskFull, kErrDiskFull}, Row{kIoOther, kErrFileWrite}}) {
    SCOPED_TRACE(static_cast<int>(row.status));
    error_.Set(0);
    const IoStatus status = row.status;
    files_.fault = [status](FileOp op, const File&, int64_t, size_t) {
      return op == FileOp::Write ? status : kIoOk;
    };
    // 800 * 45 = 36000 bytes exceed one 32768-byte block, so a write happens in the middle of the
    // part. A smaller part would stay in the tail while the fault is active.
    Message(Lines{"begin 644 big.bin"} + UuLines(PatternBytes(800 * 45, 47)) + Lines{"end"});
    files_.fault = nullptr;
    EXPECT_EQ(error_.Get(), row.error);
    // The lines after the failed write, "end" included, must not turn the broken part into a
    // record.
    EXPECT_EQ(db_.last_record, 0);
    EXPECT_EQ(db_.data_end, 0);
  }
}

TEST_F(ScanTest, FailedCutWhenDroppingIsAReadError) {
  // Let a first block reach the file, then drop the part (PGP armour): the cut fails.
  files_.fault = [](FileOp op, const File&, int64_t, size_t) {
    return op == FileOp::Truncate ? kIoOther : kIoOk;
  };
  // 700 * 57 = 39900 bytes push one block out to the file. Writes succeed here; only the
  // truncation that takes the block back fails, and it is reported with the read error code.
  Message(Lines{"-----BEGIN PGP MESSAGE-----"} + Base64Lines(PatternBytes(700 * 57, 48)) +
          Lines{"-----END PGP MESSAGE-----"});
  files_.fault = nullptr;
  EXPECT_EQ(error_.Get(), kErrFileRead);
  EXPECT_EQ(db_.last_record, 0);
}

TEST_F(ScanTest, PartBeyondTheDataFileLimitIsRefused) {
  // Only the counter is raised, the file stays small. It leaves room for 1000 bytes, while the
  // part needs 4500.
  db_.data_end = kMaxDataEnd - 1000;
  Message(Lines{"begin 644 x.bin"} + UuLines(PatternBytes(100 * 45, 49)) + Lines{"end"});
  EXPECT_EQ(error_.Get(), kErrDiskFull);
  EXPECT_EQ(db_.last_record, 0);
  EXPECT_EQ(db_.data_end, kMaxDataEnd - 1000);
  // The file holds none of the claimed bytes, so the counter is put back before the fixture shuts
  // down.
  db_.data_end = 0;
}

// --- hostile input ---

TEST_F(ScanTest, RandomLinesLeaveTheEngineValid) {
  // A fixed seed repeats the same lines in every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const Lines coded = UuLines(PatternBytes(10 * 45, 50)) + Base64Lines(PatternBytes(10 * 57, 51));
  const std::vector<std::string> headers = {"begin 644 r.bin", "end", "`", "+", ":", "--x",
                                            "Content-Transfer-Encoding: base64",
                                            "(This file must be converted with BinHex 4.0)",
                                            "-----BEGIN PGP MESSAGE-----", "-----END PGP", "section 1/2 file    f.zip",
                                            "Content-Type: a; name=", "filetime 99"};
  int64_t stored = 0;
  for (int message = 0; message < 300; ++message) {
    // Unlike Message, this does not reset the part, so names and numbers left by one message are
    // also present in the next.
    BeginMessageScan(scan_);
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      std::string line;
      switch (rng() % 4) {
        case 0: line = headers[rng() % headers.size()]; break;
        case 1: line = coded[rng() % coded.size()]; break;
        case 2: {
          line = coded[rng() % coded.size()];
          // One byte is replaced before the line is cut, since the modulo needs a non-empty line.
          // The cut may leave anything from nothing to the full length.
          line[rng() % line.size()] = static_cast<char>(rng());
          line.resize(rng() % (line.size() + 1));
          break;
        }
        default: {
          line.resize(rng() % 300);  // some beyond the 255-byte limit
          for (auto& c : line) c = static_cast<char>(rng());
        }
      }
      mail_.line_position = position_;
      ScanLine(scan_, line);
      position_ += static_cast<int64_t>(line.size());
      ASSERT_TRUE(error_.Ok());
      // Checked after every line: the decoder's buffer must not be filled beyond its size.
      ASSERT_LE(scanner_.decoders.state[kDecoderUu].fill, kDataTailSize);
    }
    EndMessageScan(scan_);
    ASSERT_EQ(scanner_.scan_mode, CodingType::None);
    // Less than one block may be waiting in the tail between messages; a full block must have been
    // written.
    ASSERT_LT(db_.data_tail_count, 32768u);
  }
  // Records must lie end to end from 0. A gap would be bytes left over from a dropped part, an
  // overlap a part cut back too far.
  int64_t expected_offset = 0;
  for (const PartRecord& r : Records()) {
    EXPECT_EQ(r.data_offset, expected_offset);
    EXPECT_GE(r.data_size, 0);
    // The size is widened before the addition, since offset plus size could exceed 32 bits.
    EXPECT_LE(r.data_offset + static_cast<int64_t>(r.data_size), db_.data_end);
    EXPECT_TRUE(r.coding_type == 1 || r.coding_type == 2 || r.coding_type == 4 || r.coding_type == 8);
    expected_offset += r.data_size;
    stored += r.data_size;
  }
  EXPECT_EQ(stored, db_.data_end);
  EXPECT_EQ(static_cast<int64_t>(StoredData().size()), db_.data_end);
}

}  // namespace
}  // namespace qs
