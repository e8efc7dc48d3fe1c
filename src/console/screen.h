// Screen, keyboard and window layer: the 80 x 25 cell model, the window stack,
// cursor, key reading with extended keys, delays and the busy window.
//
// The cells live in memory. When standard output is a terminal, a terminal
// backend draws them (full-screen while at least one window is open); without
// a terminal the windows exist in memory only. Every write is clipped to the
// screen in absolute coordinates.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct ConsoleOutput;
class TerminalBackend;

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// One screen cell: a code page 437 character and a colour attribute
// (foreground in the low four bits, background in the high four bits).
// A cell that shows a label from the Linux side (a file name in UTF-8) may
// carry a Unicode character that code page 437 lacks: `glyph` is then shown
// in place of `ch` (which holds a stand-in, '?').
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  char32_t glyph = 0;  // 0: the code page 437 glyph of ch
  bool operator==(const Cell&) const = default;
};

// Frame styles: single line, double line, plain coloured rectangle.
inline constexpr uint8_t kFrameSingle = 0;
inline constexpr uint8_t kFrameDouble = 1;
inline constexpr uint8_t kFrameBlank = 2;

inline constexpr uint8_t kShadowChar = 0xB1;
inline constexpr uint8_t kShadowAttr = 0x07;

// One window of the stack: the rectangle it covers (frame plus shadow room),
// in absolute screen coordinates, and the cells it saved when it opened.
// The origin may lie outside the screen for windows wider or higher than it;
// cells outside the screen are neither saved nor drawn.
struct ScreenWindow {
  int x = 0, y = 0;  // origin (absolute)
  int w = 0, h = 0;  // covered rectangle: frame width + 2, frame height + 1
  std::vector<Cell> saved;  // w * h cells, row by row
};

// Key codes: scan code * 256 + character.
inline constexpr uint16_t kKeyEsc = 0x011B;
inline constexpr uint16_t kKeyEnter = 0x1C0D;
inline constexpr uint16_t kKeyBackspace = 0x0E08;
inline constexpr uint16_t kKeyTab = 0x0F09;
inline constexpr uint16_t kKeyUp = 0x4800;
inline constexpr uint16_t kKeyDown = 0x5000;
inline constexpr uint16_t kKeyLeft = 0x4B00;
inline constexpr uint16_t kKeyRight = 0x4D00;
inline constexpr uint16_t kKeyHome = 0x4700;
inline constexpr uint16_t kKeyEnd = 0x4F00;
inline constexpr uint16_t kKeyPageUp = 0x4900;
inline constexpr uint16_t kKeyPageDown = 0x5100;
inline constexpr uint16_t kKeyInsert = 0x5200;
inline constexpr uint16_t kKeyDelete = 0x5300;
inline constexpr uint16_t kKeyF1 = 0x3B00;  // F1..F10 = 0x3B00..0x4400

// A key as the keyboard delivers it: character (0 for extended keys, 0xE0 for
// the keys of the separate cursor block) and scan code.
struct RawKey {
  uint8_t character = 0;
  uint8_t scan = 0;
};

// A key as the program sees it.
struct KeyRecord {
  uint8_t character = 0;  // 0 for extended keys; 0xE0 for the grey cursor keys
  uint8_t upper = 0;      // character upper-cased (a..z -> A..Z)
  uint16_t code = 0;      // scan * 256 + character; grey cursor keys have low byte 0
};

KeyRecord MakeKeyRecord(RawKey raw);
// The raw key (character and PC scan code) of a plain code page 437 byte.
RawKey RawKeyOfChar(uint8_t ch);

// Where keys come from. `read` hands out a key that arrives within
// timeout_ms (0 = only look) and returns false otherwise. An empty source
// means "no keyboard": nothing ever waits and a blocking read returns Esc at
// once. A source that is not `interactive` (scripted keys in tests) also
// answers a blocking read with Esc once it has nothing left.
struct KeySource {
  std::function<bool(RawKey&, int timeout_ms)> read;
  bool interactive = false;
};

// A key source for tests: hands out the queued keys in order.
KeySource QueuedKeys(std::shared_ptr<std::deque<RawKey>> queue);

