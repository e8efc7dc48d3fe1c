/*
 * Checks the text screen on an in-memory grid of cells, with no terminal output compared. Windows
 * form a stack: opening one saves the cells it will cover and moves the origin for relative
 * writes, and closing it puts both back, so windows have to be closed in reverse order. The key
 * tests feed raw keys from a queue through the Screen and check what ReadKey, ReadKeyRecord and
 * KeyPressed make of them, including what happens when no keyboard is left.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qs {
namespace {

using Cells = std::vector<Cell>;

// Reads the cells row by row through CellAt, so two snapshots compare character and attribute of
// the whole screen.
Cells Snapshot(const Screen& s) {
  Cells all;
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x) all.push_back(CellAt(s, x, y));
  return all;
}

// Every cell different, so that a restore that puts back the wrong cell shows.
void FillPattern(Screen& s) {
  // The attribute grows by 7 per column and 1 per row, modulo 256. No two cells within a row or
  // within a column share one, so a restore shifted sideways or up or down is noticed.
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x)
      s.cells[y][x] = Cell{static_cast<uint8_t>('A' + (x + y) % 26), static_cast<uint8_t>((x * 7 + y) & 0xFF)};
}

// Takes ints because the frame codes above 0x7F do not fit a signed char without a cast.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

TEST(WindowTest, FrameOfEveryStyleWithShadow) {
  const struct {
    uint8_t style;
    int h, tl, tr, bl, br, v;
  } styles[] = {
      {kFrameSingle, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3},
      {kFrameDouble, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA},
      {kFrameBlank, ' ', ' ', ' ', ' ', ' ', ' '},
  };
  for (const auto& st : styles) {
    SCOPED_TRACE(int(st.style));
    Screen s;
    FillPattern(s);
    OpenWindow(s, 10, 5, 0x1E, st.style);
    // Centred: X = 40 - 10/2, Y = 12 - 5/2.
    const int X = 35, Y = 10;
    EXPECT_EQ(s.OriginX(), X);
    EXPECT_EQ(s.OriginY(), Y);
    EXPECT_EQ(RowText(s, Y).substr(X, 10), Bytes({st.tl, st.h, st.h, st.h, st.h, st.h, st.h, st.h, st.h, st.tr}));
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(RowText(s, Y + row).substr(X, 10), Bytes({st.v}) + std::string(8, ' ') + Bytes({st.v}));
    EXPECT_EQ(RowText(s, Y + 4).substr(X, 10), Bytes({st.bl, st.h, st.h, st.h, st.h, st.h, st.h, st.h, st.h, st.br}));
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 10; ++col) EXPECT_EQ(CellAt(s, X + col, Y + row).attr, 0x1E);
    // Shadow: two cells right of rows 1..4, and row 5 from column 2 to 11.
    const Cell shadow{kShadowChar, kShadowAttr};
    // The shadow starts one row below the window's top, so the cell to the right of the top corner
    // keeps its old content.
    EXPECT_NE(CellAt(s, X + 10, Y), shadow);
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(CellAt(s, X + 10, Y + row), shadow);
      EXPECT_EQ(CellAt(s, X + 11, Y + row), shadow);
    }
    EXPECT_NE(CellAt(s, X + 1, Y + 5), shadow);
    // With X = 35 and Y = 10 these are columns 37 to 46 of row 15.
    for (int col = 2; col <= 11; ++col) EXPECT_EQ(CellAt(s, X + col, Y + 5), shadow);
    EXPECT_NE(CellAt(s, X + 12, Y + 5), shadow);
    EXPECT_NE(CellAt(s, X + 12, Y + 1), shadow);
  }
}

TEST(WindowTest, ClosingInReverseOrderRestoresEveryCellShadowsIncluded) {
  Screen s;
  FillPattern(s);
  std::vector<Cells> before;
  const struct {
    int w, h;
    uint8_t colour, style;
  } windows[] = {{40, 10, 0x1F, 0}, {30, 20, 0x4E, 1}, {80, 25, 0x70, 2}, {11, 3, 0x2A, 0}, {79, 24, 0x07, 1}};
  for (const auto& w : windows) {
    // Taken before each opening, so before.back() is what closing the newest window has to bring
    // back, older windows and their shadows included.
    before.push_back(Snapshot(s));
    OpenWindow(s, w.w, w.h, w.colour, w.style);
    // Writes stay inside the frame: a window restores only the rectangle it covers.
    WriteAt(s, 1, 1, w.colour, std::string("text inside the window").substr(0, static_cast<size_t>(w.w - 2)));
    FillArea(s, 2, 2, 5, 3, 0x33);
  }
  EXPECT_EQ(OpenWindowCount(s), 5u);
  while (!before.empty()) {
    CloseWindow(s);
    EXPECT_EQ(Snapshot(s), before.back()) << "after closing window " << before.size();
    before.pop_back();
  }
  EXPECT_EQ(OpenWindowCount(s), 0u);
  // Nothing open: CloseWindow changes nothing.
  Cells now = Snapshot(s);
  CloseWindow(s);
  EXPECT_EQ(Snapshot(s), now);
  // With no window open the origin is 0 again and positions are absolute.
  EXPECT_EQ(s.OriginX(), 0);
}

TEST(WindowTest, FullScreenWindowSitsAtTheOriginAndItsShadowFallsOffScreen) {
  Screen s;
  FillPattern(s);
  Cells before = Snapshot(s);
  // The shadow would fall on columns 80 and 81 and on row 25, all outside the grid, so drawing it
  // must be clipped.
  OpenWindow(s, 80, 25, 0x17, kFrameDouble);
  EXPECT_EQ(s.OriginX(), 0);
  EXPECT_EQ(s.OriginY(), 0);
  EXPECT_EQ(CellAt(s, 0, 0).ch, 0xC9);
  EXPECT_EQ(CellAt(s, 79, 0).ch, 0xBB);
  EXPECT_EQ(CellAt(s, 0, 24).ch, 0xC8);
  EXPECT_EQ(CellAt(s, 79, 24).ch, 0xBC);
  EXPECT_EQ(CellAt(s, 79, 12).ch, 0xBA);
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x) EXPECT_NE(CellAt(s, x, y).ch, kShadowChar);
  CloseWindow(s);
  EXPECT_EQ(Snapshot(s), before);
}

TEST(WindowTest, WindowsLargerThanTheScreenAreClippedAndRestored) {
  Screen s;
  FillPattern(s);
  Cells before = Snapshot(s);
  OpenWindow(s, 100, 40, 0x1F, kFrameSingle);  // origin (-10, -8)
  EXPECT_EQ(s.OriginX(), -10);
  // 10 - 10 = 0 and 8 - 8 = 0, so the text starts in the screen's top left corner although the
  // window's own corner lies off screen.
  WriteAt(s, 10, 8, 0x1F, "visible");
  EXPECT_EQ(RowText(s, 0).substr(0, 7), "visible");
  CloseWindow(s);
  EXPECT_EQ(Snapshot(s), before);
}

TEST(WriteTest, WritesAreCutAtTheScreenEdge) {
  const std::string text(100, 'x');
  const struct {
    int wx, wy;  // window origin wanted: 0 = whole screen
    int x, y;
    int written;  // cells changed on the row
  } cases[] = {
      {0, 0, 70, 3, 10}, {0, 0, 80, 3, 0}, {0, 0, 79, 3, 1}, {0, 0, 0, 25, 0},
      {0, 0, 0, 24, 80}, {0, 0, 200, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Screen s;
    WriteAt(s, c.x, c.y, 0x4F, text);
    // Counts over the whole screen and not just the row written, so text that wrapped to the next
    // row would be found. From column 70, 10 of the 100 characters fit.
    int changed = 0;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x) changed += CellAt(s, x, y).ch == 'x';
    EXPECT_EQ(changed, c.written);
  }
  // Inside a window the position is relative, and the cut happens at the
  // screen's right edge in absolute terms.
  Screen s;
  OpenWindow(s, 20, 5, 0x07, kFrameSingle);  // origin (30, 10)
  // Column 30 + 40 = 70 and row 10 + 1 = 11. The write is not cut at the window's right edge, only
  // at the screen's.
  WriteAt(s, 40, 1, 0x4F, text);
  EXPECT_EQ(RowText(s, 11).substr(70), std::string(10, 'x'));
  EXPECT_EQ(CellAt(s, 69, 11).ch, ' ');
  EXPECT_EQ(RowText(s, 12).substr(31, 18), std::string(18, ' '));  // no wrapping
  WriteAt(s, 0, 20, 0x4F, "below");  // row 30: off screen
  WriteAbsolute(s, 78, 24, 0x4F, "abc");
  EXPECT_EQ(RowText(s, 24).substr(78), "ab");
  // The first two characters fall left of the screen and are skipped, so c lands in column 0.
  WriteAbsolute(s, -2, 0, 0x4F, "abc");
  EXPECT_EQ(CellAt(s, 0, 0).ch, 'c');
}

TEST(WriteTest, FillAreaAndCursorAreRelativeToTheCurrentWindow) {
  Screen s;
  FillPattern(s);
  OpenWindow(s, 20, 6, 0x1F, kFrameSingle);  // origin (30, 9)
  FillArea(s, 1, 1, 4, 2, 0x2E);
  for (int y = 10; y <= 11; ++y)
    for (int x = 31; x <= 34; ++x) EXPECT_EQ(CellAt(s, x, y), (Cell{' ', 0x2E}));
  EXPECT_NE(CellAt(s, 35, 10).attr, 0x2E);
  // Stored in absolute terms: 3 + 30 = 33 and 2 + 9 = 11.
  SetCursor(s, 3, 2);
  EXPECT_EQ(s.cursor_x, 33);
  EXPECT_EQ(s.cursor_y, 11);
  int x = 0, y = 0;
  GetCursor(s, x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 2);
  CloseWindow(s);
  GetCursor(s, x, y);
  // Closing the window leaves the cursor where it is; only the origin it is measured from goes
  // back to 0.
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 11);
  HideCursor(s);
  EXPECT_FALSE(s.cursor_on);
  ShowCursor(s);
  EXPECT_TRUE(s.cursor_on);
}

TEST(BusyWindowTest, LayoutOfTextAndBarTrack) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"", "one moment please..."}, {"compressing database", "compressing database..."}};
  for (const auto& c : cases) {
    Screen s;
    ShowBusy(s, c.text);
    ASSERT_EQ(OpenWindowCount(s), 1u);
    // Half the width and half the height are taken off the centre (40, 12): the box is 44 by 7
    // cells, so its last corner is at X + 43, Y + 6.
    const int X = 40 - 22, Y = 12 - 3;
    EXPECT_EQ(CellAt(s, X, Y).ch, 0xDA);
    EXPECT_EQ(CellAt(s, X + 43, Y + 6).ch, 0xD9);
    std::string shown = c.shown;
    // Centres the text around column 21: 20 characters start at column 11, 23 characters at column
    // 10.
    int tx = 21 - static_cast<int>(shown.size() / 2);
    EXPECT_EQ(RowText(s, Y + 2).substr(static_cast<size_t>(X + tx), shown.size()), shown);
    EXPECT_EQ(CellAt(s, X + tx, Y + 2).attr, 0x70);
    EXPECT_EQ(RowText(s, Y + 4).substr(X + 2, 40), std::string(40, '\xB0'));
    // The 40 cells of the track fill columns 2 to 41, with one blank left on either side inside
    // the frame.
    EXPECT_EQ(CellAt(s, X + 1, Y + 4).ch, ' ');
    EXPECT_EQ(CellAt(s, X + 42, Y + 4).ch, ' ');
    CloseWindow(s);
    EXPECT_EQ(RowText(s, Y + 2), std::string(80, ' '));
  }
}

TEST(TextHelperTest, BlanksRepeatsAndNumbers) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(-2), "");
  EXPECT_EQ(RepeatChar(0xC4, 2), "\xC4\xC4");
  // The width is a minimum: 1234 in width 2 is not cut. The sign counts towards the width and
  // comes before the zeros, and 2147483648 needs more than 32 signed bits.
  const struct {
    int64_t value;
    int width;
    const char* right;
    const char* zero;
  } numbers[] = {
      {7, 3, "  7", "007"},   {1234, 2, "1234", "1234"}, {0, 1, "0", "0"},
      {-5, 4, "  -5", "-005"}, {42, 0, "42", "42"},       {2147483648LL, 12, "  2147483648", "002147483648"},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(RightNumber(n.value, n.width), n.right) << n.value;
    EXPECT_EQ(ZeroNumber(n.value, n.width), n.zero) << n.value;
  }
}

// ---- keys ----

Screen WithKeys(std::initializer_list<RawKey> keys) {
  Screen s;
  // The queue is shared with the key source, so it lives on when the Screen is returned.
  s.keys = QueuedKeys(std::make_shared<std::deque<RawKey>>(keys));
  return s;
}

TEST(KeyTest, KeyRecordCodes) {
  const struct {
    RawKey raw;
    uint8_t character, upper;
    // Scan code in the high byte, character in the low one: 'a' with scan 0x1E gives 0x1E61. A
    // first byte of 0 or 0xE0 with a scan code of the cursor block clears the low byte, so both
    // kinds of arrow key compare equal.
    uint16_t code;
  } cases[] = {
      {{'a', 0x1E}, 'a', 'A', 0x1E61},
      {{'Z', 0x2C}, 'Z', 'Z', 0x2C5A},
      {{0x1B, 0x01}, 0x1B, 0x1B, kKeyEsc},
      {{0x0D, 0x1C}, 0x0D, 0x0D, kKeyEnter},
      {{0x08, 0x0E}, 0x08, 0x08, kKeyBackspace},
      {{0x84, 0x00}, 0x84, 0x84, 0x0084},  // ä keeps its byte: keys upper-case only a..z
      {{0x00, 0x48}, 0x00, 0x00, kKeyUp},      // keypad arrow
      {{0xE0, 0x48}, 0xE0, 0xE0, kKeyUp},      // grey arrow: same code
      {{0xE0, 0x53}, 0xE0, 0xE0, kKeyDelete},  // grey Del
      {{0xE0, 0x00}, 0xE0, 0xE0, 0x00E0},      // the byte 0xE0 typed as a character
      {{0x00, 0x3B}, 0x00, 0x00, kKeyF1},
  };
  for (const auto& c : cases) {
    KeyRecord r = MakeKeyRecord(c.raw);
    EXPECT_EQ(r.character, c.character) << std::hex << c.code;
    EXPECT_EQ(r.upper, c.upper) << std::hex << c.code;
    EXPECT_EQ(r.code, c.code) << std::hex << c.code;
    // Sends the same key through the queue to check that reading applies the same conversion.
    Screen s = WithKeys({c.raw});
    EXPECT_EQ(ReadKeyRecord(s).code, c.code);
  }
}

TEST(KeyTest, ReadKeyGivesExtendedKeysInTwoSteps) {
  // ReadKey returns one byte per call, so an extended key needs two: first 0, then the scan code,
  // which the Screen keeps pending in between.
  Screen s = WithKeys({{0xE0, 0x48}, {0x00, 0x50}, {'q', 0x10}, {0xE0, 0x1C}, {0xE0, 0x8D}});
  EXPECT_TRUE(KeyPressed(s));
  EXPECT_EQ(ReadKey(s), 0);     // grey Up
  EXPECT_TRUE(KeyPressed(s));   // its scan code is pending
  EXPECT_EQ(ReadKey(s), 0x48);
  EXPECT_EQ(ReadKey(s), 0);     // keypad Down
  EXPECT_EQ(ReadKey(s), 0x50);
  EXPECT_EQ(ReadKey(s), 'q');
  EXPECT_EQ(ReadKey(s), 0xE0);  // 0xE0 with a scan outside the cursor block: the character
  EXPECT_EQ(ReadKey(s), 0);     // Ctrl+grey Up
  EXPECT_EQ(ReadKey(s), 0x8D);
  // No keyboard left: nothing waits, a blocking read is Esc.
  EXPECT_FALSE(KeyPressed(s));
  EXPECT_EQ(ReadKey(s), 0x1B);
  EXPECT_EQ(ReadKeyRecord(s).code, kKeyEsc);
}

TEST(KeyTest, NoKeyboardMeansNothingWaitsAndEsc) {
  Screen s;  // no key source: standard input is not a terminal
  EXPECT_FALSE(KeyPressed(s));
  EXPECT_EQ(ReadKey(s), 0x1B);
  EXPECT_EQ(ReadKeyRecord(s).code, kKeyEsc);
}

TEST(KeyTest, KeyPressedDoesNotLoseTheKeyItSaw) {
  Screen s = WithKeys({{'x', 0x2D}, {'y', 0x15}});
  EXPECT_TRUE(KeyPressed(s));
  // Asking twice must not take a second key: the one seen first is held for the next read, and y
  // is still there after it.
  EXPECT_TRUE(KeyPressed(s));
  EXPECT_EQ(ReadKeyRecord(s).character, 'x');
  EXPECT_EQ(ReadKey(s), 'y');
  Screen d = WithKeys({{'a', 0x1E}, {0, 0x48}, {'b', 0x30}});
  // Has to drop extended keys whole; a scan code left pending would come out as the next key.
  DiscardKeys(d);
  EXPECT_FALSE(KeyPressed(d));
  EXPECT_EQ(d.pending_scan, 0);
}

TEST(KeyTest, BlockingWaitEndsWhenTheRunIsAborted) {
  Screen s;
  std::atomic<uint8_t> error{0};
  int polls = 0;
  // Marks the source as a live keyboard: a read that returns false then means no key yet, and the
  // wait goes on polling.
  s.keys.interactive = true;
  s.keys.read = [&](RawKey&, int) {
    if (++polls == 3) error.store(255);
    return false;
  };
  s.abort = &error;
  EXPECT_EQ(ReadKeyRecord(s).code, kKeyEsc);
  // The abort flag is set during the third poll and has to be noticed before a fourth.
  EXPECT_EQ(polls, 3);
}

TEST(DelayTest, UsesTheInjectedSleeperOrTheMonotonicClock) {
  Screen s;
  int slept = 0;
  s.sleeper = [&](int ms) { slept += ms; };
  Delay(s, 250);
  Delay(s, 0);
  EXPECT_EQ(slept, 250);
  Screen real;
  int64_t t0 = NowMillis(real);
  Delay(real, 20);
  // Only a lower bound, since a sleep may last longer than asked.
  EXPECT_GE(NowMillis(real) - t0, 20);
}

}  // namespace
}  // namespace qs
