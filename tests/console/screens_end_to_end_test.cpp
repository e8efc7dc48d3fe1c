// The real program on a real terminal (tmux, 80 x 25): the progress box of a
// decoding run, the database list on the screen, and the browser of the
// manual mode changing a database that the list then shows.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/tmux_session.h"
#include "database/database.h"
#include "support/test_support.h"
#include "system/dates.h"

namespace qs {
namespace {

using test::TmuxSession;

// Drives a copy of the program inside a temporary directory of its own and checks what a tmux pane
// shows, what the program prints without a terminal and what it leaves on disk. A StoredPart pairs
// one index record with its data bytes; Part fills it, WriteDatabase lays a list of them out as an
// index and a data file, and ReadDatabase decodes the index again after a run. Input files or the
// database must be in place before the program starts. Within a session every key waits for the
// text that proves the previous step was drawn, since keys and screen updates are not otherwise
// synchronised.
struct StoredPart {
  PartRecord record;
  std::string data;
};

// An empty subject falls back to the file name, so tests that don't care about subjects can leave
// it out. The data names its part, which lets an extracted file be traced back to its record:
// "A.TXT" gives "data of A.TXT\n". Date, offset and size stay unset here because WriteDatabase
// fills them in.
StoredPart Part(const std::string& name, uint8_t marks, int32_t next = 0, std::string subject = "") {
  StoredPart p;
  p.record.file_name = name;
  p.record.subject = subject.empty() ? name : subject;
  p.record.area = "TEST.AREA";
  p.record.marks = marks;
  p.record.next = next;
  p.record.coding_type = 1;
  p.data = "data of " + name + "\n";
  return p;
}

class ScreensEndToEnd : public testing::Test {
 protected:
  // Program and INI file sit side by side in the directory that InDir changes to, so relative
  // paths on a command line, such as in/big.txt, resolve there and no test touches the source
  // tree.
  void SetUp() override {
    std::filesystem::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
    std::filesystem::copy_file(std::string(QORVSIFT_SOURCE_DIR) + "/example/QORVSIFT.INI", dir / "QORVSIFT.INI");
    for (const char* sub : {"database", "files", "files/bad", "logs", "in"})
      std::filesystem::create_directories(dir / sub);
  }
  // Writes the database pair as the program keeps it.
  void WriteDatabase(std::vector<StoredPart> parts) {
    // One date is taken once and used for every record and for the header, so they agree even if
    // midnight passes while the loop runs.
    const RecordDate today = Clock{}.Today();
    // Slot 0 is reserved with zero bytes for the header, which puts part n (counted from 1) at n *
    // kRecordSize. The next field counts the same way.
    std::string index(kRecordSize, '\0'), data;
    for (auto& p : parts) {
      p.record.date = today;
      // The offset is taken before the part's bytes are appended. With A.ZIP first, its data is 14
      // bytes long, so A.ZIP gets offset 0 and the second part offset 14.
      p.record.data_offset = static_cast<int32_t>(data.size());
      p.record.data_size = static_cast<int32_t>(p.data.size());
      data += p.data;
      RecordBytes bytes = EncodePartRecord(p.record);
      index.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    IndexHeader header = NewIndexHeader(today);
    header.last_record = static_cast<int32_t>(parts.size());
    // The parts lie end to end without gaps, so the end of the data and the number of live bytes
    // are the same figure.
    header.data_end = header.live_bytes = static_cast<int32_t>(data.size());
    // The header goes in last because it needs the final totals, and the pointer is taken only
    // after the appends, which may have moved the string's buffer.
    EncodeIndexHeader(header, reinterpret_cast<uint8_t*>(index.data()));
    test::WriteWholeFile(dir / "database/QORVSIFT.IDX", index);
    test::WriteWholeFile(dir / "database/QORVSIFT.DAT", data);
  }
  std::vector<PartRecord> ReadDatabase() {
    const std::string index = test::ReadWholeFile(dir / "database/QORVSIFT.IDX");
    // An empty record stands in for the header, so a position in the vector equals the record
    // number and can be compared with next directly. Four stored records therefore give a size of
    // 5.
    std::vector<PartRecord> records{PartRecord{}};
    // Starts behind the header slot and takes whole records only; an incomplete tail is not
    // decoded.
    for (size_t at = kRecordSize; at + kRecordSize <= index.size(); at += kRecordSize)
      records.push_back(DecodePartRecord(reinterpret_cast<const uint8_t*>(index.data() + at)));
    return records;
  }
  std::string InDir(const std::string& command) const { return "cd " + dir.path() + " && " + command; }

  test::TempDir dir;
};

TEST_F(ScreensEndToEnd, DecodingRunShowsTheProgressBoxAndEndsOnTheNormalScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // uuencode turns 3 bytes into 4 characters, so 24,000,000 random bytes become more than 32 MB of
  // text. That keeps the run going long enough for the polling to catch the box.
  ASSERT_EQ(test::RunCommand(InDir("head -c 24000000 /dev/urandom > source.bin && "
                                   "uuencode source.bin big.bin > in/big.txt")).exit_code, 0)
      << "uuencode (sharutils) is needed";
  TmuxSession t;
  t.Start(InDir("./qorvsift in/big.txt; echo run-ended $?"));
  // The file's name comes with the box's first refresh, a moment after its frame.
  ASSERT_TRUE(t.WaitFor("BIG.TXT", 60, 20)) << t.Pane();
  // The pane that showed it: the box may be gone by a later look.
  const std::string box = t.Matched();
  EXPECT_NE(box.find("QorvSift/2 1.24e"), std::string::npos) << box;
  EXPECT_NE(box.find("current file:"), std::string::npos) << box;
  EXPECT_NE(box.find("BIG.TXT"), std::string::npos) << box;
  EXPECT_NE(box.find("\u250C"), std::string::npos) << box;  // the frame, as Unicode
  EXPECT_EQ(box.find("written and maintained"), std::string::npos) << box;  // full-screen now
  ASSERT_TRUE(t.WaitFor("run-ended", 300)) << t.Pane();
  const std::string after = t.Pane();
  EXPECT_NE(after.find("run-ended 0"), std::string::npos) << after;
  EXPECT_NE(after.find("written and maintained"), std::string::npos) << after;  // the printed lines are back
  EXPECT_EQ(after.find("current file:"), std::string::npos) << after;
  EXPECT_EQ(after.find("File Creation"), std::string::npos) << after;
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 24 MB each, as
  // EXPECT_EQ would.
  EXPECT_TRUE(test::ReadWholeFile(dir / "files/big.bin") == test::ReadWholeFile(dir / "source.bin"));
}

// Row and column (in characters) where `text` first shows in a pane.
std::pair<int, int> PlaceOf(const std::string& pane, const std::string& text) {
  int row = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = pane.find('\n', start);
    const std::string line = pane.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = line.find(text);
    if (at != std::string::npos) {
      int column = 0;
      // Skips UTF-8 continuation bytes (10xxxxxx), so each character counts once however many
      // bytes it has. For "ab" in "│ ab" the byte position is 4, because the frame character takes
      // 3 bytes, but the column is 2.
      for (size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
      return {row, column};
    }
    if (end == std::string::npos) return {-1, -1};
    start = end + 1;
    ++row;
  }
}

// SIGTERM or SIGHUP in the middle of a decoding run on the screen: the run
// ends as aborted (255), and the terminal is given back whole: the normal
// screen with the printed lines, line editing and echo on. A terminal larger
// than 80 x 25 shows the box centred.
TEST_F(ScreensEndToEnd, SignalDuringADecodingRunGivesTheTerminalBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(test::RunCommand(InDir("head -c 24000000 /dev/urandom > source.bin && "
                                   "uuencode source.bin big.bin > in/big.txt")).exit_code, 0)
      << "uuencode (sharutils) is needed";
  // The exec replaces the inner shell without changing its process number, so the number in the
  // pid file is the program's own and the signal reaches it, not a shell. The mode line is printed
  // last; once it shows, the exit status is on the pane too.
  test::WriteWholeFile(dir / "run.sh",
                       "sh -c 'echo $$ > pid; exec ./qorvsift in/big.txt'\n"
                       "echo \"run-ended $?\"\n"
                       "if stty -a | grep -qw -e -icanon -e -echo; then echo mode: raw; else echo mode: cooked; fi\n");
  struct Case {
    int signal;
    int columns, rows;
  } cases[] = {{SIGTERM, 80, 25}, {SIGHUP, 100, 31}};
  std::pair<int, int> place[2];
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.signal);
    // Without this the second pass could read the number left by the first and signal a process
    // that has ended.
    std::filesystem::remove(dir / "pid");
    // Declared inside the loop, so its destructor ends the first server before the second case
    // starts.
    TmuxSession t;
    t.Start(InDir("sh run.sh"), c.columns, c.rows);
    ASSERT_TRUE(t.WaitFor("current file:", 60, 20)) << t.Pane();
    place[i] = PlaceOf(t.Pane(), "current file:");
    // 1 means that the pane is on the alternate screen; after the signal it must be 0 again, with
    // the cursor visible.
    EXPECT_EQ(t.Query("#{alternate_on}"), "1");
    const std::string pid = test::ReadWholeFile(dir / "pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), c.signal), 0);
    ASSERT_TRUE(t.WaitFor("mode: ", 120)) << t.Pane();
    const std::string after = t.Pane();
    EXPECT_NE(after.find("run-ended 255"), std::string::npos) << after;
    EXPECT_NE(after.find("mode: cooked"), std::string::npos) << after;
    EXPECT_NE(after.find("written and maintained"), std::string::npos) << after;
    EXPECT_EQ(after.find("current file:"), std::string::npos) << after;
    EXPECT_EQ(t.Query("#{alternate_on}"), "0");
    EXPECT_EQ(t.Query("#{cursor_flag}"), "1");
  }
  // 20 more columns and 6 more rows: 10 and 3 on each side.
  EXPECT_EQ(place[1].first, place[0].first + 3);
  // If the text was missing in both passes, both places are {-1, -1} and these differences fail as
  // well.
  EXPECT_EQ(place[1].second, place[0].second + 10);
}

TEST_F(ScreensEndToEnd, ListPagesOnTheScreenAndEscGivesTheTerminalBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::vector<StoredPart> parts;
  for (int i = 1; i <= 30; ++i) {
    // The leading zero gives every name two digits, so no name is contained in another: searching
    // for "N1.ZIP" style names could otherwise be ambiguous to read and compare.
    std::string name = (i < 10 ? "N0" : "N") + std::to_string(i) + ".ZIP";
    parts.push_back(Part(name, MarkBegin));
  }
  // Hostile texts: an escape sequence that would clear the screen, a bell, 8-bit bytes.
  parts[2].record.subject = "\x1B[2J\x1B]0;title\x07\x84\x94\x81 \xDB\xDB";
  WriteDatabase(parts);
  TmuxSession t;
  t.Start(InDir("./qorvsift -L; echo list-ended $?; stty -a | grep -qw -e -icanon -e -echo && echo mode: raw || echo mode: cooked"));
  ASSERT_TRUE(t.WaitFor("Database Contents")) << t.Pane();
  std::string shown = t.Pane();
  EXPECT_NE(shown.find("Name         Date     T   S   C M Subject/Area"), std::string::npos) << shown;
  EXPECT_NE(shown.find("N01.ZIP"), std::string::npos) << shown;
  EXPECT_NE(shown.find("N21.ZIP"), std::string::npos) << shown;
  // A page holds 21 entries: N01 to N21 at first, N02 to N22 after one Down, and N10 to N30 after
  // End. The checks name the entries just inside and just outside each page.
  EXPECT_EQ(shown.find("N22.ZIP"), std::string::npos) << shown;
  // The escape sequence shows as glyphs (← for ESC, • for the bell) and äöü as themselves.
  EXPECT_NE(shown.find("\u2190[2J\u2190]0;title\u2022\u00E4\u00F6\u00FC \u2588\u2588/TEST.AREA"), std::string::npos) << shown;
  EXPECT_NE(shown.find("control with cursor keys, (ESC) to quit"), std::string::npos) << shown;
  t.Keys("Down");
  ASSERT_TRUE(t.WaitFor("N22.ZIP")) << t.Pane();
  EXPECT_EQ(t.Pane().find("N01.ZIP"), std::string::npos) << t.Pane();
  t.Keys("End");
  ASSERT_TRUE(t.WaitFor("N30.ZIP")) << t.Pane();
  EXPECT_EQ(t.Pane().find("N09.ZIP"), std::string::npos) << t.Pane();
  t.Keys("Home");
  ASSERT_TRUE(t.WaitFor("N01.ZIP")) << t.Pane();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("mode: ")) << t.Pane();
  shown = t.Pane();
  EXPECT_NE(shown.find("list-ended 0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode: cooked"), std::string::npos) << shown;
  EXPECT_NE(shown.find("written and maintained"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Database Contents"), std::string::npos) << shown;
}

TEST_F(ScreensEndToEnd, ListWithoutATerminalPrintsTheFileFormPlain) {
  // Unlike on the screen, where ESC gets a glyph, the plain form drops the byte and keeps the
  // rest, so "sub", ESC, "[2Jject" comes out as "sub[2Jject". The byte 0x84 becomes ä in UTF-8.
  std::vector<StoredPart> parts = {Part("A.ZIP", MarkBegin | MarkEnd, 0, "sub\x1B[2Jject\x84")};
  WriteDatabase(parts);
  test::CommandResult piped = test::RunCommand(InDir("./qorvsift -L </dev/null | cat"));
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_NE(piped.output.find("QorvSift/2 1.24e - Database Contents\n\nAbbreviations: "), std::string::npos)
      << piped.output;
  EXPECT_NE(piped.output.find("Name         Date     T   S   C M Subject/Area\nA.ZIP"), std::string::npos)
      << piped.output;
  EXPECT_NE(piped.output.find(" -   -  U C sub[2Jject\u00E4/TEST.AREA\n"), std::string::npos) << piped.output;
  EXPECT_EQ(piped.output.find('\x1B'), std::string::npos);
  EXPECT_EQ(piped.output.find('\x07'), std::string::npos);

  // With no parts the index is just the header record and the data file has no bytes.
  WriteDatabase({});
  test::CommandResult empty = test::RunCommand(InDir("./qorvsift -L </dev/null | cat"));
  EXPECT_NE(empty.output.find("\nthere are no data in database\n"), std::string::npos) << empty.output;
  EXPECT_EQ(empty.output.find('\x1B'), std::string::npos);
}

TEST_F(ScreensEndToEnd, ManualModeExtractsDeletesLinksAndDissolves) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The number behind each part is its record number, so the 6 in the fifth part points at the
  // sixth, which carries MarkSuccessor as the later piece of that chain.
  WriteDatabase({
      Part("A.TXT", MarkBegin | MarkEnd | MarkComplete | MarkFileReady, 0, "alpha file"),  // 1: extracted
      Part("C.TXT", MarkBegin | MarkEnd, 0, "charlie file"),                  // 2: deleted
      Part("P1.BIN", MarkBegin, 0, "pieces one"),                             // 3: gets 4 linked behind
      Part("Q2.BIN", MarkEnd, 0, "quite different"),                          // 4
      Part("S.BIN", MarkBegin, 6, "split chain"),                             // 5: dissolved
      Part("S.BIN", MarkEnd | MarkSuccessor | MarkChainEnd, 0, "split chain"),  // 6
  });
  TmuxSession t;
  t.Start(InDir("./qorvsift -M; echo manual-ended $?"));
  ASSERT_TRUE(t.WaitFor("Manual File Creation")) << t.Pane();
  ASSERT_TRUE(t.WaitFor("A.TXT")) << t.Pane();
  EXPECT_NE(t.Pane().find("li(N)k entrys"), std::string::npos) << t.Pane();

  t.Keys("e");  // extract A.TXT into EXTRACTBADPATH
  ASSERT_TRUE(t.WaitFor("Press any key to continue.")) << t.Pane();
  EXPECT_NE(t.Pane().find("File Creation"), std::string::npos) << t.Pane();
  t.Keys("Space");
  ASSERT_TRUE(t.WaitFor("C.TXT")) << t.Pane();  // A's entries went with its file
  EXPECT_EQ(test::ReadWholeFile(dir / "files/bad/A.TXT"), "data of A.TXT\n");

  t.Keys("l");  // delete C.TXT
  ASSERT_TRUE(t.WaitFor("P1.BIN")) << t.Pane();

  t.Keys("n");  // link: the first candidate offered is Q2.BIN
  ASSERT_TRUE(t.WaitFor("select entry you want to link to above one")) << t.Pane();
  ASSERT_TRUE(t.WaitFor("Q2.BIN")) << t.Pane();
  t.Keys("Enter");  // linked; the next candidate is offered at once
  ASSERT_TRUE(t.WaitFor("S.BIN")) << t.Pane();
  EXPECT_NE(t.Pane().find("select entry you want"), std::string::npos) << t.Pane();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("key commands:")) << t.Pane();
  ASSERT_TRUE(t.WaitFor("number of linked entrys:         1")) << t.Pane();  // P1 now has Q2 behind it

