/*
 * Mirrors the in-memory cell model onto a curses terminal. Sync is the usual path: with a window
 * open it makes sure full-screen mode is on, then either marks the update as held or passes it to
 * Update, which sends the differing cells, places the cursor and refreshes. Settle draws a held
 * update later. drawn_ remembers the cells last given to curses, and have_drawn_ tells whether
 * that memory still counts. Leave hands the terminal back and then releases the lines held since
 * Enter.
 */
#include "console/terminal_backend.h"

#ifndef NCURSES_WIDECHAR
// Has to be defined before curses.h is read, or cchar_t and the wide-character calls used below
// may not be declared.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

#include "console/console_output.h"
#include "console/terminal_restore.h"
#include "system/code_page.h"

namespace qs {

namespace {

// Text-mode colour numbers (blue = 1, red = 4) to curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string CapabilityText(const char* name) {
  // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
  // Both become an empty text, so the exit sequence built in Enter merely lacks that piece.
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

}  // namespace

std::shared_ptr<TerminalBackend> TerminalBackend::ForStandardOutput(ConsoleOutput& out) {
  if (!isatty(STDOUT_FILENO)) return nullptr;
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string(term) == "dumb") return nullptr;
  return std::shared_ptr<TerminalBackend>(new TerminalBackend(out));
}

TerminalBackend::TerminalBackend(ConsoleOutput& out) : out_(out) {}

TerminalBackend::~TerminalBackend() { Leave(); }

bool TerminalBackend::Enter() {
  if (full_screen_) return true;
  if (unusable_) return false;
  if (!started_) {
    // The mode has to be saved before newterm, cbreak and noecho change it.
    RememberTerminalMode(STDOUT_FILENO);
    // The cells reach the terminal as UTF-8 whatever the locale says.
    setlocale(LC_CTYPE, "");
    // curses converts wide characters by LC_CTYPE, so the locale has to be settled before newterm.
    if (std::string(nl_langinfo(CODESET)) != "UTF-8") setlocale(LC_CTYPE, "C.UTF-8");
    SCREEN* scr = newterm(nullptr, stdout, stdin);
    if (scr == nullptr) {
      unusable_ = true;  // ncurses does not know this terminal: windows stay in memory
      return false;
    }
    started_ = true;
    cbreak();
    noecho();
    // Keys typed during a long pass stay in the keyboard's buffer for the
    // program to read; they must not cut a screen update short.
    typeahead(-1);
    if (has_colors()) start_color();
    pair_ready_.assign(static_cast<size_t>(COLOR_PAIRS > 0 ? COLOR_PAIRS : 0), false);
  }
  // Lines printed so far have to reach the normal screen before curses switches away from it.
  out_.Flush();
  std::string exit_sequence = CapabilityText("sgr0") + CapabilityText("cnorm") + CapabilityText("rmcup");
  SetFullScreenExit(exit_sequence.c_str());
  out_.hold = true;
  full_screen_ = true;
  have_drawn_ = false;
  // What the terminal shows is unknown after a stay on the normal screen, so the next refresh
  // repaints it whole. The cleared have_drawn_ also lets the first Sync pass its time limit.
  clearok(stdscr, TRUE);
  return true;
}

void TerminalBackend::Leave() {
  if (!full_screen_) return;
  full_screen_ = false;
  // The exit sequence stays registered until endwin is done, so a fatal signal in between still
  // leaves full screen. Held lines come last, to land on the normal screen.
  endwin();
  SetFullScreenExit(nullptr);
  out_.ReleaseHeld();
}

