// The progress box, the busy bar, the " File Creation " window and the flush
// notice, checked cell by cell against their layout.
#include "console/progress_screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "console/creation_window.h"

namespace qs {
namespace {

// The text of `n` cells from window column x, row y of the current window.
std::string Text(const Screen& s, int x, int y, int n) {
  return RowText(s, s.OriginY() + y).substr(static_cast<size_t>(s.OriginX() + x), static_cast<size_t>(n));
}
uint8_t Attr(const Screen& s, int x, int y) { return CellAt(s, s.OriginX() + x, s.OriginY() + y).attr; }
std::string Bar(uint8_t ch, int n) { return std::string(static_cast<size_t>(n), static_cast<char>(ch)); }

// A screen with the progress box's state and the figures shown in it.
class ProgressBoxTest : public testing::Test {
 protected:
  Screen s;
  ProgressScreen p;
  ProgressFigures f;
};

TEST_F(ProgressBoxTest, FixedTextsSitWhereTheLayoutPutsThem) {
  ShowProgressScreen(s, p, 1234);
  EXPECT_EQ(s.OriginX(), 13);  // 40 - 54/2
  EXPECT_EQ(s.OriginY(), 5);   // 12 - 15/2
  EXPECT_EQ(p.last_rate_update, 1234);
  const struct {
    int x, y;
    std::string text;
  } rows[] = {
      {18, 0, " QorvSift/2 1.24e "},
      {3, 2, "  current file:                all files:   "},
      {3, 3, "                                   0 of     "},
      {3, 5, "processed:             kb    \xB3               kb"},
      {3, 6, "all:                   kb    \xB3               kb"},
      {3, 7, "messages:                    \xB3              "},
      {3, 8, "decoded:               kb    \xB3               kb"},
      {3, 10, "total:  " + Bar(0xB0, 40)},
      {3, 12, "needed time:        .0s (    0 kb/s)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.y);
    EXPECT_EQ(Text(s, r.x, r.y, static_cast<int>(r.text.size())), r.text);
    for (int k = 0; k < static_cast<int>(r.text.size()); ++k) EXPECT_EQ(Attr(s, r.x + k, r.y), 0x70);
  }
  EXPECT_EQ(Text(s, 0, 0, 1), "\xDA");  // the frame of a single-line window
  EXPECT_EQ(Text(s, 53, 14, 1), "\xD9");
}

TEST_F(ProgressBoxTest, FiguresGoIntoTheirColumnsRightAligned) {
  ShowProgressScreen(s, p, 0);
  f.file_label = "MAIL.PKT     Fido packet";
  f.file_number = 2;
  f.input_files = 17;
  f.file_bytes_read = 5 * 1024 + 1023;  // kb rounds toward zero
  f.input_bytes_read = 300 * 1024;
  f.current_file_size = 12 * 1024;
  f.input_bytes_listed = 1200 * 1024;
  f.file_messages = 33;
  f.messages_read = 4567;
  f.file_data_bytes = 2048;
  f.data_bytes = 1234567 * 1024LL;
  UpdateProgressScreen(s, p, f, 127, 0);
  EXPECT_EQ(Text(s, 7, 3, 24), "MAIL.PKT     Fido packet");
  EXPECT_EQ(Text(s, 3, 3, 44), "    MAIL.PKT     Fido packet       2 of   17");
  EXPECT_EQ(Text(s, 3, 5, 47), "processed:           5 kb    \xB3           300 kb");
  EXPECT_EQ(Text(s, 3, 6, 47), "all:                12 kb    \xB3          1200 kb");
  EXPECT_EQ(Text(s, 3, 7, 44), "messages:           33       \xB3          4567");
  EXPECT_EQ(Text(s, 3, 8, 47), "decoded:             2 kb    \xB3       1234567 kb");
  // 300 of 1200 kb: a quarter of the 40 cells, yellow.
  EXPECT_EQ(Text(s, 11, 10, 40), Bar(0xB2, 10) + Bar(0xB0, 30));
  EXPECT_EQ(Attr(s, 11, 10), 0x7E);
  EXPECT_EQ(Attr(s, 21, 10), 0x70);
  // 12.7 s; no kb/s yet: the clock has not moved 0.3 s since the box opened.
  EXPECT_EQ(Text(s, 3, 12, 36), "needed time:      12.7s (    0 kb/s)");
}

TEST_F(ProgressBoxTest, RateIsWrittenAtMostEveryThreeTenthsAndNeverForZeroTime) {
  ShowProgressScreen(s, p, 100);
  f.input_bytes_read = 50 * 1024 * 10;  // 500 kb
  UpdateProgressScreen(s, p, f, 0, 200);  // elapsed 0: nothing
  EXPECT_EQ(Text(s, 28, 12, 5), "    0");
  EXPECT_EQ(p.last_rate_update, 100);
  UpdateProgressScreen(s, p, f, 10, 102);  // only 0.2 s since the last one
  EXPECT_EQ(Text(s, 28, 12, 5), "    0");
  UpdateProgressScreen(s, p, f, 10, 103);  // 500 kb in 1.0 s: 50 kb per tenth, shown as 500
  EXPECT_EQ(Text(s, 3, 12, 36), "needed time:       1.0s (  500 kb/s)");
  EXPECT_EQ(p.last_rate_update, 103);
  f.input_bytes_read *= 4;
  UpdateProgressScreen(s, p, f, 10, 105);
  EXPECT_EQ(Text(s, 28, 12, 5), "  500");
}

TEST_F(ProgressBoxTest, ReadingMoreThanListedRaisesTheListedCountSoTheBarStaysInside) {
  ShowProgressScreen(s, p, 0);
  f.input_bytes_listed = 1000;
  f.input_bytes_read = 5000;
  UpdateProgressScreen(s, p, f, 0, 0);
  EXPECT_EQ(f.input_bytes_listed, 5000);
  EXPECT_EQ(Text(s, 11, 10, 43), Bar(0xB2, 40) + "  \xB3");  // nothing beyond the 40 cells
  // Nothing listed: no bar at all.
  ProgressScreen q;
  Screen t;
  ShowProgressScreen(t, q, 0);
  ProgressFigures g;
  g.input_bytes_read = 99;
  UpdateProgressScreen(t, q, g, 0, 0);
  EXPECT_EQ(Text(t, 11, 10, 40), Bar(0xB0, 40));
}

TEST_F(ProgressBoxTest, LabelsAreUtf8CutBetweenCharactersAndHostileBytesStayGlyphs) {
  ShowProgressScreen(s, p, 0);
  // 23 characters of which the umlauts are two bytes each, then a CJK one that
  // falls on the 24th cell and a character that must not come at all.
  f.file_label = "GR\xC3\x9C\xC3\x9F" "E.PKT         Fido \xE6\x97\xA5Z";
  UpdateProgressScreen(s, p, f, 0, 0);
  std::string shown = Text(s, 7, 3, 25);
  EXPECT_EQ(shown, "GR\x9A\xE1" "E.PKT         Fido ? ");  // Ü and ß in code page 437
  EXPECT_EQ(CellAt(s, s.OriginX() + 7 + 23, s.OriginY() + 3).glyph, U'\u65E5');
  // Escape sequences and control bytes take one cell each and never leave the field.
  f.file_label = "\x1B[2J\x07\x0D\x0A\x9B" "31m\xFF";
  UpdateProgressScreen(s, p, f, 0, 0);
  shown = Text(s, 7, 3, 24);
  EXPECT_EQ(shown.substr(0, 11), "\x1B[2J\x07\x0D\x0A\x9B" "31m");
  EXPECT_EQ(shown.substr(11), std::string(1, '\xFF') + std::string(12, ' '));
  for (int k = 0; k < 24; ++k) EXPECT_EQ(CellAt(s, s.OriginX() + 7 + k, s.OriginY() + 3).glyph, 0u);
  EXPECT_EQ(Text(s, 31, 3, 5), "     ");  // the columns behind the label stay as they were
}

TEST_F(ProgressBoxTest, RefreshIsBoundedToOnePerInterval) {
  EXPECT_TRUE(ProgressRefreshDue(p, 5000));
  EXPECT_FALSE(ProgressRefreshDue(p, 5001));
  EXPECT_FALSE(ProgressRefreshDue(p, 5099));
  EXPECT_TRUE(ProgressRefreshDue(p, 5100));
  EXPECT_FALSE(ProgressRefreshDue(p, 5150));
}

TEST(BusyBarTest, BarFollowsDoneOfTotalAndOnlyGrows) {
  const struct {
    int64_t total, done;
    int cells;
  } cases[] = {
      {0, 5, 0}, {-3, 1, 0}, {100, 0, 0}, {100, 1, 0}, {80, 1, 1}, {100, 50, 20},
      {3, 1, 13}, {3, 2, 27}, {100, 100, 40}, {100, 250, 40}, {100, -5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.done));
    Screen s;
    ShowBusy(s, "checking database");
    UpdateBusyBar(s, c.total, c.done);
    EXPECT_EQ(Text(s, 2, 4, 40), Bar(0xB2, c.cells) + Bar(0xB0, 40 - c.cells));
    for (int k = 0; k < 40; ++k) EXPECT_EQ(Attr(s, 2 + k, 4), k < c.cells ? 0x7E : 0x70);
  }
  Screen s;
  ShowBusy(s, "");
  EXPECT_EQ(Text(s, 21 - 10, 2, 20), "one moment please...");
  UpdateBusyBar(s, 10, 5);
  UpdateBusyBar(s, 10, 2);  // smaller: the bar keeps what it had
  EXPECT_EQ(Text(s, 2, 4, 40), Bar(0xB2, 20) + Bar(0xB0, 20));
  CloseWindow(s);
  EXPECT_EQ(OpenWindowCount(s), 0u);
  EXPECT_EQ(RowText(s, 12), std::string(80, ' '));
}

TEST(CreationWindowTest, FrameTitleSeparatorAndBar) {
  Screen s;
  CreationWindow w;
  OpenCreationWindow(s, w);
  EXPECT_EQ(s.OriginX(), 3);
  EXPECT_EQ(s.OriginY(), 4);
  EXPECT_EQ(Text(s, 28, 0, 15), " File Creation ");
  EXPECT_EQ(Text(s, 0, 13, 74), "\xC3" + Bar(0xC4, 72) + "\xB4");
  EXPECT_EQ(Text(s, 5, 14, 63), "Progress:    " + Bar(0xB0, 50));
  UpdateCreationBar(s, w, 0, 0);
  EXPECT_EQ(Text(s, 18, 14, 50), Bar(0xB0, 50));
  UpdateCreationBar(s, w, 4, 1);
  EXPECT_EQ(Text(s, 18, 14, 50), Bar(0xB2, 13) + Bar(0xB0, 37));
  EXPECT_EQ(Attr(s, 18, 14), 0x7E);
  UpdateCreationBar(s, w, 4, 9);
  EXPECT_EQ(Text(s, 18, 14, 51), Bar(0xB2, 50) + " ");
}

TEST(CreationWindowTest, NameIsCutSoTheStatusEndsAtColumn71) {
  const std::string name(80, 'N');
  const struct {
    std::string status;
    size_t name_kept;
  } cases[] = {
      {"", 67}, {"done", 63}, {std::string(20, 's'), 47}, {std::string(67, 's'), 0}, {std::string(90, 's'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.size());
    const std::string text = CreationLineText(name, c.status);
    ASSERT_EQ(text.size(), 70u);
    EXPECT_EQ(text.find_first_not_of('N'), c.name_kept);
    EXPECT_EQ(text.substr(70 - std::min<size_t>(c.status.size(), 67)), c.status.substr(0, 67));
  }
  EXPECT_EQ(CreationLineText("A.ZIP", "ok"), "A.ZIP" + std::string(63, ' ') + "ok");
}

TEST(CreationWindowTest, ThirteenFilesScrollTheFirstAway) {
  Screen s;
  CreationWindow w;
  OpenCreationWindow(s, w);
  ShowCreationLine(s, w, "IGNORED", "");  // no line opened yet: the frame stays
  EXPECT_EQ(Text(s, 28, 0, 15), " File Creation ");
  for (int i = 1; i <= 13; ++i) {
    NextCreationLine(s, w);
    ShowCreationLine(s, w, "FILE" + std::to_string(i) + ".ZIP", "\x01ok");
  }
  EXPECT_EQ(w.line, 12);
  for (int row = 1; row <= 12; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Text(s, 2, row, 70), CreationLineText("FILE" + std::to_string(row + 1) + ".ZIP", "\x01ok"));
    EXPECT_EQ(Text(s, 1, row, 1), " ");
    EXPECT_EQ(Text(s, 72, row, 2), " \xB3");
  }
  // A fourteenth line opened but not written yet is blank.
  NextCreationLine(s, w);
  EXPECT_EQ(Text(s, 2, 12, 70), std::string(70, ' '));
  EXPECT_EQ(Text(s, 2, 11, 70), CreationLineText("FILE13.ZIP", "\x01ok"));
}

TEST(CreationWindowTest, KeyWaitReplacesTheBarAndEndsAtOnceWithoutKeyboard) {
  Screen s;
  CreationWindow w;
  OpenCreationWindow(s, w);
  WaitCreationKey(s, w);  // no key source: returns at once
  EXPECT_EQ(Text(s, 5, 14, 63), std::string(19, ' ') + "Press any key to continue." + std::string(18, ' '));
  auto keys = std::make_shared<std::deque<RawKey>>(std::deque<RawKey>{RawKeyOfChar('x'), RawKeyOfChar('y')});
  s.keys = QueuedKeys(keys);
  WaitCreationKey(s, w);
  EXPECT_EQ(keys->size(), 1u);  // exactly one key taken
  CloseCreationWindow(s, w);
  EXPECT_EQ(OpenWindowCount(s), 0u);
  EXPECT_FALSE(w.open);
}

TEST(FlushNoticeTest, SmallBlueDoubleFrameWindow) {
  Screen s;
  ShowFlushNotice(s);
  EXPECT_EQ(s.OriginX(), 27);
  EXPECT_EQ(s.OriginY(), 11);
  EXPECT_EQ(Text(s, 0, 0, 26), "\xC9" + Bar(0xCD, 24) + "\xBB");
  EXPECT_EQ(Text(s, 0, 1, 26), "\xBA flushing disk cache... \xBA");
  EXPECT_EQ(Attr(s, 2, 1), 0x1F);
  CloseWindow(s);
  EXPECT_EQ(RowText(s, 12), std::string(80, ' '));
}

}  // namespace
}  // namespace qs
