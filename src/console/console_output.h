// The one routine through which the program prints lines to standard output.
#pragma once
#include <string>
#include <string_view>

namespace qs {

// Text handed in is code page 437; it reaches the terminal as UTF-8. A test
// sets `capture` to receive the converted text instead of standard output.
// While `hold` is set (a full-screen window covers the terminal) the text is
// kept back and written by ReleaseHeld.
struct ConsoleOutput {
  std::string* capture = nullptr;
  bool at_line_start = true;
  bool hold = false;
  std::string held;  // UTF-8, written when the hold ends

  void Print(std::string_view text);      // no line end added
  void PrintLine(std::string_view text);  // text + line end
  void EndLine();                         // a line end only
  void Flush();
  void ReleaseHeld();  // ends the hold and writes what was kept back
};

}  // namespace qs
