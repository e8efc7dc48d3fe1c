/*
 * Draws a framed window that lists files as they are made, with a progress bar under the list.
 * CreationWindow pairs the texts of the rows with the row in use: NextCreationLine must claim a
 * row before ShowCreationLine can fill it, and the kept texts are what scrolling redraws.
 * UpdateCreationBar compares its result with the cells on screen instead of storing the last
 * length. Positions count from the current origin, so no other window may lie on top while these
 * functions write.
 */
#include "console/creation_window.h"

#include <algorithm>

#include "console/progress_screen.h"
#include "console/screen_update.h"

namespace qs {

namespace {
constexpr int kBarX = 18, kBarY = 14, kBarLength = 50;
}  // namespace

void OpenCreationWindow(Screen& s, CreationWindow& w) {
  OneScreenUpdate update(s);
  OpenWindow(s, 74, 16, kWindowColour, kFrameSingle);
  WriteAt(s, 28, 0, kWindowColour, " File Creation ");
  WriteAt(s, 0, 13, kWindowColour, "\xC3" + RepeatChar(0xC4, 72) + "\xB4");
  WriteAt(s, 5, 14, kWindowColour, "Progress:    " + RepeatChar(kBarEmpty, kBarLength));
  w.lines.fill(std::string());
  w.line = 0;
  w.open = true;
}

void NextCreationLine(Screen& s, CreationWindow& w) {
  if (!w.open) return;
  // The first 12 calls just move down a row; from the 13th on, the row stays at 12 and the texts
  // shift up.
  if (w.line < kCreationRows) {
    ++w.line;
    return;
  }
  OneScreenUpdate update(s);
  // Ascending order matters: row l takes row l + 1 before that one is overwritten in turn.
  for (int l = 1; l < kCreationRows; ++l) {
    w.lines[static_cast<size_t>(l)] = w.lines[static_cast<size_t>(l + 1)];
    WriteAt(s, 2, l, kWindowColour, w.lines[static_cast<size_t>(l)]);
  }
  w.lines[kCreationRows].clear();
  WriteAt(s, 2, kCreationRows, kWindowColour, Blanks(kCreationLineWidth));
}

std::string CreationLineText(std::string_view name, std::string_view status) {
  status = status.substr(0, std::min<size_t>(status.size(), 67));
  // At least three blanks part name and status: with a 10-byte status the name is cut to 57 bytes
  // and padded to 60, which gives 70 in all.
  const size_t room = kCreationLineWidth - status.size();
  std::string line(name.substr(0, std::min(name.size(), 67 - status.size())));
  line.resize(room, ' ');
  line += status;
  return line;
}

void ShowCreationLine(Screen& s, CreationWindow& w, std::string_view name, std::string_view status) {
  if (!w.open || w.line == 0) return;
  std::string& line = w.lines[static_cast<size_t>(w.line)];
  line = CreationLineText(name, status);
  WriteAt(s, 2, w.line, kWindowColour, line);
}

void UpdateCreationBar(Screen& s, CreationWindow& w, int64_t total, int64_t done) {
  if (!w.open) return;
  const int cells = BarCells(total, done, kBarLength);
  if (total <= 0) return;
  // Drawn only when the bar changes (the stage calls this for every record).
  const int ax = s.OriginX() + kBarX + cells - 1, ay = s.OriginY() + kBarY;
  if (cells > 0 && ax < kScreenColumns && ay < kScreenRows && ax >= 0 && ay >= 0) {
    const Cell& last = CellAt(s, ax, ay);
    const bool next_empty = cells == kBarLength || ax + 1 >= kScreenColumns || CellAt(s, ax + 1, ay).ch != kBarFilled;
    if (last.ch == kBarFilled && last.attr == kBarColour && next_empty) return;
  }
  WriteAt(s, kBarX, kBarY, kBarColour, RepeatChar(kBarFilled, cells));
}

void WaitCreationKey(Screen& s, CreationWindow& w) {
  if (!w.open) return;
  // 63 blanks from column 5 reach column 67, the last cell of the bar.
  WriteAt(s, 5, 14, kWindowColour, Blanks(63));
  WriteAt(s, 24, 14, kWindowColour, "Press any key to continue.");
  ReadKeyRecord(s);
}

void CloseCreationWindow(Screen& s, CreationWindow& w) {
  if (!w.open) return;
  CloseWindow(s);
  w.open = false;
  w.lines.fill(std::string());
  w.line = 0;
}

void ShowFlushNotice(Screen& s) {
  {
    OneScreenUpdate update(s);
    OpenWindow(s, 26, 3, 0x1F, kFrameDouble);
    WriteAt(s, 2, 1, 0x1F, "flushing disk cache...");
  }
  // On the terminal before the long wait for the disks begins.
  SettleScreen(s);
}

}  // namespace qs
