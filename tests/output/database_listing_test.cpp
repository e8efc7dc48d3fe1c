// The database list on the screen: the whole-screen window, its 21 lines and
// the keys that move them.
#include "output/database_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "output/file_creation.h"

namespace qs {
namespace {

const RawKey kDown{0xE0, 0x50}, kUp{0xE0, 0x48}, kHome{0xE0, 0x47}, kEnd{0xE0, 0x4F}, kEsc{0x1B, 0x01};

std::string LineOf(int32_t n) { return "entry " + std::to_string(n); }

// Runs the list over `last` records with `keys`; returns the first shown
// record before each key wait (and the screen of the first wait).
std::vector<int> RunList(int32_t last, std::vector<RawKey> keys, std::vector<std::string>* first_screen = nullptr) {
  Screen s;
  std::vector<int> tops;
  auto queue = std::make_shared<std::deque<RawKey>>(keys.begin(), keys.end());
  s.keys.read = [&](RawKey& k, int) {
    const std::string row = RowText(s, 2);
    tops.push_back(row.substr(1, 6) == "entry " ? std::stoi(row.substr(7)) : 0);
    if (first_screen && first_screen->empty())
      for (int y = 0; y < 25; ++y) first_screen->push_back(RowText(s, y));
    if (queue->empty()) return false;
    k = queue->front();
    queue->pop_front();
    return true;
  };
  ShowListScreen(s, last, LineOf);
  EXPECT_EQ(OpenWindowCount(s), 0u);
  return tops;
}

TEST(ListScreenTest, WindowTextsAndTheLinesOfASmallDatabase) {
  std::vector<std::string> screen;
  RunList(5, {kEsc}, &screen);
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(screen[0].substr(19, 38), " QorvSift/2 1.24e - Database Contents ");
  EXPECT_EQ(screen[1].substr(0, 48), "\xB3" + std::string(kListColumnHeader) + " ");
  for (int r = 0; r < 21; ++r) {
    SCOPED_TRACE(r);
    std::string expected = r < 5 ? LineOf(r + 1) : std::string();
    expected.resize(78, ' ');
    EXPECT_EQ(screen[static_cast<size_t>(r + 2)], "\xB3" + expected + "\xB3");
  }
  EXPECT_EQ(screen[23].substr(20, 39), "control with cursor keys, (ESC) to quit");

  Screen s;
  s.keys.read = [&](RawKey& k, int) {
    EXPECT_EQ(CellAt(s, 1, 2).attr, 0x74);
    EXPECT_EQ(CellAt(s, 78, 22).attr, 0x74);
    EXPECT_EQ(CellAt(s, 1, 1).attr, 0x70);
    k = kEsc;
    return true;
  };
  ShowListScreen(s, 3, LineOf);
}

TEST(ListScreenTest, KeysMoveTheTopLineWithinTheRecords) {
  // Cursor down stops at the last record; End on 5 records goes to 1.
  EXPECT_EQ(RunList(5, {kDown, kDown, kDown, kDown, kDown, kDown, kEnd, kEsc}),
            (std::vector<int>{1, 2, 3, 4, 5, 5, 5, 1}));
  // Unknown keys are ignored; up stops at 1; End shows the last 21; Home goes back.
  EXPECT_EQ(RunList(100, {RawKeyOfChar('q'), kUp, kEnd, kDown, kUp, kHome, kEsc}),
            (std::vector<int>{1, 1, 1, 80, 81, 80, 1}));
}

TEST(ListScreenTest, TopAfterKeyTable) {
  const struct {
    int32_t top, last;
    uint16_t key;
    int32_t result;
  } cases[] = {
      {1, 1, kKeyDown, 1}, {1, 2, kKeyDown, 2}, {7, 7, kKeyDown, 7}, {1, 9, kKeyUp, 1}, {4, 9, kKeyUp, 3},
      {30, 40, kKeyHome, 1}, {1, 21, kKeyEnd, 1}, {1, 22, kKeyEnd, 2}, {1, 5, kKeyEnd, 1}, {3, 9, kKeyEsc, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ListTopAfterKey(c.top, c.last, c.key), c.result) << c.top << " " << c.last;
}

TEST(ListScreenTest, AnErrorEndsTheListAndNeverLoops) {
  Screen s;
  std::atomic<uint8_t> error{0};
  s.abort = &error;
  int reads = 0;
  s.keys.read = [&](RawKey& k, int) {
    k = kDown;
    return true;
  };
  ShowListScreen(s, 50, [&](int32_t n) {
    if (++reads == 30) error = 100;  // a read error half way
    return LineOf(n);
  });
  EXPECT_LT(reads, 60);
  EXPECT_EQ(OpenWindowCount(s), 0u);
}

TEST(ListLineTest, ScreenFormKeepsControlBytesAsSingleCells) {
  PartRecord r;
  r.file_name = "A.ZIP";
  r.subject = "x\x1B[2Jy";
  r.area = "AR\x07";
  r.date = RecordDate{};
  EXPECT_NE(FormatListLine(r).find("x[2Jy/AR"), std::string::npos);
  EXPECT_NE(FormatListLine(r, true).find("x\x1B[2Jy/AR\x07"), std::string::npos);
}

}  // namespace
}  // namespace qs
