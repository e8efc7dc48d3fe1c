// The " File Creation " window: one line per created file (12 visible, the
// oldest scrolled away), a progress bar, and the closing key wait. Also the
// small notice shown while the disk cache is written back.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace qs {

inline constexpr int kCreationRows = 12;
inline constexpr int kCreationLineWidth = 70;

struct CreationWindow {
  bool open = false;
  std::array<std::string, kCreationRows + 1> lines;  // lines[1..12]; [0] unused
  int line = 0;                                      // the line in use, 0..12
};

// Opens the window (74 x 16) with its title, separator and empty bar.
void OpenCreationWindow(Screen& screen, CreationWindow& window);
// Moves to the next line; when all 12 are used the lines scroll up by one.
void NextCreationLine(Screen& screen, CreationWindow& window);
// Writes name and status into the current line: the status ends at column 71,
// the name (code page 437 bytes) is cut to leave room for it.
void ShowCreationLine(Screen& screen, CreationWindow& window, std::string_view name,
                      std::string_view status);
// The text of a creation line for name and status (70 characters).
std::string CreationLineText(std::string_view name, std::string_view status);
// The bar (50 cells): nothing when total is 0.
void UpdateCreationBar(Screen& screen, CreationWindow& window, int64_t total, int64_t done);
// "Press any key to continue." in place of the bar, then one key. Returns at
// once when there is no keyboard.
void WaitCreationKey(Screen& screen, CreationWindow& window);
void CloseCreationWindow(Screen& screen, CreationWindow& window);

// The "flushing disk cache..." notice (26 x 3, white on blue, double frame).
// The caller closes it with CloseWindow.
void ShowFlushNotice(Screen& screen);

}  // namespace qs
