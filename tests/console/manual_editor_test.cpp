// The browser of the manual mode on an in-memory index: layout of the main
// screen and the entry panel, moving between heads, and every command.
#include "console/browser/manual_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {
namespace {

// Builds a record with fixed area and coding type, which the panel shows as BINARIES and UUENCODE.
// Without a part number the panel prints "-".
PartRecord Entry(const std::string& name, uint8_t marks, int32_t next, int32_t size, uint16_t part = NoNumber) {
  PartRecord r;
  r.file_name = name;
  r.area = "BINARIES";
  r.subject = name + " [1/2]";
  r.marks = marks;
  r.next = next;
  r.data_size = size;
  r.part_number = part;
  r.coding_type = 1;
  return r;
}

// Stands in for the index files: the editor reads and writes `records` through the callbacks in
// `io`. Those callbacks capture `this`, so a Fixture must stay where it was built; a copy's
// callbacks would still work on the original.
struct Fixture {
  Screen s;
  Database db;
  std::atomic<uint8_t> error{0};
  std::vector<PartRecord> records{PartRecord{}};  // [0] unused
  std::vector<int32_t> created;                   // heads handed to file creation
  std::vector<int32_t> shown_in_window;           // line number of the window at each creation
  int flushes = 0;
  std::shared_ptr<std::deque<RawKey>> keys = std::make_shared<std::deque<RawKey>>();
  ManualEditorIo io;

