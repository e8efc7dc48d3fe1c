/*
 * Keeps a text screen as an array of character cells and reads keys for it. The drawing functions
 * change the cells and then call Redraw, which passes the screen to the terminal backend when
 * there is one; without one the cells alone are kept up to date. Windows form a stack: opening one
 * saves the cells beneath, closing puts them back. Key reading goes through WaitRawKey, with one
 * key of look-ahead and one pending scan code held in Screen. InitScreen has to come first, and
 * ShutdownScreen lets go of the terminal and the keyboard.
 */
#include "console/screen.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "console/break_handler.h"
#include "console/console_output.h"
#include "console/keyboard.h"
#include "console/terminal_backend.h"
#include "system/code_page.h"
#include "system/dates.h"

namespace qs {

namespace {

// Horizontal, top-left, top-right, bottom-left, bottom-right, vertical.
constexpr uint8_t kFrameChars[3][6] = {
    {0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3},
    {0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA},
    {' ', ' ', ' ', ' ', ' ', ' '},
};

bool OnScreen(int x, int y) { return x >= 0 && x < kScreenColumns && y >= 0 && y < kScreenRows; }

void PutCell(Screen& s, int x, int y, uint8_t ch, uint8_t attr) {
  if (OnScreen(x, y)) s.cells[y][x] = Cell{ch, attr};
}

// Writes text at absolute (x, y), dropping whatever falls outside the screen.
void PutText(Screen& s, int x, int y, uint8_t colour, std::string_view text) {
  if (y < 0 || y >= kScreenRows) return;
  // One byte fills one cell, so the text is taken as code page 437 bytes; UTF-8 goes through
  // WriteLabelAt.
  for (size_t i = 0; i < text.size(); ++i) {
    int col = x + static_cast<int>(i);
    if (col >= kScreenColumns) break;
    if (col >= 0) s.cells[y][col] = Cell{static_cast<uint8_t>(text[i]), colour};
  }
}

void Redraw(Screen& s) {
  if (s.terminal) s.terminal->Sync(s);
}

// Keys from the source, one at a time, honouring KeyPressed's look-ahead.
bool NextRawKey(Screen& s, RawKey& key, int timeout_ms) {
  if (s.has_lookahead) {
    s.has_lookahead = false;
    key = s.lookahead;
    return true;
  }
  return s.keys.read && s.keys.read(key, timeout_ms);
}

constexpr RawKey kEscKey{0x1B, 0x01};

// Scan codes of the keys of the cursor block and their Ctrl forms; read with
// ReadKey they come in two steps like the extended keys.
bool IsCursorBlockScan(uint8_t scan) {
  switch (scan) {
    case 0x47: case 0x48: case 0x49: case 0x4B: case 0x4D: case 0x4F: case 0x50:
    case 0x51: case 0x52: case 0x53: case 0x73: case 0x74: case 0x75: case 0x76:
    case 0x77: case 0x84: case 0x8D: case 0x91:
      return true;
    default:
      return false;
  }
}

// Gives Esc when no key can come: no key source, a non-interactive source that ran dry, or the
// abort flag set. Waiting in slices of 100 ms lets the flag and a resize be noticed while nobody
// types.
RawKey WaitRawKey(Screen& s) {
  SettleScreen(s);
  for (;;) {
    RawKey key;
    if (!s.keys.read && !s.has_lookahead) return kEscKey;
    if (NextRawKey(s, key, 100)) return key;
    if (!s.keys.interactive) return kEscKey;
    if (s.abort && s.abort->load() != 0) return kEscKey;
    if (TakeResizeRequest() && s.terminal) s.terminal->Resize(s);
  }
}

}  // namespace

// The code holds the scan code above the character: 'a' gives 0x1E61. A cursor key's 0xE0 is
// replaced by 0 there, so Up gives 0x4800, while character keeps 0xE0.
KeyRecord MakeKeyRecord(RawKey raw) {
  KeyRecord r;
  r.character = raw.character;
  r.upper = (raw.character >= 'a' && raw.character <= 'z') ? raw.character - 'a' + 'A' : raw.character;
  uint8_t low = (raw.character == 0xE0 && raw.scan != 0) ? 0 : raw.character;
  r.code = static_cast<uint16_t>(raw.scan << 8 | low);
  return r;
}

KeySource QueuedKeys(std::shared_ptr<std::deque<RawKey>> queue) {
  KeySource source;
  source.read = [queue](RawKey& key, int) {
    if (queue->empty()) return false;
    key = queue->front();
    queue->pop_front();
    return true;
  };
  // Lets WaitRawKey end with Esc on an empty queue instead of waiting for ever.
  source.interactive = false;
  return source;
}

void InitScreen(Screen& screen, ConsoleOutput& out, const std::atomic<uint8_t>* abort) {
  screen.windows.clear();
  screen.abort = abort;
  screen.cursor_on_at_start = true;
  screen.cursor_on = false;
  screen.pending_scan = 0;
  screen.has_lookahead = false;
  // The result can be ignored, as the source is reset even when standard input is no terminal.
  TerminalKeySource(screen.keys);
  screen.terminal = TerminalBackend::ForStandardOutput(out);
  if (out.capture == nullptr) out.redraw = isatty(STDOUT_FILENO) != 0;
}

void ShutdownScreen(Screen& screen) {
  screen.windows.clear();
  screen.cursor_on = screen.cursor_on_at_start;
  if (screen.terminal) screen.terminal->Leave();
  screen.terminal.reset();
  // Drops this reference to the terminal keyboard, whose destructor restores the terminal mode.
  screen.keys = KeySource{};
}

void OpenWindow(Screen& s, int w, int h, uint8_t colour, uint8_t style) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (style > 2) style = 2;
  ScreenWindow win;
  // Centred on column 40 and row 12: 54 x 15 starts at column 13, row 5. The saved area is two
  // columns wider and one row taller than the frame, as the shadow covers those cells too.
  win.x = 40 - w / 2;
  win.y = 12 - h / 2;
  win.w = w + 2;
  win.h = h + 1;
  win.saved.resize(static_cast<size_t>(win.w) * static_cast<size_t>(win.h));
  for (int row = 0; row < win.h; ++row)
    for (int col = 0; col < win.w; ++col) {
      int ax = win.x + col, ay = win.y + row;
      if (OnScreen(ax, ay)) win.saved[static_cast<size_t>(row * win.w + col)] = s.cells[ay][ax];
    }
  const int x0 = win.x, y0 = win.y;
  s.windows.push_back(std::move(win));

