/*
 * Draws the progress box and the bars of long-running work from plain counters. ShowProgressScreen
 * writes the fixed texts once, and UpdateProgressScreen then overwrites the figures at matching
 * columns, so the two must change together. ProgressRefreshDue lets a busy caller skip redraws,
 * and BarCells turns byte counts into bar lengths.
 */
#include "console/progress_screen.h"

#include <algorithm>

#include "console/screen_update.h"

namespace qs {

namespace {

constexpr int kBoxWidth = 54, kBoxHeight = 15;
constexpr int kTotalBarX = 11, kTotalBarY = 10, kTotalBarLength = 40;

// The blank padding covers a longer earlier figure; a value wider than width is not cut and runs
// on to the right.
void Number(Screen& s, int x, int y, int64_t value, int width) {
  WriteAt(s, x, y, kWindowColour, RightNumber(value, width));
}

}  // namespace

// Adding total before dividing by total * 2 rounds to the nearest cell: 2 of 3 over 40 cells gives
// (160 + 3) / 6 = 27.
int BarCells(int64_t total, int64_t done, int length) {
  if (total <= 0 || length <= 0) return 0;
  done = std::clamp<int64_t>(done, 0, total);
  // Rounded; done * length stays far inside 64 bits for any file size.
  return static_cast<int>((done * length * 2 + total) / (total * 2));
}

void ShowProgressScreen(Screen& s, ProgressScreen& progress, int64_t now_tenths) {
  OneScreenUpdate update(s);
  OpenWindow(s, kBoxWidth, kBoxHeight, kWindowColour, kFrameSingle);
  const std::string bar(1, static_cast<char>(kBarEmpty));
  const std::string v(1, '\xB3');
  WriteAt(s, 18, 0, kWindowColour, " QorvSift/2 1.24e ");
  WriteAt(s, 3, 2, kWindowColour, "  current file:                all files:   ");
  WriteAt(s, 3, 3, kWindowColour, "                                   0 of     ");
  WriteAt(s, 3, 5, kWindowColour, "processed:             kb    " + v + "               kb");
  WriteAt(s, 3, 6, kWindowColour, "all:                   kb    " + v + "               kb");
  WriteAt(s, 3, 7, kWindowColour, "messages:                    " + v + "              ");
  WriteAt(s, 3, 8, kWindowColour, "decoded:               kb    " + v + "               kb");
  WriteAt(s, 3, 10, kWindowColour, "total:  " + RepeatChar(kBarEmpty, kTotalBarLength));
  WriteAt(s, 3, 12, kWindowColour, "needed time:        .0s (    0 kb/s)");
  progress.open = true;
  progress.last_rate_update = now_tenths;
  // -1 makes the first ProgressRefreshDue call say yes.
  progress.last_draw_ms = -1;
}

void UpdateProgressScreen(Screen& s, ProgressScreen& progress, ProgressFigures& f,
                          int64_t elapsed_tenths, int64_t now_tenths) {
  if (!progress.open) return;
  OneScreenUpdate update(s);
  // The label is padded to its full width so that a shorter one covers the last.
  WriteLabelAt(s, 7, 3, kWindowColour, f.file_label, kProgressLabelWidth);
  Number(s, 36, 3, f.file_number, 3);
  Number(s, 44, 3, f.input_files, 3);
  Number(s, 18, 5, f.file_bytes_read / 1024, 7);
  Number(s, 40, 5, f.input_bytes_read / 1024, 7);
  Number(s, 18, 6, f.current_file_size / 1024, 7);
  Number(s, 40, 6, f.input_bytes_listed / 1024, 7);
  Number(s, 18, 7, f.file_messages, 7);
  Number(s, 40, 7, f.messages_read, 7);
  Number(s, 18, 8, f.file_data_bytes / 1024, 7);
  Number(s, 40, 8, f.data_bytes / 1024, 7);
  // With nothing listed there is no total to measure against, and the bar stays as drawn.
  if (f.input_bytes_listed != 0) {
    if (f.input_bytes_read > f.input_bytes_listed) f.input_bytes_listed = f.input_bytes_read;
    const int cells = BarCells(f.input_bytes_listed, f.input_bytes_read, kTotalBarLength);
    if (cells > 0) WriteAt(s, kTotalBarX, kTotalBarY, kBarColour, RepeatChar(kBarFilled, cells));
  }
  const int64_t e = std::max<int64_t>(elapsed_tenths, 0);
  // 125 tenths appear as 12 and 5 around the point that the fixed text holds at column 23.
  Number(s, 19, 12, e / 10, 4);
  Number(s, 24, 12, e % 10, 1);
  if (now_tenths >= progress.last_rate_update + 3 && e > 0) {
    // e counts tenths, so the quotient is in tens of kb/s and the 0 completes it: 5120000 bytes in
    // 20 tenths give 250, shown as 2500.
    WriteAt(s, 28, 12, kWindowColour, RightNumber(f.input_bytes_read / (e * 1024), 4) + "0");
    progress.last_rate_update = now_tenths;
  }
}

bool ProgressRefreshDue(ProgressScreen& progress, int64_t now_ms, int64_t interval_ms) {
  if (progress.last_draw_ms >= 0 && now_ms - progress.last_draw_ms < interval_ms) return false;
  progress.last_draw_ms = now_ms;
  return true;
}

void CloseProgressScreen(Screen& s, ProgressScreen& progress) {
  if (!progress.open) return;
  progress.open = false;
  // CloseWindow takes the topmost window, so windows opened over the box must be closed first.
  CloseWindow(s);
}

void UpdateBusyBar(Screen& s, int64_t total, int64_t done) {
  const int cells = BarCells(total, done, kBusyBarLength);
  if (cells <= 0) return;
  // Drawn only when it grows: the last cell of the new length already filled
  // means nothing changed (a busy loop calls this for every record).
  const int ax = s.OriginX() + kBusyBarX + cells - 1, ay = s.OriginY() + kBusyBarY;
  // CellAt does not check its indexes, so a bar end off the screen goes straight to WriteAt, which
  // clips it.
  if (ax >= 0 && ax < kScreenColumns && ay >= 0 && ay < kScreenRows) {
    const Cell& last = CellAt(s, ax, ay);
    if (last.ch == kBarFilled && last.attr == kBarColour) return;
  }
  WriteAt(s, kBusyBarX, kBusyBarY, kBarColour, RepeatChar(kBarFilled, cells));
}

}  // namespace qs
