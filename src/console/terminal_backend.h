// Draws the cell model on the terminal (ncursesw). Full-screen only while a
// window is open: the first window switches to the terminal's alternate
// screen, closing the last one switches back to the normal screen with the
// lines printed before. Lines printed while a window covers the screen are
// held and written when the normal screen is back.
//
// The terminal is restored on every way out: when the last window closes, at
// process exit, and on a fatal signal (before the signal's previous handler
// runs).
#pragma once
#include <memory>
#include <vector>

#include "console/screen.h"

namespace qs {

struct ConsoleOutput;

class TerminalBackend {
 public:
  // A backend for standard output when it is a terminal that ncurses knows;
  // null otherwise (windows then stay in memory).
  static std::shared_ptr<TerminalBackend> ForStandardOutput(ConsoleOutput& out);
  ~TerminalBackend();
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Brings the terminal in line with the screen: draws the changed cells when
  // a window is open, leaves full-screen mode when none is. An update that
  // follows the last one within kMinUpdateMillis is held back (the cells keep
  // it) until the next update after that time or Settle.
  void Sync(const Screen& screen);
  // Draws a held-back update now: before the program waits for a key or
  // sleeps, so the terminal always shows what the screen holds.
  void Settle(const Screen& screen);
  static constexpr int64_t kMinUpdateMillis = 40;
  // The terminal changed its size: draw everything again.
  void Resize(const Screen& screen);
  // Back to the normal screen; held lines are printed.
  void Leave();
  bool full_screen() const { return full_screen_; }

 private:
  explicit TerminalBackend(ConsoleOutput& out);
  bool Enter();
  void DrawCells(const Screen& screen, bool everything);
  void Update(const Screen& screen);
  short PairFor(uint8_t attr, unsigned& extra);

  ConsoleOutput& out_;
  bool started_ = false;      // ncurses set up (newterm done)
  bool unusable_ = false;     // newterm failed once; not tried again
  bool full_screen_ = false;  // ncurses owns the terminal now
  bool have_drawn_ = false;
  bool held_ = false;           // an update was held back
  int64_t drawn_at_ms_ = 0;     // monotonic time of the last update
  Cell drawn_[kScreenRows][kScreenColumns];
  std::vector<bool> pair_ready_;
};

}  // namespace qs