  const uint8_t* f = kFrameChars[style];
  // A window without width or height draws nothing but still has its stack entry, so CloseWindow
  // stays paired with OpenWindow.
  if (w > 0 && h > 0) {
    for (int row = 0; row < h; ++row) {
      uint8_t left, fill, right;
      if (row == 0) {
        left = f[1], fill = f[0], right = f[2];
      } else if (row == h - 1) {
        left = f[3], fill = f[0], right = f[4];
      } else {
        left = f[5], fill = ' ', right = f[5];
      }
      for (int col = 0; col < w; ++col)
        PutCell(s, x0 + col, y0 + row, col == w - 1 ? right : (col == 0 ? left : fill), colour);
    }
    // The right shadow is two columns wide and starts one row down; the bottom one is a single row
    // that starts two columns in.
    for (int row = 1; row < h; ++row) {
      PutCell(s, x0 + w, y0 + row, kShadowChar, kShadowAttr);
      PutCell(s, x0 + w + 1, y0 + row, kShadowChar, kShadowAttr);
    }
    for (int col = 2; col < w + 2; ++col) PutCell(s, x0 + col, y0 + h, kShadowChar, kShadowAttr);
  }
  Redraw(s);
}

// Windows close in the reverse order of opening, since a saved area holds what the older windows
// had drawn.
void CloseWindow(Screen& s) {
  if (s.windows.empty()) return;
  const ScreenWindow& win = s.windows.back();
  for (int row = 0; row < win.h; ++row)
    for (int col = 0; col < win.w; ++col) {
      int ax = win.x + col, ay = win.y + row;
      if (OnScreen(ax, ay)) s.cells[ay][ax] = win.saved[static_cast<size_t>(row * win.w + col)];
    }
  // win refers into the stack, so the entry goes after its cells are copied back.
  s.windows.pop_back();
  Redraw(s);
}