  // Record numbers start at 1, so entry k of the list lands in records[k] and last_record equals
  // the number of entries. live_bytes sums every entry, deleted ones too; a test that starts with
  // deleted records and checks the sum has to set it itself.
  explicit Fixture(std::vector<PartRecord> entries) {
    for (auto& e : entries) records.push_back(e);
    db.last_record = static_cast<int32_t>(entries.size());
    for (auto& e : entries) db.live_bytes += e.data_size;
    s.abort = &error;
    s.keys = QueuedKeys(keys);
    // Sets 102 for a number outside 1..last_record, which keeps a bad read distinct from the 103
    // expected for a broken chain.
    io.read = [this](int32_t n, PartRecord& r) {
      if (n < 1 || n > db.last_record) {
        error = 102;
        return false;
      }
      r = records[static_cast<size_t>(n)];
      return true;
    };
    // No range check here: the editor may only write back numbers it has read.
    io.write = [this](int32_t n, const PartRecord& r) { records[static_cast<size_t>(n)] = r; };
    // Writes no file. It notes the head and draws a line as a real creation would, so the line
    // numbers reveal whether several files shared one window.
    io.create_file = [this](int32_t head, CreationWindow& w) {
      created.push_back(head);
      NextCreationLine(s, w);
      ShowCreationLine(s, w, records[static_cast<size_t>(head)].file_name, "done");
      shown_in_window.push_back(w.line);
    };
    io.flush = [this] { ++flushes; };
    io.set_error = [this](uint8_t code) { error = code; };
  }
  void Keys(std::initializer_list<RawKey> list) { keys->insert(keys->end(), list); }
  // Calls `look` whenever the editor waits for a key, then hands out the next queued one.
  void BeforeEachKey(std::function<void()> look) {
    // Replaces only the read function and still takes keys from the same queue, so Keys() may be
    // called before or after. `look` also runs for the read that finds the queue empty: five
    // queued keys give six looks.
    s.keys.read = [this, look](RawKey& k, int) {
      look();
      if (keys->empty()) return false;
      k = keys->front();
      keys->pop_front();
      return true;
    };
  }
  // Once the queue is empty the editor gets no further key and leaves as if Esc had been pressed,
  // so most tests need no closing Esc.
  EditorEnd Run() { return ManualEditor(s, db, io); }
  uint8_t Marks(int n) const { return records[static_cast<size_t>(n)].marks; }
};

RawKey K(char c) { return RawKeyOfChar(static_cast<uint8_t>(c)); }
const RawKey kDown{0xE0, 0x50}, kUp{0xE0, 0x48}, kEnter{0x0D, 0x1C}, kEsc{0x1B, 0x01};

// Takes absolute screen positions. They match window positions here because the 80x25 windows
// start at column 0, row 0.
std::string Row(const Screen& s, int y, int x, int n) { return RowText(s, y).substr(static_cast<size_t>(x), static_cast<size_t>(n)); }

TEST(ManualEditorTest, MainScreenAndEntryPanelLayout) {
  Fixture f({Entry("PROG.ZIP", MarkBegin | MarkFileReady | MarkComplete, 2, 1000, 1),
             Entry("PROG.ZIP", MarkEnd | MarkSuccessor | MarkChainEnd, 0, 234, 2),
             Entry("OTHER.ARJ", 0, 0, 77)});
  // Draw the panel for the first head, then look at the screen while the
  // editor waits: ESC ends it, so check the panel that ShowEntry draws.
  OpenWindow(f.s, 80, 25, 0x1F, kFrameSingle);
  // The last three arguments are the record number, the count of heads and the position among
  // them. Record 2 is a successor and not a head, so record 3 is shown further down as entry 2 of
  // 2.
  ShowEntry(f.s, f.db, f.io, 0x1E, 1, 1, 2, 1);
  EXPECT_EQ(Row(f.s, 1, 0, 24), "\xB3 entry      1 of     2 ");
  // Column 2 is the label "entry" in the window's colour, column 13 the digit 1 in the value
  // colour 0x1E passed to ShowEntry.
  EXPECT_EQ(CellAt(f.s, 2, 1).attr, 0x1F);
  EXPECT_EQ(CellAt(f.s, 13, 1).attr, 0x1E);
  EXPECT_EQ(Row(f.s, 2, 2, 21), "filename:  PROG.ZIP  ");
  EXPECT_EQ(Row(f.s, 3, 2, 19), "area:      BINARIES");
  EXPECT_EQ(Row(f.s, 4, 2, 25), "subject:   PROG.ZIP [1/2]");
  EXPECT_EQ(Row(f.s, 7, 2, 34), "code type: UUENCODE, size:    1000");
  EXPECT_EQ(Row(f.s, 8, 2, 59), "begin at part:    1, split part:   -, mark:       begin    ");
  EXPECT_EQ(Row(f.s, 9, 2, 59), "end at   part:    2, split part:   -, mark:             end");
  // The count leaves out the head, so a chain of two records shows 1, while the size includes it:
  // 1000 + 234 = 1234.
  EXPECT_EQ(Row(f.s, 10, 2, 55), "number of linked entrys:         1, total size:    1234");
  EXPECT_EQ(CellAt(f.s, 50, 10).attr, 0x1E);
  EXPECT_EQ(CellAt(f.s, 38, 10).attr, 0x1F);
  EXPECT_EQ(OpenWindowCount(f.s), 1u);  // the busy box of the chain walk is closed again

  // A single entry: no "end at" row, no total.
  ShowEntry(f.s, f.db, f.io, 0x1E, 1, 3, 2, 2);
  EXPECT_EQ(Row(f.s, 9, 1, 78), std::string(78, ' '));
  EXPECT_EQ(Row(f.s, 10, 2, 45), "number of linked entrys:         0           ");
  // Joins columns 2 to 44 with columns 52 and 53, because the mark does not follow its label
  // directly.
  EXPECT_EQ(Row(f.s, 8, 2, 43) + Row(f.s, 8, 52, 2), "begin at part:    -, split part:   -, mark:- ");

  // The editor's own screen.
  Fixture g({Entry("A.ZIP", 0, 0, 1)});
  g.s.abort = &g.error;
  OpenWindow(g.s, 80, 25, 0x1F, kFrameSingle);  // stays under the editor's window
  g.Keys({});
  // Stop at the first key wait: no keys, the source answers Esc; check the
  // screen by running with a key source that captures the screen first.
  std::vector<std::string> screens;
  // Each wait for a key adds 25 rows, so the size check below also proves that the first Esc ended
  // the editor.
  g.s.keys.read = [&](RawKey& k, int) {
    for (int y = 0; y < 25; ++y) screens.push_back(RowText(g.s, y));
    k = kEsc;
    return true;
  };
  EXPECT_EQ(g.Run(), EditorEnd::Left);
  ASSERT_EQ(screens.size(), 25u);
  EXPECT_EQ(screens[0].substr(18, 41), " QorvSift/2 1.24e - Manual File Creation ");
  EXPECT_EQ(screens[19], "\xC3" + std::string(78, '\xC4') + "\xB4");
  EXPECT_EQ(screens[20].substr(6, 56), "key commands:     cursor keys to select    (ESC) to quit");
  EXPECT_EQ(screens[21].substr(24, 38), "(E)xtract                e(X)tract all");
  EXPECT_EQ(screens[22].substr(24, 37), "de(L)ete                 delete (A)ll");
  EXPECT_EQ(screens[23].substr(24, 40), "li(N)k entrys            di(S)solve link");
  EXPECT_EQ(screens[24], "\xC0" + std::string(78, '\xC4') + "\xD9");
  EXPECT_EQ(OpenWindowCount(g.s), 1u);  // the editor closed its own window
}

TEST(ManualEditorTest, HostileTextsStayInsideTheirFields) {
  // 14 bytes of terminal control sequences and 80 block characters make 94 bytes, more than the 66
  // cells of the field.
  std::string name = "\x1B[2J\x1B]0;pwned\x07" + std::string(80, '\xDB');
  PartRecord r = Entry(name, 0, 0, 5);
  // The length 6 is given because the text holds a zero byte, which would otherwise end it after
  // two characters. The literal is split before "1m" since the 1 would be read as another hex
  // digit of \x9B.
  r.subject = std::string("\x0D\x0A\x00\x9B" "1m", 6);
  Fixture f({r});
  OpenWindow(f.s, 80, 25, 0x1F, kFrameSingle);
  ShowEntry(f.s, f.db, f.io, 0x1E, 1, 1, 1, 1);
  const std::string row = RowText(f.s, 2);
  EXPECT_EQ(row.substr(13, 66), name.substr(0, 66));  // one cell per byte, cut at 66
  EXPECT_EQ(row.substr(79), "\xB3");                  // the frame is untouched
  EXPECT_EQ(RowText(f.s, 4).substr(13, 7), std::string("\x0D\x0A\x00\x9B" "1m ", 7));
}

TEST(ManualEditorTest, CursorKeysWalkTheLiveHeadsCyclically) {
  // The heads are records 1, 3 and 5: B is deleted and D is a successor, so neither is counted or
  // visited.
  Fixture f({Entry("A", 0, 0, 1), Entry("B", MarkDeleted, 0, 1), Entry("C", MarkBegin, 4, 1),
             Entry("D", MarkSuccessor, 0, 1), Entry("E", 0, 0, 1)});
  std::vector<std::string> seen;
  f.BeforeEachKey([&] { seen.push_back(RowText(f.s, 1).substr(2, 21) + "|" + RowText(f.s, 2).substr(13, 1)); });
  // Down goes A, C, E and wraps to A; Up wraps back to E and then reaches C.
  f.Keys({kDown, kDown, kDown, kUp, kUp});
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  const std::vector<std::string> expected = {"entry      1 of     3|A", "entry      2 of     3|C", "entry      3 of     3|E",
                                             "entry      1 of     3|A", "entry      3 of     3|E", "entry      2 of     3|C"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(f.error, 0);
}

TEST(ManualEditorTest, DeleteOnTheOnlyHeadDeletesItsChainAndEnds) {
  // Record 2 carries the chain end mark but still links to record 3. The walk has to stop at the
  // mark and not at a zero link, or record 3 would be deleted as well.
  Fixture f({Entry("A", MarkBegin, 2, 100), Entry("A", MarkSuccessor | MarkChainEnd, 3, 50),
             Entry("A", MarkSuccessor, 0, 7)});
  f.Keys({K('l'), K('x')});  // the x would be taken if the editor went on
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  EXPECT_TRUE(f.Marks(1) & MarkDeleted);
  EXPECT_TRUE(f.Marks(2) & MarkDeleted);
  EXPECT_FALSE(f.Marks(3) & MarkDeleted);  // behind the chain end
  // 157 bytes in all, less 100 and 50 for the two deleted records.
  EXPECT_EQ(f.db.live_bytes, 7);
  EXPECT_EQ(f.keys->size(), 1u);
  EXPECT_TRUE(f.created.empty());
}

TEST(ManualEditorTest, DeleteMovesOnToTheNextHeadKeepingThePosition) {
  Fixture f({Entry("A", 0, 0, 1), Entry("B", 0, 0, 1), Entry("C", 0, 0, 1)});
  std::vector<std::string> seen;
  f.BeforeEachKey([&] { seen.push_back(RowText(f.s, 1).substr(2, 21) + "|" + RowText(f.s, 2).substr(13, 1)); });
  // Deleting B at position 2 brings C to that position. Deleting C, the last head, wraps to A at
  // position 1, and deleting A leaves nothing to show, which ends the editor.
  f.Keys({kDown, K('L'), K('L'), K('L')});
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  const std::vector<std::string> expected = {"entry      1 of     3|A", "entry      2 of     3|B", "entry      2 of     2|C",
                                             "entry      1 of     1|A"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(f.db.live_bytes, 0);
}

TEST(ManualEditorTest, DeleteAllAsksFirst) {
  for (char answer : {'n', 'y', 'j'}) {
    SCOPED_TRACE(answer);
    Fixture f({Entry("A", 0, 0, 10), Entry("B", MarkDeleted, 0, 5), Entry("C", 0, 0, 20)});
    f.db.live_bytes = 30;  // B was taken off when it was deleted
    // The q answers neither yes nor no, so the question has to keep waiting for the next key. Both
    // y and j count as yes.
    f.Keys({K('a'), K('q'), K(answer)});
    EXPECT_EQ(f.Run(), EditorEnd::Left);
    const bool yes = answer != 'n';
    EXPECT_EQ(bool(f.Marks(1) & MarkDeleted), yes);
    EXPECT_EQ(bool(f.Marks(3) & MarkDeleted), yes);
    // Ends at 0 and not at -5: B's size must not be taken off a second time.
    EXPECT_EQ(f.db.live_bytes, yes ? 0 : 30);
  }
}

TEST(ManualEditorTest, LinkAppendsTheCandidateBehindTheChainEndAndOffersTheNextAgain) {
  Fixture f({Entry("A", MarkBegin | MarkFileReady | MarkComplete, 2, 1), Entry("A", MarkSuccessor | MarkChainEnd, 0, 1),
             Entry("B", MarkEnd, 4, 1), Entry("B", MarkSuccessor, 0, 1), Entry("C", 0, 0, 1)});
  std::vector<std::string> lower;
  f.BeforeEachKey([&] {
    // Row 2 holds the file name of the upper panel, row 13 that of the lower one with the
    // candidate. lower[0] is the wait before N is pressed, so the prompt is first seen in
    // lower[1].
    lower.push_back(RowText(f.s, 11).substr(18, 45) + "|" + RowText(f.s, 2).substr(13, 1) + RowText(f.s, 13).substr(13, 1));
  });
  // N: the first candidate is B; Enter links it; the editor offers C at once; Esc.
  f.Keys({K('n'), kEnter, kEsc, kEsc});
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  ASSERT_GE(lower.size(), 3u);
  EXPECT_EQ(lower[1], " select entry you want to link to above one: |AB");
  EXPECT_EQ(lower[2], " select entry you want to link to above one: |AC");
  // A's chain ends at record 2, so the link goes there and not into the head.
  EXPECT_EQ(f.records[2].next, 3);
  // A chain end mark left on record 2 would cut off the records just appended.
  EXPECT_FALSE(f.Marks(2) & MarkChainEnd);
  EXPECT_TRUE(f.Marks(3) & MarkSuccessor);
  EXPECT_EQ(f.records[3].next, 4);  // the candidate keeps its own chain
  // With B added, the head's old ready and complete marks no longer describe the chain.
  EXPECT_FALSE(f.Marks(1) & (MarkFileReady | MarkComplete));
  EXPECT_TRUE(f.Marks(1) & MarkBegin);
  EXPECT_EQ(f.error, 0);
}

TEST(ManualEditorTest, LinkNeedsTwoHeads) {
  Fixture f({Entry("A", 0, 0, 1)});
  f.Keys({K('n')});
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  // With a single head there is no candidate to offer, and the record must not be linked to
  // itself.
  EXPECT_EQ(f.records[1].next, 0);
}

TEST(ManualEditorTest, DissolveClearsTheChainFlagsAndLinks) {
  // 0x80 is added to check that a bit outside the chain flags survives. MarkSuccessor is left out
  // because a successor would not be shown as a head.
  const uint8_t all = MarkBegin | MarkEnd | MarkComplete | MarkChainEnd | MarkFileReady | MarkDeleted | 0x80;
  Fixture single({Entry("A", all & ~MarkDeleted, 0, 1)});
  single.Keys({K('s')});
  EXPECT_EQ(single.Run(), EditorEnd::Left);
  EXPECT_EQ(single.Marks(1), MarkBegin | MarkEnd | 0x80);

  Fixture f({Entry("A", MarkBegin | MarkFileReady | MarkComplete, 2, 1), Entry("A", MarkSuccessor, 3, 1),
             Entry("A", MarkSuccessor | MarkChainEnd | MarkEnd, 0, 1)});
  f.Keys({K('S')});
  EXPECT_EQ(f.Run(), EditorEnd::Left);
  EXPECT_EQ(f.Marks(1), MarkBegin);
  EXPECT_EQ(f.Marks(2), 0);
  // Only the link flags go: MarkEnd stays, while the successor and chain end marks are cleared, so
  // the record stands alone again.
  EXPECT_EQ(f.Marks(3), MarkEnd);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(f.records[static_cast<size_t>(n)].next, 0);
}

TEST(ManualEditorTest, ExtractWritesTheShownHeadAndExtractAllEveryHeadOnce) {
  Fixture e({Entry("A", 0, 0, 1), Entry("B", 0, 0, 1)});
  // Down moves to record 2 first, which shows that the shown head is extracted and not simply the
  // first.
  e.Keys({kDown, K('e'), K(' ')});
  EXPECT_EQ(e.Run(), EditorEnd::Left);
  EXPECT_EQ(e.created, std::vector<int32_t>{2});
  EXPECT_TRUE(e.keys->empty());  // the blank answered "Press any key"

  Fixture x({Entry("A", 0, 0, 1), Entry("B", 0, 0, 1), Entry("C", 0, 0, 1)});
  x.Keys({kDown, K('x'), K(' ')});
  EXPECT_EQ(x.Run(), EditorEnd::Left);
  // Starts at the shown head and wraps round, so record 1 comes last.
  EXPECT_EQ(x.created, (std::vector<int32_t>{2, 3, 1}));
  // Rising line numbers mean all three files were listed in one window, and a single key closed
  // it.
  EXPECT_EQ(x.shown_in_window, (std::vector<int32_t>{1, 2, 3}));
}

TEST(ManualEditorTest, BrokenChainsEndWithError103NeverLoop) {
  const struct {
    const char* what;
    std::vector<PartRecord> records;
  } cases[] = {
      {"loop", {Entry("A", 0, 2, 1), Entry("A", MarkSuccessor, 3, 1), Entry("A", MarkSuccessor, 2, 1)}},
      {"beyond the last record", {Entry("A", 0, 9, 1)}},
      {"negative link", {Entry("A", 0, -4, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.records);
    f.Keys({kDown, kDown});
    EXPECT_EQ(f.Run(), EditorEnd::Error);
    // In the first case the links run 1, 2, 3, 2 and so on, so the walk needs a limit of its own.
    // For the links 9 and -4 a plain read would leave 102.
    EXPECT_EQ(f.error, 103);
    // The windows have to be closed on the error path as well.
    EXPECT_EQ(OpenWindowCount(f.s), 0u);
  }
}

TEST(ManualEditorTest, NothingToShowWhenEveryHeadIsDeleted) {
  Fixture f({Entry("A", MarkDeleted, 0, 1), Entry("B", MarkDeleted | MarkSuccessor, 0, 1)});
  EXPECT_EQ(f.Run(), EditorEnd::NoEntries);
  EXPECT_EQ(f.error, 0);
  // No window may be left open when the editor has nothing to show.
  EXPECT_EQ(OpenWindowCount(f.s), 0u);
}

}  // namespace
}  // namespace qs