  // One step leads from P1 straight to S.BIN: Q2 is now a successor and no longer an entry of its
  // own in the browser.
  t.Keys("Down");
  ASSERT_TRUE(t.WaitFor("S.BIN")) << t.Pane();
  t.Keys("s");  // dissolve the S chain
  // Dissolving turns the chain's two records into two entries. With P1 in front that makes 3, and
  // the browser stays on the second.
  ASSERT_TRUE(t.WaitFor("entry      2 of     3")) << t.Pane();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("manual-ended")) << t.Pane();
  EXPECT_NE(t.Pane().find("manual-ended 0"), std::string::npos) << t.Pane();

  // The list shows what is left; the compression at the end dropped A and C.
  ASSERT_EQ(test::RunCommand(InDir("./qorvsift -Llist.txt </dev/null")).exit_code, 0);
  const std::string list = test::ReadWholeFile(dir / "list.txt");
  EXPECT_EQ(list.find("A.TXT"), std::string::npos) << list;
  EXPECT_EQ(list.find("C.TXT"), std::string::npos) << list;
  EXPECT_NE(list.find("P1.BIN"), std::string::npos) << list;
  EXPECT_NE(list.find("Q2.BIN"), std::string::npos) << list;
  const std::vector<PartRecord> records = ReadDatabase();
  ASSERT_EQ(records.size(), 5u) << list;
  // Found by name, since dropping A and C can renumber the rest; 0 means not found. The link in P1
  // has to hold the new number of Q2, not the 4 it had when the link was made.
  int32_t p1 = 0, q2 = 0;
  for (int32_t n = 1; n < 5; ++n) {
    if (records[static_cast<size_t>(n)].file_name == "P1.BIN") p1 = n;
    if (records[static_cast<size_t>(n)].file_name == "Q2.BIN") q2 = n;
  }
  ASSERT_NE(p1, 0);
  EXPECT_EQ(records[static_cast<size_t>(p1)].next, q2);
  EXPECT_TRUE(records[static_cast<size_t>(q2)].marks & MarkSuccessor);
  // Both former pieces must stand alone: the first without a link, the second without its
  // successor mark.
  for (const PartRecord& r : records)
    if (r.file_name == "S.BIN") {
      EXPECT_EQ(r.next, 0);
      EXPECT_FALSE(r.marks & MarkSuccessor);
    }
}

}  // namespace
}  // namespace qs