size_t OpenWindowCount(const Screen& s) { return s.windows.size(); }

void WriteAt(Screen& s, int x, int y, uint8_t colour, std::string_view text) {
  if (x >= kScreenColumns || y >= kScreenRows) return;
  // This cuts by the relative column; PutText then clips at the real screen edge, not at the
  // window's frame.
  if (x >= 0 && text.size() > static_cast<size_t>(kScreenColumns - x))
    text = text.substr(0, static_cast<size_t>(kScreenColumns - x));
  PutText(s, s.OriginX() + x, s.OriginY() + y, colour, text);
  Redraw(s);
}

void WriteAbsolute(Screen& s, int x, int y, uint8_t colour, std::string_view text) {
  PutText(s, x, y, colour, text);
  Redraw(s);
}

namespace {
// The code page 437 byte (0x80..0xFF) whose glyph is `cp`; 0 when there is none.
uint8_t Cp437ByteOf(char32_t cp) {
  static const auto table = [] {
    std::array<char32_t, 128> t{};
    for (int b = 0; b < 128; ++b) t[static_cast<size_t>(b)] = Cp437Glyph(static_cast<uint8_t>(b + 0x80));
    return t;
  }();
  for (size_t b = 0; b < table.size(); ++b)
    if (table[b] == cp) return static_cast<uint8_t>(b + 0x80);
  return 0;
}
}  // namespace

std::vector<Cell> LabelCells(std::string_view label) {
  std::vector<Cell> cells;
  size_t i = 0;
  while (i < label.size()) {
    const size_t len = PrintableUtf8Length(label, i);
    const uint8_t first = static_cast<uint8_t>(label[i]);
    if (len <= 1) {  // printable ASCII, or a byte shown as its code page 437 glyph
      cells.push_back(Cell{first, 0});
      ++i;
      continue;
    }
    char32_t cp = first & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<uint8_t>(label[i + k]) & 0x3F);
    const uint8_t b = Cp437ByteOf(cp);
    // A character outside the code page becomes '?' with its code point kept beside it; é takes
    // two bytes in the label but one cell, 0x82.
    cells.push_back(b != 0 ? Cell{b, 0} : Cell{'?', 0, cp});
    i += len;
  }
  return cells;
}

void WriteLabelAt(Screen& s, int x, int y, uint8_t colour, std::string_view label, int width) {
  if (x >= kScreenColumns || y >= kScreenRows || width <= 0) return;
  std::vector<Cell> cells = LabelCells(label);
  // Counted in cells, not bytes: a label of 10 characters gets 14 blanks at width 24, and one of
  // 30 is cut.
  cells.resize(static_cast<size_t>(width), Cell{' ', 0});
  const int ay = s.OriginY() + y;
  for (int k = 0; k < width; ++k) {
    const int ax = s.OriginX() + x + k;
    if (x + k >= kScreenColumns) break;
    Cell c = cells[static_cast<size_t>(k)];
    c.attr = colour;
    if (OnScreen(ax, ay)) s.cells[ay][ax] = c;
  }
  Redraw(s);
}

void FillArea(Screen& s, int x1, int y1, int x2, int y2, uint8_t colour) {
  if (x2 < x1) return;
  std::string blanks = Blanks(x2 - x1 + 1);
  for (int row = y1; row <= y2; ++row) PutText(s, s.OriginX() + x1, s.OriginY() + row, colour, blanks);
  Redraw(s);
}

void SetCursor(Screen& s, int x, int y) {
  s.cursor_x = s.OriginX() + x;
  s.cursor_y = s.OriginY() + y;
  Redraw(s);
}

void GetCursor(const Screen& s, int& x, int& y) {
  // Stored positions are absolute, so the answer depends on the origin at the time of the call.
  x = s.cursor_x - s.OriginX();
  y = s.cursor_y - s.OriginY();
}

void HideCursor(Screen& s) {
  s.cursor_on = false;
  Redraw(s);
}

