/*
 * Decodes terminal input bytes into pairs of character and scan code. TerminalKeyboard switches
 * the terminal to unbuffered input; Read collects bytes through Fill into buffer_ and hands the
 * front of it to DecodeKeyBytes, which picks a decoder by the first byte or two. A decoder reports
 * how many bytes it used, and 0 asks for more input, so a sequence split over several reads still
 * comes out as one key. TerminalKeySource wraps the keyboard as a function for the screen code to
 * call.
 */
#include "console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal_restore.h"
#include "system/code_page.h"

namespace qs {

namespace {

// PC scan codes of the printable ASCII characters (US layout); shifted
// characters share the scan code of their key.
uint8_t ScanOfAscii(uint8_t c) {
  static constexpr const char* kRows[] = {
      "1234567890-=",  // 0x02..0x0D
      "qwertyuiop[]",  // 0x10..0x1B
      "asdfghjkl;'`",  // 0x1E..0x29
      "\\zxcvbnm,./",  // 0x2B..0x35
  };
  // The strings must match kRows in length and order, since one index serves both: 'D' is row 2,
  // index 2, so its scan code is 0x1E + 2 = 0x20.
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                             "|ZXCVBNM<>?"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; kRows[r][i] != '\0'; ++i)
      if (kRows[r][i] == c || kShifted[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
  return 0;
}

// Keys of the cursor block; `ctrl` gives their Ctrl form.
struct CursorKey {
  uint8_t scan, ctrl_scan;
};
constexpr CursorKey kUp{0x48, 0x8D}, kDown{0x50, 0x91}, kRight{0x4D, 0x74}, kLeft{0x4B, 0x73},
    kHome{0x47, 0x77}, kEnd{0x4F, 0x75}, kInsert{0x52, 0x92}, kDelete{0x53, 0x93},
    kPageUp{0x49, 0x84}, kPageDown{0x51, 0x76};

// The character 0xE0 with a non-zero scan code marks a cursor key; Ctrl changes the scan code
// alone.
DecodedKey CursorBlock(size_t used, CursorKey k, bool ctrl) {
  DecodedKey d;
  d.used = used;
  d.is_key = true;
  d.key = RawKey{0xE0, ctrl ? k.ctrl_scan : k.scan};
  return d;
}

DecodedKey FunctionKey(size_t used, int n) {  // F1..F10
  DecodedKey d;
  d.used = used;
  d.is_key = n >= 1 && n <= 10;
  d.key = RawKey{0, static_cast<uint8_t>(0x3B + n - 1)};
  return d;
}

DecodedKey NoKey(size_t used) {
  DecodedKey d;
  d.used = used;
  return d;
}

DecodedKey Plain(size_t used, RawKey key) {
  DecodedKey d;
  d.used = used;
  d.is_key = true;
  d.key = key;
  return d;
}

// ESC [ params final. Modifier parameter 5 (and 6, 7, 8) means Ctrl.
DecodedKey DecodeCsi(std::string_view b, bool more_may_come) {
  size_t i = 2;
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  while (i < b.size()) {
    char c = b[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      // The limit stops a long run of digits from overflowing, and parameters after the fourth are
      // passed over.
      if (count <= 4 && params[count - 1] < 10000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      if (count == 0) count = 1;
      ++count;
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else if (c < 0x20 || c > 0x7E) {
      return NoKey(i);  // broken sequence: drop what came so far
    }
    ++i;
  }
  if (i >= b.size()) {
    if (more_may_come) return NoKey(0);
    // Without a final byte the ESC is taken as the Esc key by itself, and the bytes after it are
    // decoded afresh as plain characters.
    return Plain(1, RawKey{0x1B, 0x01});
  }
  size_t used = i + 1;
  // ESC [ 1 ; 5 A has the parameters 1 and 5, so it is Ctrl+Up with scan code 0x8D and uses 6
  // bytes.
  bool ctrl = count >= 2 && params[1] >= 5 && params[1] <= 8;
  switch (b[i]) {
    case 'A': return CursorBlock(used, kUp, ctrl);
    case 'B': return CursorBlock(used, kDown, ctrl);
    case 'C': return CursorBlock(used, kRight, ctrl);
    case 'D': return CursorBlock(used, kLeft, ctrl);
    case 'H': return CursorBlock(used, kHome, ctrl);
    case 'F': return CursorBlock(used, kEnd, ctrl);
    case 'P': return FunctionKey(used, 1);
    case 'Q': return FunctionKey(used, 2);
    case 'R': return FunctionKey(used, 3);
    case 'S': return FunctionKey(used, 4);
    case 'Z': return Plain(used, RawKey{0, 0x0F});  // Shift+Tab
    case '~':
      switch (params[0]) {
        case 1: case 7: return CursorBlock(used, kHome, ctrl);
        case 2: return CursorBlock(used, kInsert, ctrl);
        case 3: return CursorBlock(used, kDelete, ctrl);
        case 4: case 8: return CursorBlock(used, kEnd, ctrl);
        case 5: return CursorBlock(used, kPageUp, ctrl);
        case 6: return CursorBlock(used, kPageDown, ctrl);
        case 11: case 12: case 13: case 14: case 15: return FunctionKey(used, params[0] - 10);
        // The codes skip 16, hence the two offsets: 15 - 10 gives F5 and 17 - 11 gives F6.
        case 17: case 18: case 19: case 20: case 21: return FunctionKey(used, params[0] - 11);
        default: return NoKey(used);
      }
    default:
      return NoKey(used);
  }
}

// ESC O final (application cursor mode and F1..F4).
DecodedKey DecodeSs3(std::string_view b, bool more_may_come) {
  if (b.size() < 3) {
    if (more_may_come) return NoKey(0);
    return Plain(1, RawKey{0x1B, 0x01});
  }
  switch (b[2]) {
    case 'A': return CursorBlock(3, kUp, false);
    case 'B': return CursorBlock(3, kDown, false);
    case 'C': return CursorBlock(3, kRight, false);
    case 'D': return CursorBlock(3, kLeft, false);
    case 'H': return CursorBlock(3, kHome, false);
    case 'F': return CursorBlock(3, kEnd, false);
    case 'P': return FunctionKey(3, 1);
    case 'Q': return FunctionKey(3, 2);
    case 'R': return FunctionKey(3, 3);
    case 'S': return FunctionKey(3, 4);
    case 'M': return Plain(3, RawKey{0x0D, 0x1C});  // keypad Enter
    default: return NoKey(3);
  }
}

// A UTF-8 sequence: the code page 437 byte of its character, when there is one.
DecodedKey DecodeUtf8(std::string_view b, bool more_may_come) {
  uint8_t lead = static_cast<uint8_t>(b[0]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0) return NoKey(1);
  if (b.size() < len) return more_may_come ? NoKey(0) : NoKey(b.size());
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3
  // A9 gives 3 << 6 | 0x29 = 0xE9, which is é.
  char32_t cp = lead & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    uint8_t c = static_cast<uint8_t>(b[i]);
    // The byte that breaks the sequence is not consumed, as it may start a key of its own.
    if ((c & 0xC0) != 0x80) return NoKey(i);
    cp = cp << 6 | (c & 0x3F);
  }
  // Scan code 0 keeps a typed character whose byte is 0xE0 apart from the cursor keys.
  for (int byte = 0x80; byte < 0x100; ++byte)
    if (Cp437Glyph(static_cast<uint8_t>(byte)) == cp) return Plain(len, RawKey{static_cast<uint8_t>(byte), 0});
  return NoKey(len);
}

}  // namespace

RawKey RawKeyOfChar(uint8_t ch) {
  // Enter, Backspace and Tab lie in the range 0x01..0x1A and must be picked out before the
  // Ctrl+letter rule below.
  switch (ch) {
    case 0x1B: return RawKey{0x1B, 0x01};
    case 0x0D: case 0x0A: return RawKey{0x0D, 0x1C};
    case 0x08: case 0x7F: return RawKey{0x08, 0x0E};
    case 0x09: return RawKey{0x09, 0x0F};
    default: break;
  }
  if (ch >= 0x01 && ch <= 0x1A) return RawKey{ch, ScanOfAscii(static_cast<uint8_t>('a' + ch - 1))};
  if (ch < 0x80) return RawKey{ch, ScanOfAscii(ch)};
  return RawKey{ch, 0};
}

// For a non-empty buffer, used is 0 only while more_may_come is true; without it at least one byte
// goes, which keeps Read moving forward.
DecodedKey DecodeKeyBytes(std::string_view b, bool more_may_come) {
  if (b.empty()) return NoKey(0);
  uint8_t first = static_cast<uint8_t>(b[0]);
  if (first == 0x1B) {
    if (b.size() == 1) return more_may_come ? NoKey(0) : Plain(1, RawKey{0x1B, 0x01});
    if (b[1] == '[') return DecodeCsi(b, more_may_come);
    if (b[1] == 'O') return DecodeSs3(b, more_may_come);
    return Plain(1, RawKey{0x1B, 0x01});  // Esc, then the next byte on its own
  }
  if (first >= 0x80) return DecodeUtf8(b, more_may_come);
  if (first == 0) return NoKey(1);
  return Plain(1, RawKeyOfChar(first));
}

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  // Has to run before tcsetattr changes the mode that RestoreTerminalNow brings back in the
  // destructor.
  RememberTerminalMode(fd_);
  termios mode{};
  if (tcgetattr(fd_, &mode) == 0) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // read returns as soon as one byte is there; the time limit is left to poll in Fill.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &mode);
  }
}

TerminalKeyboard::~TerminalKeyboard() { RestoreTerminalNow(); }

bool TerminalKeyboard::Fill(int timeout_ms) {
  if (at_end_) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return false;  // timeout, or a signal (the caller checks the error code)
  char chunk[64];
  ssize_t n = ::read(fd_, chunk, sizeof chunk);
  // A hung-up terminal also wakes poll, so the end of input shows in read; an interrupted read
  // leaves the keyboard usable.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    at_end_ = true;
    return false;
  }
  if (n < 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool TerminalKeyboard::Read(RawKey& key, int timeout_ms) {
  for (;;) {
    while (!buffer_.empty()) {
      DecodedKey d = DecodeKeyBytes(buffer_, true);
      if (d.used == 0) {
        // An incomplete sequence: the rest of it follows at once or not at all.
        if (Fill(30)) continue;
        d = DecodeKeyBytes(buffer_, false);
        if (d.used == 0) d.used = buffer_.size();
      }
      buffer_.erase(0, d.used);
      if (d.is_key) {
        key = d.key;
        return true;
      }
    }
    if (at_end_) {  // the terminal is gone: every wait ends as if Esc was pressed
      key = RawKey{0x1B, 0x01};
      return true;
    }
    // At the end of input buffer_ is empty here, so the inner call goes straight to the Esc above
    // and nests just once.
    if (!Fill(timeout_ms)) return at_end_ ? Read(key, 0) : false;
  }
}

bool TerminalKeySource(KeySource& source) {
  source = KeySource{};
  if (!isatty(STDIN_FILENO)) return false;
  auto keyboard = std::make_shared<TerminalKeyboard>(STDIN_FILENO);
  // The closure shares ownership, so the keyboard lives, and the terminal keeps its changed mode,
  // until the last copy of the source is gone.
  source.read = [keyboard](RawKey& key, int timeout_ms) { return keyboard->Read(key, timeout_ms); };
  source.interactive = true;
  return true;
}

}  // namespace qs
