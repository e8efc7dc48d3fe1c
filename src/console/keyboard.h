// Keyboard: turns the bytes a terminal sends (plain characters, UTF-8,
// escape sequences of the cursor and function keys) into PC key codes.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace qs {

// Result of decoding the front of a byte buffer.
struct DecodedKey {
  size_t used = 0;     // bytes consumed; 0 = the sequence is not complete yet
  bool is_key = false;  // false: the bytes were consumed but mean no key we know
  RawKey key;
};

// Decodes one key from the front of `bytes`. `more_may_come` tells whether
// an incomplete sequence should wait for more bytes (true) or be taken as
// far as it goes (false: a lone ESC is the Esc key).
DecodedKey DecodeKeyBytes(std::string_view bytes, bool more_may_come);

// The keyboard of the terminal on standard input. While it exists, input is
// read without line buffering and without echo; signals (Ctrl+C) stay on.
class TerminalKeyboard {
 public:
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // A key within timeout_ms (0 = only look). False on timeout, on a signal
  // and at the end of input.
  bool Read(RawKey& key, int timeout_ms);
  bool at_end() const { return at_end_; }

 private:
  bool Fill(int timeout_ms);  // reads what is there; false when nothing came
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

// True when standard input is a terminal; then returns a key source reading it.
bool TerminalKeySource(KeySource& source);

}  // namespace qs