void ShowCursor(Screen& s) {
  s.cursor_on = s.cursor_on_at_start;
  Redraw(s);
}

void ShowBusy(Screen& s, std::string_view text) {
  std::string shown(text.empty() ? std::string_view("one moment please") : text);
  shown += "...";
  OpenWindow(s, 44, 7, 0x70, kFrameSingle);
  // Centres the text: the default with its dots has 20 characters and starts at column 11. The
  // window stays open for UpdateBusyBar, and the caller closes it.
  WriteAt(s, 21 - static_cast<int>(shown.size() / 2), 2, 0x70, shown);
  WriteAt(s, kBusyBarX, kBusyBarY, 0x70, RepeatChar(0xB0, kBusyBarLength));
}

KeyRecord ReadKeyRecord(Screen& s) { return MakeKeyRecord(WaitRawKey(s)); }

uint8_t ReadKey(Screen& s) {
  if (s.pending_scan != 0) {
    uint8_t scan = s.pending_scan;
    s.pending_scan = 0;
    return scan;
  }
  RawKey key = WaitRawKey(s);
  // Such a key comes in two calls: Up returns 0, then 0x48 from pending_scan. A typed character
  // 0xE0 has scan code 0 and is returned as it is.
  if (key.character == 0 || (key.character == 0xE0 && IsCursorBlockScan(key.scan))) {
    s.pending_scan = key.scan;
    return 0;
  }
  return key.character;
}

bool KeyPressed(Screen& s) {
  if (s.pending_scan != 0 || s.has_lookahead) return true;
  RawKey key;
  if (s.keys.read && s.keys.read(key, 0)) {
    // The source has given the key up, so it is held here for NextRawKey; otherwise looking would
    // lose it.
    s.lookahead = key;
    s.has_lookahead = true;
    return true;
  }
  return false;
}

void DiscardKeys(Screen& s) {
  while (KeyPressed(s)) ReadKey(s);
}

void Delay(Screen& s, int milliseconds) {
  if (milliseconds <= 0) return;
  SettleScreen(s);
  if (s.sleeper) {
    s.sleeper(milliseconds);
    return;
  }
  // 1500 ms become 1 s and 500000000 ns, as the nanosecond part must stay below one second.
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts the sleep short; the caller's loop then sees the error code.
  clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
  if (TakeResizeRequest() && s.terminal) s.terminal->Resize(s);
}

int64_t NowMillis(const Screen& s) { return s.monotonic_ms ? s.monotonic_ms() : MonotonicMillis(); }

void RefreshScreen(Screen& s) { Redraw(s); }

void SettleScreen(Screen& s) {
  if (s.terminal) s.terminal->Settle(s);
}

// No bounds check: x and y are absolute and must lie on the screen. The reference shows later
// writes to that cell.
const Cell& CellAt(const Screen& s, int x, int y) { return s.cells[y][x]; }

std::string RowText(const Screen& s, int y) {
  std::string row;
  for (int x = 0; x < kScreenColumns; ++x) row.push_back(static_cast<char>(s.cells[y][x].ch));
  return row;
}

std::string Blanks(int n) { return RepeatChar(' ', n); }

std::string RepeatChar(uint8_t ch, int n) {
  return n > 0 ? std::string(static_cast<size_t>(n), static_cast<char>(ch)) : std::string();
}

std::string RightNumber(int64_t value, int width) {
  std::string digits = std::to_string(value);
  const int pad = width - static_cast<int>(digits.size());
  // Too wide a number is returned whole, so 12345 at width 3 stays 12345 and takes more room than
  // asked.
  if (pad <= 0) return digits;
  std::string padded(static_cast<size_t>(pad), ' ');
  padded.append(digits);
  return padded;
}

std::string ZeroNumber(int64_t value, int width) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  // The sign counts towards the width: -5 at width 4 gives -005.
  const int pad = width - static_cast<int>(digits.size()) - (negative ? 1 : 0);
  std::string result = negative ? "-" : "";
  if (pad > 0) result.append(static_cast<size_t>(pad), '0');
  result.append(digits);
  return result;
}

}  // namespace qs
