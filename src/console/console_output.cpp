/*
 * Converts the program's texts and file-system bytes to UTF-8 and sends them to one of several
 * sinks. The Print routines end in Emit and the Error routines in EmitError; both keep text back
 * during a hold, otherwise prefer a capture string, and write to the descriptor last.
 * at_line_start links the two, as Emit records whether a line is open and EmitError closes it
 * before its message.
 */
#include "console/console_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "system/code_page.h"

namespace qs {

namespace {
// Repeats until the whole text is out, because write may accept only part of it.
void WriteAll(std::string_view bytes, int fd = STDOUT_FILENO) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal can interrupt the call before a byte is written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return;  // the stream is gone: nothing else to do
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Length of the well-formed UTF-8 sequence of a printable character that
// starts at s[i]; 0 when there is none (the byte then goes through the code
// page 437 table).
size_t PrintableSequenceOf(std::string_view s, size_t i) {
  // Through uint8_t, because a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 >= 0x20 && b0 < 0x7F) return 1;
  size_t len = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // control byte, continuation byte, C0, C1, F5..FF
  }
  // i lies inside s for both callers, so the subtraction cannot wrap.
  if (s.size() - i < len) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // These pairs are well formed but not printable; C2 9B, for example, is shown as two glyphs.
  if (b0 == 0xC2 && byte(i + 1) < 0xA0) return 0;  // U+0080..U+009F: C1 controls
  return len;
}
}  // namespace

size_t PrintableUtf8Length(std::string_view bytes, size_t i) {
  return i < bytes.size() ? PrintableSequenceOf(bytes, i) : 0;
}

std::string TerminalTextOfRaw(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = PrintableSequenceOf(bytes, i);
    if (len == 0) {
      AppendUtf8(out, Cp437Glyph(static_cast<uint8_t>(bytes[i])));
      // Only one byte is given up, so the next is judged afresh: C2 41 gives the glyph of C2 and
      // then a plain "A".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

void ConsoleOutput::Emit(const std::string& utf8, bool ends_line) {
  // Updated during a hold too, so that the held text gets its line ends in the right places.
  at_line_start = ends_line;
  if (hold) {
    held += utf8;
  } else if (capture) {
    capture->append(utf8);
  } else {
    WriteAll(utf8);
  }
}

void ConsoleOutput::Print(std::string_view text) {
  if (text.empty()) return;
  Emit(Cp437ToUtf8(text, ControlBytes::Keep), text.back() == '\n');
}

void ConsoleOutput::PrintLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Print(line);
}

void ConsoleOutput::EndLine() { Print("\n"); }

void ConsoleOutput::PrintRaw(std::string_view text) {
  if (text.empty()) return;
  // Never ends a line, since a newline inside the text has become a glyph.
  Emit(TerminalTextOfRaw(text), false);
}

void ConsoleOutput::PrintLineRaw(std::string_view text) {
  std::string line = TerminalTextOfRaw(text);
  // Added after the conversion, which would otherwise turn it into a glyph.
  line.push_back('\n');
  Emit(line, true);
}

void ConsoleOutput::PrintPathLine(std::string_view before, std::string_view path,
                                  std::string_view after) {
  std::string line = Cp437ToUtf8(before, ControlBytes::Keep);
  line += TerminalTextOfRaw(path);
  line += Cp437ToUtf8(after, ControlBytes::Keep);
  line.push_back('\n');
  Emit(line, true);
}

void ConsoleOutput::EmitError(std::string utf8) {
  utf8.push_back('\n');
  // EndLine goes through Emit, so the missing line end lands in the same sink as the open line.
  if (!at_line_start) EndLine();
  if (hold) {
    held_errors += utf8;
  } else if (error_capture) {
    error_capture->append(utf8);
  } else if (capture) {
    // Appending here keeps errors in sequence with the normal text when a single capture is used.
    capture->append(utf8);
  } else {
    WriteAll(utf8, STDERR_FILENO);
  }
}

void ConsoleOutput::ErrorLine(std::string_view text) {
  EmitError(Cp437ToUtf8(text, ControlBytes::Keep));
}

void ConsoleOutput::ErrorPathLine(std::string_view before, std::string_view path,
                                  std::string_view after) {
  std::string line = Cp437ToUtf8(before, ControlBytes::Keep);
  line += TerminalTextOfRaw(path);
  line += Cp437ToUtf8(after, ControlBytes::Keep);
  EmitError(std::move(line));
}

// Has nothing to do, as WriteAll hands its bytes straight to the system without a buffer.
void ConsoleOutput::Flush() {}

// Swapping empties both stores, so a second call writes nothing twice. Normal text goes out before
// the errors, whatever their order was during the hold.
void ConsoleOutput::ReleaseHeld() {
  hold = false;
  std::string text, errors;
  text.swap(held);
  errors.swap(held_errors);
  if (capture) {
    capture->append(text);
  } else {
    WriteAll(text);
  }
  if (error_capture) {
    error_capture->append(errors);
  } else if (capture) {
    capture->append(errors);
  } else {
    WriteAll(errors, STDERR_FILENO);
  }
}

}  // namespace qs
