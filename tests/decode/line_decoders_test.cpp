/*
 * Checks the UUENCODE, XXENCODE, BASE64 and BinHex line decoders: which lines they accept, what
 * they append to their buffer and how their state moves on. Lines made by the encoding helpers go
 * through Decode into one DecoderState per coding, and Output reads back what was stored. A
 * decoder judges a line by the lines before it, so tests allocate or reset the state whenever a
 * new block begins. A table of hand-picked lines fixes the edge cases, and seeded random lines are
 * then compared with simple character-by-character readings of the same rules.
 */
#include "decode/line_decoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "decode/coding_helpers.h"

namespace qs {
namespace {

using test::Base64Text;
using test::BinHexChars;
using test::CountedLine;
using test::PatternBytes;

// The values are also indexes into DecoderSet::state, so reordering them changes which state each
// test uses.
enum Which { kUu, kXx, kB64, kBh };

bool Decode(Which which, DecoderState& s, std::string_view line, int64_t pos = 0) {
  switch (which) {
    case kUu: return DecodeUuLine(s, line, pos);
    case kXx: return DecodeXxLine(s, line, pos);
    case kB64: return DecodeBase64Line(s, line, pos);
    case kBh: return DecodeBinHexLine(s, line, pos);
  }
  return false;
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { AllocDecoders(set_); }
  DecoderState& State(Which w) { return set_.state[w]; }
  // Built from pointer and length, so zero bytes in the decoded data do not cut the result short.
  std::string Output(Which w) {
    const DecoderState& s = set_.state[w];
    return std::string(reinterpret_cast<const char*>(s.target), s.fill);
  }
  DecoderSet set_;
};

// Compares the bookkeeping and not the buffer contents: bytes beyond fill do not count as a
// change, since nothing below fill has moved.
bool SameState(const DecoderState& a, const DecoderState& b) {
  return a.target == b.target && a.fill == b.fill && a.line_bytes == b.line_bytes &&
         a.ended == b.ended && a.started == b.started && a.first_line == b.first_line &&
         a.end_line == b.end_line;
}

// One row: lines fed first (each must be accepted), then the line under test.
struct LineCase {
  const char* name;
  Which which;
  std::vector<std::string> before;
  std::string line;
  bool accept;
  int bytes_added;  // when accepted
  bool ended;       // when accepted
};

// These five must stay in this order, because namespace-scope objects of one file are initialised
// from top to bottom and the coded lines are built from the byte strings. kUu45 and kXx45 have 1 +
// 60 = 61 characters, kB76 has 57 / 3 * 4 = 76.
const std::string k45 = PatternBytes(45, 7);
const std::string k57 = PatternBytes(57, 8);
const std::string kUu45 = CountedLine(k45);
const std::string kXx45 = CountedLine(k45, true);
const std::string kB76 = Base64Text(k57);

std::vector<LineCase> Cases() {
  const std::string uu20 = CountedLine(PatternBytes(20, 3));
  const std::string uu30 = CountedLine(PatternBytes(30, 4));
  const std::string uu27 = CountedLine(PatternBytes(27, 5));
  // CountedLine writes whole groups, so 44 bytes give 1 + 60 characters. Removing the last one
  // leaves the 59 that 44 bytes really need, as 44 * 8 = 352 bits fill 58 characters and part of
  // another.
  std::string uu44 = CountedLine(PatternBytes(44, 6));  // 44 % 3 = 2: last group of three chars
  uu44.pop_back();
  // Left at its full 61 characters here; the rows cut it themselves. 43 bytes need 58 data
  // characters, so cutting two still leaves enough and cutting three does not.
  const std::string uu43 = CountedLine(PatternBytes(43, 6));  // 43 % 3 = 1: last group of two chars
  std::string bh64 = BinHexChars(std::vector<uint8_t>(64, 5));
  std::string bh40 = BinHexChars(std::vector<uint8_t>(39, 9)) + ":";
  std::string bh40open = BinHexChars(std::vector<uint8_t>(40, 9));
  std::string bh_first = ":" + BinHexChars(std::vector<uint8_t>(63, 1));
  // 30 + 1 + 33 = 64 characters, so the length is right and only the place of the colon decides.
  // The same line is accepted as a first line and rejected as a later one.
  std::string bh_mid_colon = BinHexChars(std::vector<uint8_t>(30, 1)) + ":" + BinHexChars(std::vector<uint8_t>(33, 1));
  // In rows that expect a rejection the last two values are fillers that the test does not read.
  // Several rows sit on either side of a limit: a first counted line of 27 bytes ends the block
  // while 30 bytes leave it open, and a first BASE64 line needs 40 characters (30 bytes) where 36
  // are refused. An incomplete BASE64 group is dropped: 72 characters plus "Q" hold 18 whole
  // groups, thus 54 bytes, and being shorter than the first line it ends the block.
  return {
      // UUENCODE
      {"uu standard 61-char line", kUu, {}, kUu45, true, 45, false},
      {"uu with check character", kUu, {}, kUu45 + "M", true, 45, false},
      {"uu two extra characters", kUu, {}, kUu45 + "MM", false, 0, false},
      {"uu line one character short", kUu, {}, kUu45.substr(0, 60), false, 0, false},
      {"uu back-quote alone ends", kUu, {kUu45}, "`", true, 0, true},
      {"uu back-quote alone as first line", kUu, {}, "`", true, 0, true},
      {"uu back-quote with more", kUu, {kUu45}, "`a", false, 0, false},
      {"uu blank as length", kUu, {}, " ", false, 0, false},
      {"uu length above 0x60", kUu, {}, "a" + kUu45.substr(1), false, 0, false},
      {"uu short line after full ends", kUu, {kUu45}, uu20, true, 20, true},
      {"uu full line after short rejected", kUu, {kUu45, uu20}, kUu45, false, 0, false},
      {"uu terminator after short line", kUu, {kUu45, uu20}, "`", true, 0, true},
      {"uu first line of 27 bytes ends", kUu, {}, uu27, true, 27, true},
      {"uu longer than the line before", kUu, {uu30}, kUu45, false, 0, false},
      {"uu 30 bytes stays open", kUu, {}, uu30, true, 30, false},
      {"uu 44 bytes, three chars in last group", kUu, {kUu45}, uu44, true, 44, true},
      {"uu 44 bytes padded to a full group", kUu, {kUu45}, uu44 + "`", true, 44, true},
      {"uu 44 bytes padded plus check", kUu, {kUu45}, uu44 + "``", true, 44, true},
      {"uu 44 bytes three extra", kUu, {kUu45}, uu44 + "```", false, 0, false},
      {"uu 43 bytes, two chars in last group", kUu, {kUu45}, uu43.substr(0, uu43.size() - 2), true, 43, true},
      {"uu 43 bytes, group cut below two chars", kUu, {kUu45}, uu43.substr(0, uu43.size() - 3), false, 0, false},
      {"uu invalid character in data", kUu, {}, kUu45.substr(0, 30) + "a" + kUu45.substr(31), false, 0, false},
      {"uu word end", kUu, {}, "end", false, 0, false},
      {"uu empty line", kUu, {}, "", false, 0, false},
      // XXENCODE
      {"xx standard line", kXx, {}, kXx45, true, 45, false},
      {"xx with check character", kXx, {}, kXx45 + "h", true, 45, false},
      {"xx two extra characters", kXx, {}, kXx45 + "hh", false, 0, false},
      {"xx plus alone ends", kXx, {kXx45}, "+", true, 0, true},
      {"xx plus with more", kXx, {kXx45}, "++", false, 0, false},
      {"xx length outside alphabet", kXx, {}, "!" + kXx45.substr(1), false, 0, false},
      {"xx short line ends", kXx, {kXx45}, CountedLine(PatternBytes(21, 2), true), true, 21, true},
      {"xx invalid character in data", kXx, {}, kXx45.substr(0, 10) + "*" + kXx45.substr(11), false, 0, false},
      {"xx word end", kXx, {}, "end", false, 0, false},
      // BASE64
      {"b64 first line of 76", kB64, {}, kB76, true, 57, false},
      {"b64 first line of 70", kB64, {}, kB76.substr(0, 70), false, 0, false},
      {"b64 first line of 36 (27 bytes)", kB64, {}, kB76.substr(0, 36), false, 0, false},
      {"b64 first line of 40 (30 bytes)", kB64, {}, kB76.substr(0, 40), true, 30, false},
      {"b64 first line ending ==", kB64, {}, kB76.substr(0, 74) + "==", false, 0, false},
      {"b64 later line ending == ends", kB64, {kB76}, Base64Text(PatternBytes(31, 9)), true, 31, true},
      {"b64 later line ending = ends", kB64, {kB76}, Base64Text(PatternBytes(32, 9)), true, 32, true},
      {"b64 later line longer than first", kB64, {kB76.substr(0, 40)}, kB76, false, 0, false},
      {"b64 later shorter line ends", kB64, {kB76}, kB76.substr(0, 60), true, 45, true},
      {"b64 line after the end", kB64, {kB76, Base64Text(PatternBytes(31, 9))}, kB76, false, 0, false},
      {"b64 invalid character", kB64, {}, kB76.substr(0, 20) + "*" + kB76.substr(21), false, 0, false},
      {"b64 later line with one extra =", kB64, {kB76}, kB76 + "=", true, 57, true},
      {"b64 later line with one extra char", kB64, {kB76}, kB76.substr(0, 72) + "Q", true, 54, true},
      {"b64 = opening a group is zero", kB64, {}, "=" + kB76.substr(1), true, 57, false},
      {"b64 == only", kB64, {kB76}, "====", false, 0, false},
      {"b64 word end", kB64, {}, "end", false, 0, false},
      // BinHex
      {"binhex 64 stays open", kBh, {}, bh64, true, 64, false},
      {"binhex 64 ending in colon closes", kBh, {bh64}, bh64.substr(0, 63) + ":", true, 64, true},
      {"binhex one-line block of 64 closes", kBh, {}, ":" + bh64.substr(0, 62) + ":", true, 64, true},
      {"binhex 40 with colon ends", kBh, {bh64}, bh40, true, 40, true},
      {"binhex 40 without colon", kBh, {bh64}, bh40open, false, 0, false},
      {"binhex first line may hold colons", kBh, {}, bh_first, true, 64, false},
      {"binhex colon inside a later line", kBh, {bh64}, bh_mid_colon, false, 0, false},
      {"binhex colon inside the first line", kBh, {}, bh_mid_colon, true, 64, false},
      {"binhex single colon closes", kBh, {bh64}, ":", true, 1, true},
      {"binhex single colon without block", kBh, {}, ":", false, 0, false},
      {"binhex single colon after end", kBh, {bh64, bh40}, ":", false, 0, false},
      {"binhex 65 with colon", kBh, {bh64}, bh64 + ":", true, 65, true},
      {"binhex 66 characters", kBh, {bh64}, bh64 + "!:", false, 0, false},
      {"binhex invalid character", kBh, {}, bh64.substr(0, 10) + "o" + bh64.substr(11), false, 0, false},
      {"binhex one other character", kBh, {bh64}, "!", false, 0, false},
      {"binhex word end", kBh, {}, "end", false, 0, false},
  };
}

TEST_F(DecoderTest, AcceptanceTable) {
  for (const LineCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Every row describes a block of its own, so no bytes or flags may carry over from the row
    // before.
    AllocDecoders(set_);
    DecoderState& s = State(c.which);
    for (const std::string& line : c.before) ASSERT_TRUE(Decode(c.which, s, line)) << line;
    // Taken after the preparatory lines, so that the added bytes are counted for the tested line
    // alone and a rejection can be checked against the exact state it met.
    const DecoderState before = s;
    const bool accepted = Decode(c.which, s, c.line, 99);
    EXPECT_EQ(accepted, c.accept);
    if (accepted) {
      EXPECT_EQ(static_cast<int>(s.fill - before.fill), c.bytes_added);
      EXPECT_EQ(s.ended, c.ended);
      EXPECT_EQ(s.first_line, before.started ? before.first_line : (c.bytes_added > 0 ? 99 : -1));
    } else {
      EXPECT_TRUE(SameState(before, s)) << "a rejected line changed the state";
    }
  }
}

TEST_F(DecoderTest, CountedLinesDecodeToTheirBytes) {
  // 179 bytes make three full lines and one of 44; the short last line is what sets ended without
  // a terminator.
  const std::string data = PatternBytes(45 * 3 + 44, 11);
  for (bool xx : {false, true}) {
    AllocDecoders(set_);
    const Which w = xx ? kXx : kUu;
    for (size_t i = 0; i < data.size(); i += 45) {
      ASSERT_TRUE(Decode(w, State(w), CountedLine(std::string_view(data).substr(i, 45), xx)));
    }
    EXPECT_EQ(Output(w), data);
    EXPECT_TRUE(State(w).ended);
    EXPECT_TRUE(State(w).started);
  }
  // Known vector: "Cat" is "#0V%T" in UUENCODE.
  AllocDecoders(set_);
  // "#" announces 3 bytes; "0V%T" stands for 16, 54, 5 and 52, whose 24 bits regroup to 0x43,
  // 0x61, 0x74.
  ASSERT_TRUE(DecodeUuLine(State(kUu), "#0V%T", 0));
  EXPECT_EQ(Output(kUu), "Cat");
}

// The lines are written out by hand because UuChar only produces the back-quote for zero. The new
// allocation in between makes Output hold one line's bytes at a time.
TEST_F(DecoderTest, UuBlankAndBackQuoteBothStandForZero) {
  // Three zero bytes written with blanks and with back-quotes.
  ASSERT_TRUE(DecodeUuLine(State(kUu), "#    ", 0));
  EXPECT_EQ(Output(kUu), std::string(3, '\0'));
  AllocDecoders(set_);
  ASSERT_TRUE(DecodeUuLine(State(kUu), "#````", 0));
  EXPECT_EQ(Output(kUu), std::string(3, '\0'));
}

TEST_F(DecoderTest, Base64DecodesToItsBytes) {
  // With tail 0 the fourth full line is the last and the block stays open. Tails 1 and 2 end in
  // "==" and "="; tail 30 has no padding, but its 40 characters are fewer than the first line's
  // 76, which ends the block too.
  for (size_t tail : {0u, 1u, 2u, 30u}) {
    SCOPED_TRACE(tail);
    AllocDecoders(set_);
    const std::string data = PatternBytes(57 * 4 + tail, 13);
    for (size_t i = 0; i < data.size(); i += 57) {
      ASSERT_TRUE(Decode(kB64, State(kB64), Base64Text(std::string_view(data).substr(i, 57))));
    }
    EXPECT_EQ(Output(kB64), data);
    EXPECT_EQ(State(kB64).ended, tail != 0);
  }
  AllocDecoders(set_);
  // "TWFu" alone would be too short for a first line. The 27 further bytes add 36 characters and
  // bring it to 40, the shortest first line the table above accepts.
  ASSERT_TRUE(DecodeBase64Line(State(kB64), "TWFu" + Base64Text(PatternBytes(27)), 0));
  EXPECT_EQ(Output(kB64).substr(0, 3), "Man");
}

TEST_F(DecoderTest, BinHexStoresSixBitValuesAndColons) {
  // The colon and the values 0 to 62 fill a first line of exactly 64 characters. Value 63 follows
  // in the last line, so both lines together cover the whole alphabet.
  std::vector<uint8_t> values;
  for (int i = 0; i < 63; ++i) values.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> first{0x80};
  first.insert(first.end(), values.begin(), values.end());
  ASSERT_TRUE(DecodeBinHexLine(State(kBh), BinHexChars(first), 5));
  std::vector<uint8_t> last{63, 62, 61, 0x80};
  ASSERT_TRUE(DecodeBinHexLine(State(kBh), BinHexChars(last), 6));
  std::vector<uint8_t> expect = first;
  expect.insert(expect.end(), last.begin(), last.end());
  const DecoderState& s = State(kBh);
  // The sizes must agree before the contents are compared, so this check ends the test on a
  // mismatch.
  ASSERT_EQ(s.fill, expect.size());
  EXPECT_EQ(std::vector<uint8_t>(s.target, s.target + s.fill), expect);
  EXPECT_EQ(s.first_line, 5);
  EXPECT_TRUE(s.ended);
}

TEST_F(DecoderTest, AlphabetTables) {
  const std::pair<const std::array<uint8_t, 256>*, const char*> tables[] = {
      {&kXxTable, test::kXxAlphabet}, {&kBase64Table, test::kB64Alphabet}, {&kBinHexTable, test::kBinHexAlphabet}};
  for (auto [table, alphabet] : tables) {
    int valid = 0;
    // Counting the valid entries shows that no character outside the alphabet is let in, which the
    // lookup of the 64 expected characters could not reveal. The UUENCODE table is left out of
    // this loop because blank and back-quote share the value 0, giving it 65 valid characters.
    for (int c = 0; c < 256; ++c) {
      if ((*table)[c] != kInvalid && (*table)[c] != 0x80) ++valid;
    }
    EXPECT_EQ(valid, 64);
    for (int v = 0; v < 64; ++v) EXPECT_EQ((*table)[static_cast<uint8_t>(alphabet[v])], v);
  }
  EXPECT_EQ(kBase64Table['='], 0x80);
  EXPECT_EQ(kBinHexTable[':'], 0x80);
  EXPECT_EQ(kXxTable['='], kInvalid);
  EXPECT_EQ(kUuTable[' '], 0);
  EXPECT_EQ(kUuTable['`'], 0);
  EXPECT_EQ(kUuTable['_'], 63);
  EXPECT_EQ(kUuTable['a'], kInvalid);
  EXPECT_EQ(kUuTable[0x1F], kInvalid);
}

TEST_F(DecoderTest, ResetRestoresTheStartState) {
  ASSERT_TRUE(DecodeUuLine(State(kUu), kUu45, 17));
  // Set by hand so that the -1 expected below has to come from ResetDecoder.
  State(kUu).end_line = 40;
  ResetDecoder(State(kUu));
  const DecoderState& s = State(kUu);
  EXPECT_EQ(s.target, s.private_buffer);
  EXPECT_EQ(s.fill, 0u);
  // 255 is more than the 63 bytes a counted line can announce, so the rule that a line may not be
  // longer than the one before cannot refuse a first line.
  EXPECT_EQ(s.line_bytes, 255);
  EXPECT_FALSE(s.ended);
  EXPECT_FALSE(s.started);
  EXPECT_EQ(s.first_line, -1);
  EXPECT_EQ(s.end_line, -1);
}

TEST_F(DecoderTest, FullBufferRejectsInsteadOfOverflowing) {
  // 91 lines of 45 bytes fill 4095 bytes; the next line would pass the 4096-byte buffer.
  for (int i = 0; i < 91; ++i) ASSERT_TRUE(DecodeUuLine(State(kUu), kUu45, i));
  // Only one byte is free at this point. The line is refused as a whole, and fill stays where it
  // was instead of taking in part of the data.
  EXPECT_FALSE(DecodeUuLine(State(kUu), kUu45, 91));
  EXPECT_EQ(State(kUu).fill, 4095u);
  // A decoder without a buffer rejects everything.
  FreeDecoders(set_);
  for (Which w : {kUu, kXx, kB64, kBh}) EXPECT_FALSE(Decode(w, State(w), w == kB64 ? kB76 : kUu45));
}

TEST(LineStartsTest, Table) {
  struct Row {
    std::string line, pattern;
    bool exact, no_case;
  };
  // A line shorter than its pattern does not match, even if all its characters agree, and an empty
  // pattern matches an empty line. The patterns for the comparison without case are in capitals,
  // and the row with bytes above 0x7F shows that folding reaches beyond ASCII letters.
  const Row rows[] = {
      {"begin 644 a", "begin ", true, false},
      {"begin", "begin ", false, false},
      {"", "", true, true},
      {"Content-Type: x", "CONTENT-", false, true},
      {"content-transfer-encoding: Base64", "CONTENT-TRANSFER-ENCODING: BASE64", false, true},
      {"\x84\x94\x81x", "\x8E\x99\x9AX", false, true},
      {"CONTENT", "CONTENT-", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(LineStartsWith(r.line, r.pattern), r.exact);
    EXPECT_EQ(LineStartsWithNoCase(r.line, r.pattern), r.no_case);
  }
}

}  // namespace
}  // namespace qs

namespace qs {
namespace {

// A plain reading of one coded line, character by character, for comparison
// with the decoders on random and damaged lines. Returns false for a line the
// first line of a block must not be.
int AlphabetValue(Which which, uint8_t c) {
  // The mask turns the back-quote, 0x60 - 0x20 = 64, into 0, the same value as the blank.
  if (which == kUu) return c >= 0x20 && c <= 0x60 ? (c - 0x20) & 63 : -1;
  const char* alphabet = which == kXx ? test::kXxAlphabet : test::kB64Alphabet;
  for (int i = 0; i < 64; ++i)
    if (static_cast<uint8_t>(alphabet[i]) == c) return i;
  return -1;
}

bool ReferenceFirstLine(Which which, const std::string& line, std::string& bytes) {
  bytes.clear();
  size_t start = 0, count = 0, chars = 0;
  if (which == kB64) {
    if (line.size() % 4 != 0 || line.size() / 4 * 3 < 30) return false;
    count = line.size() / 4 * 3;
    chars = line.size();
  } else {
    if (line.empty()) return false;
    int n = AlphabetValue(which, static_cast<uint8_t>(line[0]));
    if (n <= 0) return false;  // the terminator is no first line of data here
    // c is 4 * n / 3 rounded up, the fewest data characters that hold n bytes: 60 for 45, 59 for
    // 44, 58 for 43. Beyond that, one more character is allowed when n is a multiple of three and
    // two otherwise, so 44 bytes may come with 59 to 61.
    size_t k = line.size() - 1, c = (4 * static_cast<size_t>(n) + 2) / 3;
    if (k < c || k > c + (n % 3 == 0 ? 1 : 2)) return false;
    start = 1;
    count = static_cast<size_t>(n);
    // Only the needed characters are read, so padding or a check character after them may have any
    // value.
    chars = c;
  }
  std::vector<int> v;
  for (size_t i = 0; i < chars; ++i) {
    int x = AlphabetValue(which, static_cast<uint8_t>(line[start + i]));
    if (x < 0) return false;
    v.push_back(x);
  }
  // Zeros complete the last group so that four values can be read at a time; the bytes they would
  // add are dropped, because the loops stop at count.
  v.resize((v.size() + 3) / 4 * 4, 0);
  for (size_t g = 0; g < v.size() && bytes.size() < count; g += 4) {
    uint32_t r = static_cast<uint32_t>(v[g] << 18 | v[g + 1] << 12 | v[g + 2] << 6 | v[g + 3]);
    for (int shift : {16, 8, 0})
      if (bytes.size() < count) bytes.push_back(static_cast<char>(r >> shift));
  }
  return true;
}

// Random lines, half of them with one byte changed to any value, through the
// decoders with room to spare and with exactly the room the line needs.
TEST_F(DecoderTest, RandomAndDamagedLinesMatchAPlainReading) {
  // The fixed seed repeats the same lines on every run, so a failure can be reproduced.
  std::mt19937 rng(1994);
  // Read before the loop below overwrites the flag, and needed to switch the wide path back on for
  // way 0.
  const bool have_wide = State(kUu).wide;  // as the processor allows
  if (!have_wide) std::cout << "note: no AVX2 here, the wide decoding is not tested\n";
  for (Which which : {kUu, kXx, kB64}) {
    SCOPED_TRACE(which);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 20000; ++round) {
      // BASE64 sizes are multiples of three, 30 to 63 bytes, so no line carries padding, which
      // ReferenceFirstLine does not know. Counted lines take every size from 1 to 63.
      size_t size = which == kB64 ? 3 * (10 + rng() % 12) : 1 + rng() % 63;
      std::string data = PatternBytes(size, static_cast<int>(rng() % 251));
      for (char& c : data) c = static_cast<char>(rng());
      std::string line = which == kB64 ? Base64Text(data) : CountedLine(data, which == kXx);
      if (rng() % 2 == 0) {
        char c = static_cast<char>(rng());
        // The decoder takes "=" in some places as zero while AlphabetValue refuses it, so the two
        // would disagree. "#" is outside the alphabet for both.
        if (which == kB64 && c == '=') c = '#';
        // Position 0 can be hit as well, which in counted lines changes the announced length.
        line[rng() % line.size()] = c;
      }
      if (rng() % 8 == 0) line.push_back(static_cast<char>(rng()));
      if (rng() % 16 == 0 && which != kB64) line = line.substr(0, rng() % (line.size() + 1));
      std::string expected;
      const bool expect = ReferenceFirstLine(which, line, expected);
      expect ? ++accepted : ++rejected;
      // With room to spare (vector code, AVX2 where the processor has it, and
      // without), and with exactly the room the line needs (table code).
      for (int way = 0; way < 3; ++way) {
        const bool tight = way == 2;
        DecoderState& s = State(which);
        ResetDecoder(s);
        s.wide = way == 0 && have_wide;
        // Room is given for whole groups, so 44 bytes get 45. This is enough even when the length
        // character was changed: a larger announced number would need more characters than the
        // line has and is rejected.
        if (tight) s.capacity = static_cast<uint32_t>(which == kB64 ? line.size() / 4 * 3 : (size + 2) / 3 * 3);
        ASSERT_EQ(Decode(which, s, line), expect) << line << " (way " << way << ")";
        if (expect) {
          ASSERT_EQ(Output(which), expected) << line;
        }
      }
    }
    // Guards the test itself: if the random lines were nearly all accepted or nearly all rejected,
    // agreement would prove little.
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(rejected, 2000);
  }
}

// BinHex lines with blanks, strangers and colons anywhere, as the first
// line of a block and as a later line, against a plain reading of the rules.
TEST_F(DecoderTest, RandomBinHexLinesMatchAPlainReading) {
  std::mt19937 rng(4711);
  auto value = [](uint8_t c) -> int {
    if (c == ':') return 0x80;
    for (int i = 0; i < 64; ++i)
      if (static_cast<uint8_t>(test::kBinHexAlphabet[i]) == c) return i;
    return -1;
  };
  // "!" has the value 0, and with the colon the line is 64 characters long, so it is accepted and
  // leaves the block open for the later line.
  const std::string opening = ":" + std::string(63, '!');  // a first line that opens a block
  for (int round = 0; round < 20000; ++round) {
    const bool later = rng() % 2 == 0;
    // A quarter of the lines get exactly 64 characters, the rest 2 to 71, on both sides of the
    // limit of 65. Length 1 is left out because a single colon follows a rule of its own, which
    // the acceptance table covers.
    size_t length = rng() % 4 == 0 ? 64 : 2 + rng() % 70;
    std::string line;
    for (size_t i = 0; i < length; ++i) line.push_back(test::kBinHexAlphabet[rng() % 64]);
    if (rng() % 3 == 0) line.back() = ':';
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
      const char strangers[] = {' ', ':', '.', '7', static_cast<char>(0xC4), '\t'};
      // The last character can be hit too, which may remove a closing colon or put one there. Of
      // the strangers only the colon has a value; "7" and "." are missing from the alphabet.
      line[rng() % line.size()] = strangers[rng() % std::size(strangers)];
    }
    // The rules: at most 65 characters; all of them in the alphabet; a colon
    // inside a line only in the first line of a block; a line of other than
    // 64 characters must end with the closing colon.
    bool expect = line.size() <= 65;
    for (size_t i = 0; expect && i < line.size(); ++i) {
      const int v = value(static_cast<uint8_t>(line[i]));
      if (v < 0 || (v == 0x80 && later && i + 1 < line.size())) expect = false;
    }
    if (expect && line.size() != 64 && line.back() != ':') expect = false;

    DecoderState& s = State(kBh);
    ResetDecoder(s);
    if (later) {
      ASSERT_TRUE(DecodeBinHexLine(s, opening, 0));
    }
    const uint32_t before = s.fill;
    ASSERT_EQ(DecodeBinHexLine(s, line, 1), expect) << line << (later ? " (later line)" : "");
    if (expect) {
      // Each character is stored as one byte, unlike the other codings, where four characters make
      // three bytes. before is 64 after the opening line and 0 otherwise.
      ASSERT_EQ(s.fill, before + line.size());
      for (size_t i = 0; i < line.size(); ++i) {
        ASSERT_EQ(s.target[before + i], value(static_cast<uint8_t>(line[i])));
      }
    } else {
      ASSERT_EQ(s.fill, before);
    }
  }
}

}  // namespace
}  // namespace qs
