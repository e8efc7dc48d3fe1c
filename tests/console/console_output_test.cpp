#include "console/console_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace qs {
namespace {

TEST(ConsoleOutputTest, CodePage437BecomesUtf8AndHeldLinesComeLater) {
  std::string seen;
  ConsoleOutput out;
  out.capture = &seen;
  out.PrintLine("\xC9\xCD\xBB \x84");  // ╔═╗ ä
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\n");
  EXPECT_TRUE(out.at_line_start);
  out.hold = true;  // a window covers the terminal
  out.Print("held ");
  out.PrintLine("line");
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\n");
  out.ReleaseHeld();
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\nheld line\n");
  EXPECT_FALSE(out.hold);
  out.Print("x");
  EXPECT_FALSE(out.at_line_start);
  EXPECT_EQ(seen.back(), 'x');
}

// Messages of a failed run go to the error stream: after a line that standard
// output left open, in the order written, and held back with the rest while
// a window covers the terminal.
TEST(ConsoleOutputTest, ErrorMessagesGoToTheirOwnStream) {
  std::string printed, errors;
  ConsoleOutput out;
  out.capture = &printed;
  out.error_capture = &errors;
  out.Print("reading directory...");
  out.ErrorPathLine("error: ", "/in/\x01", " doesn't exist");
  EXPECT_EQ(printed, "reading directory...\n");  // the open line is ended first
  EXPECT_EQ(errors, "error: /in/\u263A doesn't exist\n");
  EXPECT_TRUE(out.at_line_start);
  out.ErrorLine("a critical error occurred: disk full");
  EXPECT_EQ(printed, "reading directory...\n");
  EXPECT_EQ(errors, "error: /in/\u263A doesn't exist\na critical error occurred: disk full\n");

  errors.clear();
  out.hold = true;
  out.ErrorLine("held \x84");
  EXPECT_EQ(errors, "");
  out.ReleaseHeld();
  EXPECT_EQ(errors, "held \u00E4\n");

  // Without a stream of their own (most tests) they go with the rest.
  std::string together;
  ConsoleOutput plain;
  plain.capture = &together;
  plain.PrintLine("banner");
  plain.ErrorLine("bad");
  EXPECT_EQ(together, "banner\nbad\n");
}

// The same bytes printed as code page 437 text (mail) and as file-system text
// (paths, INI values, arguments).
TEST(ConsoleOutputTest, TerminalBytesOfBothKindsOfText) {
  const struct {
    const char* what;
    std::string input;
    std::string as_cp437;  // PrintLine
    std::string as_raw;    // PrintLineRaw
  } cases[] = {
      {"ascii", "/srv/fido/in", "/srv/fido/in", "/srv/fido/in"},
      {"utf-8 umlaut", "/srv/fido/\xC3\x9C" "bertragung", "/srv/fido/\u251C\u00A3bertragung",
       "/srv/fido/\u00DCbertragung"},
      {"cp437 umlaut", "\x9A" "ber", "\u00DCber", "\u00DCber"},
      {"utf-8 of 3 and 4 bytes", "\xE2\x82\xAC \xF0\x9F\x93\x81", "\u0393\u00E9\u00BC \u2261\u0192\u00F4\u00FC",
       "\u20AC \U0001F4C1"},
      {"no-break space", "a\xC2\xA0" "b", "a\u252C\u00E1b", "a\u00A0b"},
      {"escape sequence", "\x1B[2J", "\x1B[2J", "\u2190[2J"},
      {"line ends", "a\r\nb", "a\r\nb", "a\u266A\u25D9b"},
      {"delete and nul", std::string("\x7F\0x", 3), std::string("\x7F\0x", 3), "\u2302 x"},
      {"encoded C1 control", "\xC2\x9B" "2J", "\u252C\u00A22J", "\u252C\u00A22J"},
      {"cut sequence at the end", "a\xC3", "a\u251C", "a\u251C"},
      {"cut sequence inside", "\xF0\x9F\x93" "x", "\u2261\u0192\u00F4x", "\u2261\u0192\u00F4x"},
      {"stray continuation byte", "\x80", "\u00C7", "\u00C7"},
      {"overlong slash", "\xC0\xAF", "\u2514\u00BB", "\u2514\u00BB"},
      {"overlong 3 bytes", "\xE0\x80\x80", "\u03B1\u00C7\u00C7", "\u03B1\u00C7\u00C7"},
      {"surrogate", "\xED\xA0\x80", "\u03C6\u00E1\u00C7", "\u03C6\u00E1\u00C7"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\u2320\u00C9\u00C7\u00C7", "\u2320\u00C9\u00C7\u00C7"},
      {"lead byte F5", "\xF5\x80", "\u2321\u00C7", "\u2321\u00C7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cp437, raw;
    ConsoleOutput out;
    out.capture = &cp437;
    out.PrintLine(c.input);
    out.capture = &raw;
    out.PrintLineRaw(c.input);
    EXPECT_EQ(cp437, c.as_cp437 + "\n");
    EXPECT_EQ(raw, c.as_raw + "\n");
    EXPECT_EQ(TerminalTextOfRaw(c.input), c.as_raw);
  }
}

TEST(ConsoleOutputTest, PathLinesMixBothKindsAndKeepTheLineState) {
  std::string seen;
  ConsoleOutput out;
  out.capture = &seen;
  out.PrintRaw("/tmp/\xC3\x9C\n");  // a line end in a name is no line end
  EXPECT_FALSE(out.at_line_start);
  out.EndLine();
  out.hold = true;
  out.PrintPathLine("\xAF ", "/srv/\xC3\x9C", " doesn't exist \x84");  // » ... ä
  EXPECT_TRUE(out.at_line_start);
  out.Print("creating file list ");
  out.PrintRaw("/srv/\xC3\xA4.txt");
  EXPECT_FALSE(out.at_line_start);
  out.PrintLine("... done");
  out.ReleaseHeld();
  EXPECT_EQ(seen,
            "/tmp/\u00DC\u25D9\n"
            "\u00BB /srv/\u00DC doesn't exist \u00E4\n"
            "creating file list /srv/\u00E4.txt... done\n");
  seen.clear();
  out.PrintRaw("");
  out.PrintLineRaw("");
  EXPECT_EQ(seen, "\n");
}

// The real program shows UTF-8 paths from its INI and its command line as
// they are, and its log holds them as the same bytes beside file names from
// mail, which are code page 437 and converted.
TEST(ConsoleOutputTest, ProgramShowsAndLogsUtf8PathsUnchanged) {
  test::TempDir dir;
  for (const char* d : {"db", "bad", "log"}) mkdir((dir / d).c_str(), 0700);
  std::filesystem::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
  const std::string extract = dir.path() + "\xC3\x9C" "bertragung/";  // Übertragung
  test::WriteWholeFile(dir / "QORVSIFT.INI",
                       "[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=\xC3\x9C" "bertragung\n"
                       "EXTRACTBADPATH=bad\nLOGPATH=log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\n[END]\n");
  auto run = [&](const std::string& arguments) {
    return test::RunCommand("cd '" + dir.path() + "' && ./qorvsift " + arguments + " </dev/null");
  };

  test::CommandResult r = run("-T");
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_NE(r.output.find("\n" + extract + " doesn't exist\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nreason: " + extract + " doesn't exist\n"), std::string::npos) << r.output;

  r = run("'-E=" + extract + "' x.txt");
  EXPECT_EQ(r.exit_code, 254) << r.output;
  EXPECT_NE(r.output.find("\n" + extract + " doesn't exist\n"), std::string::npos) << r.output;

  mkdir(extract.c_str(), 0700);
  r = run("-T");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  test::WriteWholeFile(dir / "mail.txt", "Subject: \x9A" "ber.bin\nbegin 644 \x9A" "ber.bin\n#86)C\n`\nend\n");
  r = run("mail.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(test::ReadWholeFile(extract + "\xC3\x9C" "ber.bin"), "abc");
  const std::string log = test::ReadWholeFile(dir / "log/QORVSIFT.LOG");
  EXPECT_NE(log.find(" " + extract + "\xC3\x9C" "ber.bin\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("- \"\xC3\x9C" "ber.bin\"\r\n"), std::string::npos) << log;

  r = run("'-L" + extract + "liste.txt'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("creating file list " + extract + "liste.txt... done\n"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace qs
