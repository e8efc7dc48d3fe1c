// The progress screens of the long stages: the decoding progress box with its
// figures, and the bar of the busy window that ShowBusy opens. They draw on
// the cell model from plain values, so any stage (or the installer) can use
// them with whatever counters it keeps.
#pragma once
#include <cstdint>
#include <string>

#include "console/screen.h"

namespace qs {

inline constexpr uint8_t kWindowColour = 0x70;  // black on light grey
inline constexpr uint8_t kBarColour = 0x7E;     // yellow on light grey
inline constexpr uint8_t kBarEmpty = 0xB0;      // ░
inline constexpr uint8_t kBarFilled = 0xB2;     // ▓

// The figures the decoding progress box shows. The per-file values belong to
// the input file being read; the others are the run counters.
struct ProgressFigures {
  std::string file_label;  // file-system bytes: name and kind, at most 24 characters
  int64_t file_number = 0;
  int64_t input_files = 0;
  int64_t file_bytes_read = 0;
  int64_t input_bytes_read = 0;
  int64_t current_file_size = 0;
  int64_t input_bytes_listed = 0;  // raised to input_bytes_read when below it
  int64_t file_messages = 0;
  int64_t messages_read = 0;
  int64_t file_data_bytes = 0;
  int64_t data_bytes = 0;
};

struct ProgressScreen {
  bool open = false;
  int64_t last_rate_update = 0;  // tenths of a second, when the kb/s figure was last written
  int64_t last_draw_ms = -1;     // monotonic milliseconds of the last refresh (rate limit)
};

inline constexpr int kProgressLabelWidth = 24;

// Opens the decoding progress box (54 x 15) with its fixed texts; `now_tenths`
// starts the rate measurement.
void ShowProgressScreen(Screen& screen, ProgressScreen& progress, int64_t now_tenths);
// Writes every figure of the box. `elapsed_tenths` is the run's elapsed time,
// `now_tenths` the clock for the kb/s rule (refreshed at most every 0.3 s).
// Raises figures.input_bytes_listed to input_bytes_read when it is below it.
void UpdateProgressScreen(Screen& screen, ProgressScreen& progress, ProgressFigures& figures,
                          int64_t elapsed_tenths, int64_t now_tenths);
// True when a refresh is due: at most one every `interval_ms` of monotonic
// time (the first one always). Marks the refresh as done when it says true.
bool ProgressRefreshDue(ProgressScreen& progress, int64_t now_ms, int64_t interval_ms = 100);
void CloseProgressScreen(Screen& screen, ProgressScreen& progress);

// The filled part of a bar of `length` cells: done of total, rounded; done is
// limited to 0..total. 0 when total is 0 or less.
int BarCells(int64_t total, int64_t done, int length);
// The bar of the busy window (40 cells at column 2, row 4 of the current
// window): nothing when total is 0; the bar only ever grows.
void UpdateBusyBar(Screen& screen, int64_t total, int64_t done);

}  // namespace qs
