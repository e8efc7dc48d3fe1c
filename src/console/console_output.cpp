#include "console/console_output.h"

#include <unistd.h>

#include <cerrno>

#include "system/code_page.h"

namespace qs {

namespace {
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // standard output gone: nothing else to do
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void ConsoleOutput::Print(std::string_view text) {
  if (text.empty()) return;
  std::string utf8 = Cp437ToUtf8(text, ControlBytes::Keep);
  at_line_start = text.back() == '\n';
  if (hold) {
    held += utf8;
  } else if (capture) {
    capture->append(utf8);
  } else {
    WriteAll(utf8);
  }
}

void ConsoleOutput::PrintLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Print(line);
}

void ConsoleOutput::EndLine() { Print("\n"); }

void ConsoleOutput::Flush() {}

void ConsoleOutput::ReleaseHeld() {
  hold = false;
  std::string text;
  text.swap(held);
  if (capture) {
    capture->append(text);
  } else {
    WriteAll(text);
  }
}

}  // namespace qs
