// The line reader over the input window, the copy writer, kind detection and
// the names of the temporary copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/input_files.h"
#include "input/line_reader.h"
#include "logs/run_statistics.h"
#include "support/test_support.h"
#include "system/file_services.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Trailing digits count up and keep their leading zeros: "a007" becomes "a008". A name without
// digits gets a 0, or has its last character replaced when it is at the limit. A growing number
// then eats into the letters, "ABCDEFG9" to "ABCDEF10", and all nines start again at zeros.
TEST(NextNameVariant, CountsTrailingDigits) {
  struct Case {
    const char* name;
    size_t limit;
    const char* next;
  } cases[] = {
      {"NODE", 8, "NODE0"},     {"NODE0", 8, "NODE1"},     {"ABCDEFGH", 8, "ABCDEFG0"},
      {"X09", 8, "X10"},        {"X9", 8, "X10"},          {"X99", 8, "X100"},
      {"ABCDEFG9", 8, "ABCDEF10"}, {"00", 8, "01"},        {"99999999", 8, "00000000"},
      {"", 8, "0"},             {"long name", 80, "long name0"}, {"a007", 80, "a008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextNameVariant(c.name, c.limit), c.next);
  }
}

// An input state whose window holds `bytes` (the whole file: end of input set).
struct Window {
  InputState in;
  RunStatistics stats;
  // The bytes must fit into kInputBufferSize, as they are copied without a check. in_eof keeps the
  // reader from refilling, since no file is open behind the window.
  explicit Window(const std::string& bytes) {
    in.in_buffer.reset(new char[kInputBufferSize]);
    in.out.buffer.reset(new char[kOutputCapacity]);
    std::memcpy(in.in_buffer.get(), bytes.data(), bytes.size());
    in.in_fill = bytes.size();
    in.in_eof = true;
  }
};

// Three header lines in capitals make a ZConnect file; two and a plain line do not. A packet needs
// version 2 at offset 18 and more than its bare 58-byte header, a stored message the date at
// offset 144 and more than 180 bytes.
TEST(DetectInputKind, RecognisesEachKindFromTheFirstBlock) {
  std::string packet(120, 'x');
  packet[18] = 2;
  packet[19] = 0;
  std::string stored(200, 'y');
  std::memcpy(&stored[144], "01 Feb 96  12:00:00", 19);
  std::string short_stored = stored.substr(0, 180);
  const std::string zc = "ABS: a@b.de\r\nEMP: /T\r\nBET: x\r\nLEN: 0\r\n\r\n";
  std::string zc_in_packet = zc + std::string(100, '\0');
  zc_in_packet[18] = 2;  // three header lines win over the packet version
  struct Case {
    std::string bytes;
    uint8_t kind;
  } cases[] = {
      {zc, KindZConnect},
      {"EMP: /A\nROT: x\nMID: 1@2\n", KindZConnect},
      {"EMP: /A\nROT: x\nhello\n", KindText},
      {"emp: /A\nrot: x\nmid: 1\n", KindText},
      {packet, KindFidoPacket},
      {packet.substr(0, 58), KindText},
      {stored, KindFidoMessage},
      {short_stored, KindText},
      {"just some text\r\n", KindText},
  };
  for (const Case& c : cases) {
    Window w(c.bytes);
    EXPECT_EQ(DetectInputKind(w.in), c.kind) << c.bytes.substr(0, 20);
    // Detection must leave the window at its start, so that the reader later gets the first line
    // again.
    EXPECT_EQ(w.in.read_pos, 0u);
  }
}

// In the tables below state 0 is ReadMore, 1 is ReadMessageEnd and 2 is ReadFileEnd.
struct LineResult {
  std::string line;
  bool long_line;
  uint8_t state;
};

// Collects lines up to the end of the file. A null copy switches the copy writer off.
std::vector<LineResult> ReadAll(const std::string& bytes, uint8_t mode, std::string* copy) {
  Window w(bytes);
  w.in.out.active = copy != nullptr;
  std::vector<LineResult> results;
  // The limit ends the loop if a faulty reader never reports the end of the file.
  for (int guard = 0; guard < 1000; ++guard) {
    ReadLine(w.in, w.stats, mode);
    results.push_back({w.in.line, w.in.line_long, w.in.state});
    if (w.in.state == ReadFileEnd) break;
    // The message end stays set until the caller clears it; clearing it here lets the next message
    // in the same window be read.
    if (w.in.state == ReadMessageEnd) w.in.state = ReadMore;
  }
  // No copy file is open, so the whole copy must still be in the buffer. That holds for the short
  // inputs used here.
  if (copy) *copy = std::string(w.in.out.buffer.get(), w.in.out.fill);
  return results;
}

// The end of the file is reported with the line that takes the last byte, so a final line end is
// not followed by an empty line. The 255-byte limit counts the line end too: 253 characters with
// CR LF are kept, 254 are not, and such a line comes back empty with its long flag set.
TEST(ReadLine, LineEndsOfEachMode) {
  const std::string s255(253, 'a');  // with CR LF: 255 bytes
  const std::string s256(254, 'b');  // with CR LF: 256 bytes
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t mode;
    std::vector<LineResult> lines;
  } cases[] = {
      {"CR, LF, CR LF", "a\rb\nc\r\nd", LineText,
       {{"a", false, 0}, {"b", false, 0}, {"c", false, 0}, {"d", false, 2}}},
      {"LF CR is two ends", "a\n\rb\n", LineText, {{"a", false, 0}, {"", false, 0}, {"b", false, 2}}},
      {"NUL and 8-bit bytes stay in text lines", std::string("x\0\xff\x1a" "y\n", 6), LineText,
       {{std::string("x\0\xff\x1a" "y", 5), false, 2}}},
      {"Fido: CR ends, LF after it taken along", "a\r\nb\rc\n", LineFidoMessage,
       {{"a", false, 0}, {"b", false, 0}, {"c\n", false, 2}}},
      // A header string ends at its NUL only: CR, LF and Ctrl-Z are bytes of it.
      {"Fido header string: NUL alone ends it", std::string("a\r\nb\x1a" "c\0d\0", 9), LineFidoString,
       {{"a\r\nb\x1a" "c", false, 0}, {"d", false, 2}}},
      {"Fido: NUL ends the message in mode 3", std::string("a\rb\0c\r", 6), LineFidoMessage,
       {{"a", false, 0}, {"b", false, 1}, {"c", false, 2}}},
      {"Fido: NUL is only a line end in a header string", std::string("a\0b\0", 4), LineFidoString,
       {{"a", false, 0}, {"b", false, 2}}},
      {"Fido: Ctrl-Z ends the message", "a\x1a" "b\r", LineFidoMessage,
       {{"a", false, 1}, {"b", false, 2}}},
      {"last line without end counts", "x\nend", LineText, {{"x", false, 0}, {"end", false, 2}}},
      // Ends at and beyond the sixteenth byte of a line, in both modes.
      {"text: ends after 15, 16, 17 and 40 bytes",
       std::string(15, 'a') + "\n" + std::string(16, 'b') + "\r" + std::string(17, 'c') + "\r\n" +
           std::string(40, 'd') + std::string("\0\x1a\n", 3),
       LineText,
       {{std::string(15, 'a'), false, 0}, {std::string(16, 'b'), false, 0}, {std::string(17, 'c'), false, 0},
        {std::string(40, 'd') + std::string("\0\x1a", 2), false, 2}}},
      {"Fido: CR, NUL and Ctrl-Z after 16 to 33 bytes",
       std::string(16, 'a') + "\n\r" + std::string(31, 'b') + std::string("\0", 1) + std::string(33, 'c') +
           "\x1a" + std::string(20, 'e') + "\r",
       LineFidoMessage,
       {{std::string(16, 'a') + "\n", false, 0}, {std::string(31, 'b'), false, 1}, {std::string(33, 'c'), false, 1},
        {std::string(20, 'e'), false, 2}}},
      {"255 bytes with the end are kept", s255 + "\r\nz\n", LineText,
       {{s255, false, 0}, {"z", false, 2}}},
      {"256 bytes are copied, not kept", s256 + "\r\nz\n", LineText,
       {{"", true, 0}, {"z", false, 2}}},
      {"300 characters", std::string(300, 'M') + "\nq", LineText, {{"", true, 0}, {"q", false, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy;
    auto got = ReadAll(c.bytes, c.mode, &copy);
    // Must stop the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.lines[i].line) << i;
      EXPECT_EQ(got[i].long_line, c.lines[i].long_line) << i;
      EXPECT_EQ(got[i].state, c.lines[i].state) << i;
    }
    EXPECT_EQ(copy, c.bytes);  // every byte reaches the copy unchanged
  }
}

// A reference split of text lines: CR, LF or CR LF end a line; a line longer
// than 255 bytes with its end is not kept; a last line without end counts.
std::vector<std::string> ReferenceLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
    size_t end = j;
    // CR LF counts as one end of two bytes, but a CR as the very last byte is an end of one.
    if (j < s.size()) end += (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ? 2 : 1;
    lines.push_back(end - i <= 255 ? s.substr(i, j - i) : std::string("<long>"));
    i = end;
  }
  return lines;
}

// Reads a real file through refills of the window, writing a real copy.
TEST(ReadLine, RefillsKeepEveryByteAndEveryLine) {
  // The fixed seed gives the same text in each run, so a failure can be repeated.
  std::mt19937 rng(4711);
  std::string text;
  while (text.size() < 300000) {
    int kind = static_cast<int>(rng() % 10);
    // About one line in ten has 200 to 80199 characters. Many of those are longer than the first
    // read of 32768 bytes and must be followed through several refills.
    size_t len = kind == 0 ? 200 + rng() % 80000 : rng() % 90;
    // The characters run from '!' to 'z', so no line end comes in by chance.
    for (size_t k = 0; k < len; ++k) text.push_back(static_cast<char>('!' + rng() % 90));
    const char* ends[] = {"\r\n", "\n", "\r"};
    text += ends[rng() % 3];
  }
  // A CR LF on each side of the 4096-byte pieces around the first refills.
  for (size_t at : {32767u, 36863u, 40959u}) {
    // At 32767 the CR is the last byte of the first read and the LF arrives with the refill. The
    // pair must still count as one line end.
    text[at] = '\r';
    text[at + 1] = '\n';
  }
  TempDir dir;
  WriteWholeFile(dir / "in.txt", text);

  InputState in;
  RunStatistics stats;
  in.in_buffer.reset(new char[kInputBufferSize]);
  in.out.buffer.reset(new char[kOutputCapacity]);
  ASSERT_EQ(OpenFile(in.in, dir / "in.txt", OpenRead), kIoOk);
  ASSERT_EQ(CreateExclusive(in.out.file, dir / ".copy", 0600), kIoOk);
  in.out.active = true;
  size_t got = 0;
  // ReadLine expects a filled window, so the first block is read here.
  ASSERT_EQ(ReadFile(in.in, in.in_buffer.get(), 32768, &got), kIoOk);
  in.in_fill = got;
  // Refills add to this count, so it has to start with the first block for the total to reach the
  // file's length.
  stats.input_bytes_read = static_cast<int64_t>(got);

  std::vector<std::string> lines;
  std::vector<int64_t> positions;
  while (in.state != ReadFileEnd) {
    ReadLine(in, stats, LineText);
    lines.push_back(in.line_long ? std::string("<long>") : in.line);
    positions.push_back(in.line_position);
  }
  // Full blocks were written on the way; the rest still in the buffer belongs at out.base and is
  // left to the caller.
  ASSERT_EQ(WriteFileAt(in.out.file, in.out.base, in.out.buffer.get(), in.out.fill), kIoOk);
  CloseFile(in.out.file);
  CloseFile(in.in);
  EXPECT_EQ(ReadWholeFile(dir / ".copy"), text);
  EXPECT_EQ(stats.input_bytes_read, static_cast<int64_t>(text.size()));
  std::vector<std::string> expected = ReferenceLines(text);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
  // Each position is where the line starts in the copy.
  for (size_t i = 0; i < lines.size(); ++i) {
    // A long line has no kept text and an empty one has nothing to compare.
    if (lines[i] == "<long>" || lines[i].empty()) continue;
    ASSERT_EQ(text.compare(static_cast<size_t>(positions[i]), lines[i].size(), lines[i]), 0) << i;
  }
}

TEST(ReadLine, DetectionModeMakesOneAttemptWithoutRefill) {
  // 36000 bytes without a line end: the single attempt gives up with a long line and does not go
  // on to ask for more input.
  Window w(std::string(40000 - 4000, 'a'));
  w.in.in_eof = false;  // the file goes on behind the window
  ReadLine(w.in, w.stats, LineTextOnce);
  EXPECT_EQ(w.in.state, ReadMore);
  EXPECT_TRUE(w.in.line_long);
  // A count still at zero shows that no refill took place.
  EXPECT_EQ(w.stats.input_bytes_read, 0);
}

// The copy writer against a plain string model: appends, replacements
// anywhere (also in bytes already written to the file) and cuts.
TEST(OutputCopy, ReplaceAndTruncateMatchAModel) {
  std::mt19937 rng(99);
  TempDir dir;
  InputState in;
  in.out.buffer.reset(new char[kOutputCapacity]);
  ASSERT_EQ(CreateExclusive(in.out.file, dir / ".copy", 0600), kIoOk);
  in.out.active = true;
  std::string model;
  for (int step = 0; step < 400; ++step) {
    // Half of the steps append, a third replace and a sixth cut. An empty copy can just be
    // appended to.
    int op = static_cast<int>(rng() % 6);
    if (op <= 2 || model.empty()) {
      std::string chunk(rng() % 9000, static_cast<char>('a' + step % 26));
      AppendOutput(in, chunk.data(), chunk.size());
      model += chunk;
    } else if (op <= 4) {
      size_t from = rng() % (model.size() + 1);
      // The range may be empty or reach the very end, so pure insertions, deletions and additions
      // at the end come up as well.
      size_t to = from + rng() % (model.size() - from + 1);
      std::string text(rng() % 120, static_cast<char>('A' + step % 26));
      ASSERT_TRUE(ReplaceOutputRange(in, static_cast<int64_t>(from), static_cast<int64_t>(to), text));
      model.replace(from, to - from, text);
    } else {
      size_t pos = rng() % (model.size() + 1);
      ASSERT_TRUE(TruncateOutput(in, static_cast<int64_t>(pos)));
      model.resize(pos);
    }
    // The position is the length of the whole copy, written part and buffer together, and must
    // follow edits in either part.
    ASSERT_EQ(in.out.Position(), static_cast<int64_t>(model.size()));
    // A full block may not stay in the buffer after an operation, or the next append could run out
    // of room.
    ASSERT_LT(in.out.fill, kCopyBlockSize);
  }
  ASSERT_EQ(WriteFileAt(in.out.file, in.out.base, in.out.buffer.get(), in.out.fill), kIoOk);
  CloseFile(in.out.file);
  EXPECT_EQ(ReadWholeFile(dir / ".copy"), model);
}

TEST(OutputCopy, FailedBlockWriteStopsChanges) {
  TempDir dir;
  InputState in;
  in.out.buffer.reset(new char[kOutputCapacity]);
  ASSERT_EQ(CreateExclusive(in.out.file, dir / ".copy", 0600), kIoOk);
  in.out.active = true;
  // The second block write is made to fail. The first 40000 bytes write one block of 32768 and
  // leave 7232; the next 40000 fill the second block, and that is where the failure comes.
  in.faults.fail_block_write = 2;
  std::string chunk(40000, 'z');
  AppendOutput(in, chunk.data(), chunk.size());
  EXPECT_FALSE(in.out.failed());
  AppendOutput(in, chunk.data(), chunk.size());
  EXPECT_TRUE(in.out.failed());
  EXPECT_EQ(in.out.failure, kIoDiskFull);
  // After a failure even a valid range is refused, as the copy no longer matches the input.
  EXPECT_FALSE(ReplaceOutputRange(in, 0, 10, "x"));
  EXPECT_FALSE(TruncateOutput(in, 0));
  CloseFile(in.out.file);
  // Just the first block reached the file.
  EXPECT_EQ(ReadWholeFile(dir / ".copy").size(), 32768u);
}

// An edit that must move the written part of the copy on a full disk fails,
// and the copy remembers why (the run reports "disk full", not a write error).
TEST(OutputCopy, EditOnAFullDiskKeepsItsCause) {
  TempDir dir;
  ::mkdir((dir / "small").c_str(), 0700);
  test::FaultMount small(dir / "small", test::FaultMount::kSmallTmpfs, 256);
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  InputState in;
  in.out.buffer.reset(new char[kOutputCapacity]);
  ASSERT_EQ(CreateExclusive(in.out.file, dir / "small/.copy", 0600), kIoOk);
  in.out.active = true;
  // Two full blocks go to the file and 100 bytes stay in the buffer, so an edit at offset 10 falls
  // into the written part.
  std::string chunk(2 * kCopyBlockSize + 100, 'z');
  AppendOutput(in, chunk.data(), chunk.size());
  ASSERT_FALSE(in.out.failed());
  ASSERT_EQ(in.out.base, static_cast<int64_t>(2 * kCopyBlockSize));
  // dd has no count and so writes until the disk is full; its complaint about that is thrown away.
  test::RunCommand("dd if=/dev/zero of='" + (dir / "small/filler") + "' bs=4096 2>/dev/null");
  EXPECT_FALSE(ReplaceOutputRange(in, 10, 10, std::string(5000, 'n')));
  EXPECT_TRUE(in.out.failed());
  EXPECT_EQ(in.out.failure, kIoDiskFull);
  CloseFile(in.out.file);
}

TEST(OutputCopy, NothingHappensWithoutACopy) {
  InputState in;
  // The buffer is there but out.active is not set, so the flag alone decides that appends are
  // dropped and edits refused.
  in.out.buffer.reset(new char[kOutputCapacity]);
  AppendOutput(in, "abc", 3);
  EXPECT_EQ(in.out.Position(), 0);
  EXPECT_FALSE(ReplaceOutputRange(in, 0, 0, "x"));
  EXPECT_FALSE(TruncateOutput(in, 0));
}

}  // namespace
}  // namespace qs