short TerminalBackend::PairFor(uint8_t attr, unsigned& extra) {
  extra = 0;
  // The 8-colour scheme needs 64 pairs plus pair 0, which curses keeps for the default colours.
  // With fewer, 0x70 shows as reverse video and the 0x08 bit as bold.
  if (!has_colors() || COLOR_PAIRS < 65) {
    if ((attr & 0x70) != 0 && (attr & 0x07) == 0) extra |= A_REVERSE;
    if (attr & 0x08) extra |= A_BOLD;
    return 0;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  int pair;
  short cfg, cbg;
  if (COLORS >= 16 && COLOR_PAIRS >= 257) {
    // Attribute 0x1E has background 1 and foreground 14, giving pair 1 * 16 + 14 + 1 = 31. The
    // 8-colour branch gives 1 * 8 + 6 + 1 = 15 and shows the bright bit as bold.
    pair = bg * 16 + fg + 1;
    cfg = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
    cbg = static_cast<short>(kCursesColour[bg & 7] + (bg & 8));
  } else {
    pair = (bg & 7) * 8 + (fg & 7) + 1;
    cfg = kCursesColour[fg & 7];
    cbg = kCursesColour[bg & 7];
    if (fg & 8) extra |= A_BOLD;
  }
  if (static_cast<size_t>(pair) < pair_ready_.size() && !pair_ready_[static_cast<size_t>(pair)]) {
    init_pair(static_cast<short>(pair), cfg, cbg);
    pair_ready_[static_cast<size_t>(pair)] = true;
  }
  return static_cast<short>(pair);
}

void TerminalBackend::DrawCells(const Screen& screen, bool everything) {
  // A larger terminal shows the 80 x 25 screen centred, a smaller one clipped.
  const int ox = COLS > kScreenColumns ? (COLS - kScreenColumns) / 2 : 0;
  // On a terminal of 100 x 31 the offsets are 10 columns and 3 rows. Update repeats this sum for
  // the cursor.
  const int oy = LINES > kScreenRows ? (LINES - kScreenRows) / 2 : 0;
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int cols = COLS < kScreenColumns ? COLS : kScreenColumns;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const Cell& c = screen.cells[y][x];
      if (!everything && have_drawn_ && drawn_[y][x] == c) continue;
      drawn_[y][x] = c;
      unsigned extra = 0;
      short pair = PairFor(c.attr, extra);
      char32_t shown = c.glyph != 0 ? c.glyph : Cp437Glyph(c.ch);
      // A glyph of width 0 or 2 would shift the cells to its right.
      if (c.glyph != 0 && wcwidth(static_cast<wchar_t>(shown)) != 1) shown = U'\uFFFD';  // keep one column
      wchar_t text[2] = {static_cast<wchar_t>(shown), L'\0'};
      cchar_t cc;
      setcchar(&cc, text, static_cast<attr_t>(extra), pair, nullptr);
      mvwadd_wch(stdscr, oy + y, ox + x, &cc);
    }
  have_drawn_ = true;
}

void TerminalBackend::Sync(const Screen& screen) {
  if (screen.windows.empty()) {
    held_ = false;
    Leave();
    return;
  }
  if (!Enter()) return;
  // A pass that reports every file or record, or opens a busy box for every
  // input file, would otherwise write to the terminal hundreds of times a
  // second; the eye sees at most the last.
  const int64_t now = NowMillis(screen);
  // After an update at 1000 ms, one at 1030 is held and one at 1040 is drawn.
  if (have_drawn_ && now - drawn_at_ms_ < kMinUpdateMillis) {
    held_ = true;
    return;
  }
  drawn_at_ms_ = now;
  Update(screen);
}

void TerminalBackend::Settle(const Screen& screen) {
  if (!held_ || !full_screen_) return;
  drawn_at_ms_ = NowMillis(screen);
  Update(screen);
}

void TerminalBackend::Update(const Screen& screen) {
  held_ = false;
  DrawCells(screen, false);
  if (screen.cursor_on && screen.cursor_x >= 0 && screen.cursor_x < kScreenColumns &&
      screen.cursor_y >= 0 && screen.cursor_y < kScreenRows) {
    curs_set(1);
    wmove(stdscr, screen.cursor_y + (LINES > kScreenRows ? (LINES - kScreenRows) / 2 : 0),
          screen.cursor_x + (COLS > kScreenColumns ? (COLS - kScreenColumns) / 2 : 0));
  } else {
    curs_set(0);
  }
  wrefresh(stdscr);
}

void TerminalBackend::Resize(const Screen& screen) {
  if (!full_screen_) return;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  clearok(stdscr, TRUE);
  wclear(stdscr);
  have_drawn_ = false;
  DrawCells(screen, true);
  wrefresh(stdscr);
}

}  // namespace qs
