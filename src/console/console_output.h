// The one routine through which the program prints lines: the banner,
// statistics and listings to standard output, the messages of a stopped or
// failed run to standard error.
#pragma once
#include <string>
#include <string_view>

namespace qs {

// Text handed to Print / PrintLine is code page 437 (the program's own texts,
// text from mail); it reaches the terminal as UTF-8. Paths and names from the
// Linux side (INI values, command-line arguments, directory entries) are
// already UTF-8 and go through PrintRaw / PrintLineRaw / PrintPathLine.
// A test sets `capture` to receive the converted text instead of standard
// output. While `hold` is set (a full-screen window covers the terminal) the
// text is kept back and written by ReleaseHeld.
//
// The Error* routines print the messages of a stopped or failed run (stop
// texts, critical errors, INI errors, files that could not be created) to
// standard error. A test sets `error_capture` to receive them apart;
// without it they go to `capture` with the rest.
struct ConsoleOutput {
  std::string* capture = nullptr;
  std::string* error_capture = nullptr;
  bool at_line_start = true;
  // Countdowns and spinners that redraw their line with a carriage return
  // are drawn only while this is set; the program clears it when standard
  // output is not a terminal (cron, pipes, log files).
  bool redraw = true;
  bool hold = false;
  std::string held;         // UTF-8, written when the hold ends
  std::string held_errors;  // the same for standard error

  void Print(std::string_view text);      // no line end added
  void PrintLine(std::string_view text);  // text + line end
  void EndLine();                         // a line end only
  // File-system bytes: see TerminalTextOfRaw. No line end inside the text
  // survives as a line end; PrintLineRaw adds its own.
  void PrintRaw(std::string_view text);
  void PrintLineRaw(std::string_view text);
  // before + path + after + line end: the fixed texts in code page 437, the
  // path as file-system bytes ("error: " + directory + " doesn't exist").
  void PrintPathLine(std::string_view before, std::string_view path, std::string_view after);
  // To standard error: a code page 437 text + line end; and before + path
  // + after + line end as PrintPathLine. When standard output stands in the
  // middle of a line (a countdown, "reading directory..."), that line is
  // ended first, so the message starts a line of its own on a terminal.
  void ErrorLine(std::string_view text);
  void ErrorPathLine(std::string_view before, std::string_view path, std::string_view after);
  void Flush();
  void ReleaseHeld();  // ends the hold and writes what was kept back

 private:
  void Emit(const std::string& utf8, bool ends_line);
  void EmitError(std::string utf8);
};

// What the terminal gets for file-system bytes: well-formed UTF-8 passes
// unchanged, except that no control character gets through: bytes below 0x20
// and 0x7F show as their code page 437 glyphs, and so do the bytes of an
// encoded C1 control (U+0080..U+009F) and every byte that is not part of a
// well-formed UTF-8 sequence (overlong forms, surrogates, values above
// U+10FFFF, cut sequences, stray continuation bytes).
std::string TerminalTextOfRaw(std::string_view bytes);
// Length of the well-formed UTF-8 sequence of a printable character at
// bytes[i] (1 for printable ASCII); 0 when the byte starts none.
size_t PrintableUtf8Length(std::string_view bytes, size_t i);

}  // namespace qs