struct Screen {
  Cell cells[kScreenRows][kScreenColumns];
  std::vector<ScreenWindow> windows;  // above the whole-screen entry; back() is current
  int cursor_x = 0, cursor_y = 0;     // absolute
  bool cursor_on = true;
  bool cursor_on_at_start = true;  // shape at start, restored by ShowCursor and at exit
  uint8_t pending_scan = 0;           // extended key half-read by ReadKey
  bool has_lookahead = false;         // a key KeyPressed has seen but not handed out
  RawKey lookahead;
  KeySource keys;
  // Sleeps the given milliseconds; empty = a real monotonic sleep. Tests
  // inject one that advances a fake clock.
  std::function<void(int)> sleeper;
  // Monotonic milliseconds for deadlines; empty = the system's monotonic clock.
  std::function<int64_t()> monotonic_ms;
  // The error code: a blocking key wait ends (as Esc) when it becomes non-zero.
  const std::atomic<uint8_t>* abort = nullptr;
  std::shared_ptr<TerminalBackend> terminal;  // null: windows live in memory only

  int OriginX() const { return windows.empty() ? 0 : windows.back().x; }
  int OriginY() const { return windows.empty() ? 0 : windows.back().y; }
};

// Program start: empty window stack, cursor hidden (its shape restored at
// exit). Attaches the terminal when standard output / input are terminals;
// printed lines go through `out`, which the terminal holds back while a
// window covers the screen.
void InitScreen(Screen& screen, ConsoleOutput& out, const std::atomic<uint8_t>* abort);
// Detaches the terminal and restores it (also run at process exit).
void ShutdownScreen(Screen& screen);

// Opens a centred framed window of frame size w x h with shadow and makes it current.
void OpenWindow(Screen& screen, int w, int h, uint8_t colour, uint8_t style);
// Closes the newest window, restoring exactly what it covered. Nothing
// happens when no window is open.
void CloseWindow(Screen& screen);
size_t OpenWindowCount(const Screen& screen);

// Text at (x, y) of the current window, cut at the screen edge; no wrapping,
// no cursor movement. Nothing when x >= 80 or y >= 25.
void WriteAt(Screen& screen, int x, int y, uint8_t colour, std::string_view text);
// Text at absolute screen position (x, y), clipped to the screen.
void WriteAbsolute(Screen& screen, int x, int y, uint8_t colour, std::string_view text);
// A label from the Linux side (file-system bytes, normally UTF-8) at (x, y)
// of the current window: one cell per character, cut to `width` characters
// (never inside one) and padded with blanks to it. Characters of code page
// 437 become their byte; others keep their Unicode form; bytes that are not
// well-formed UTF-8 and control characters show as code page 437 glyphs.
void WriteLabelAt(Screen& screen, int x, int y, uint8_t colour, std::string_view label, int width);
// The characters of a label as cells (attribute 0), one per character.
std::vector<Cell> LabelCells(std::string_view label);
// Blanks rows y1..y2, columns x1..x2 of the current window.
void FillArea(Screen& screen, int x1, int y1, int x2, int y2, uint8_t colour);

void SetCursor(Screen& screen, int x, int y);  // relative to the current window
void GetCursor(const Screen& screen, int& x, int& y);
void HideCursor(Screen& screen);
void ShowCursor(Screen& screen);

// Opens the busy window (44 x 7, colour 0x70) with text + "..." and the empty
// bar track; an empty text reads "one moment please". Close it with CloseWindow.
void ShowBusy(Screen& screen, std::string_view text);
// Column and row (inside the busy window) of the bar track, 40 cells long.
inline constexpr int kBusyBarX = 2;
inline constexpr int kBusyBarY = 4;
inline constexpr int kBusyBarLength = 40;

// Waits for one key.
KeyRecord ReadKeyRecord(Screen& screen);
// Two-step reading: an extended key gives 0, the next call its scan code.
uint8_t ReadKey(Screen& screen);
// A pending scan code exists or a complete key waits. Never waits.
bool KeyPressed(Screen& screen);
// Reads and drops every key that is waiting.
void DiscardKeys(Screen& screen);

// Sleeps for the given milliseconds on the monotonic clock.
void Delay(Screen& screen, int milliseconds);
// The monotonic clock of the screen layer, in milliseconds (deadlines of waits).
int64_t NowMillis(const Screen& screen);

// Brings the terminal in line with the cell model (the operations above do
// this themselves; callers that write many cells in a row need not). An
// update that follows the last one within a few hundredths of a second waits
// for the next one or for SettleScreen.
void RefreshScreen(Screen& screen);
// Brings the terminal up to date at once (updates that come quickly after
// each other are held back; a wait for a key or a sleep settles them too).
void SettleScreen(Screen& screen);

// Cell access for tests and for the browser.
const Cell& CellAt(const Screen& screen, int x, int y);
std::string RowText(const Screen& screen, int y);  // the 80 characters of a row

// Text helpers.
std::string Blanks(int n);
std::string RepeatChar(uint8_t ch, int n);
std::string RightNumber(int64_t value, int width);  // decimal, right-aligned in width
std::string ZeroNumber(int64_t value, int width);   // decimal, zero-padded to width

}  // namespace qs
