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
  // a window is open, leaves full-screen mode when none is.
  void Sync(const Screen& screen);
  // The terminal changed its size: draw everything again.
  void Resize(const Screen& screen);
  // Back to the normal screen; held lines are printed.
  void Leave();
  bool full_screen() const { return full_screen_; }

 private:
  explicit TerminalBackend(ConsoleOutput& out);
  bool Enter();
  void DrawCells(const Screen& screen, bool everything);
  short PairFor(uint8_t attr, unsigned& extra);

  ConsoleOutput& out_;
  bool started_ = false;      // ncurses set up (newterm done)
  bool unusable_ = false;     // newterm failed once; not tried again
  bool full_screen_ = false;  // ncurses owns the terminal now
  bool have_drawn_ = false;
  Cell drawn_[kScreenRows][kScreenColumns];
  std::vector<bool> pair_ready_;
};

}  // namespace qs
