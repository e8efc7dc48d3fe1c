/*
 * Feeds whole command lines to the parser and compares the run state it leaves behind: the command
 * set, the chosen path, the input list, the pre-scan pattern and the extract directory. Parse
 * builds a fresh RunState for each line, so cases cannot affect one another, and returns that
 * state with the captured console text. The remaining tests call the helpers directly: access to
 * single arguments, joining of quoted words from a raw line, and the usage text.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_output.h"
#include "support/test_support.h"

namespace qs {
namespace {

// Cuts the last character without looking at it, so the path must end in a slash, as the TempDir
// paths used here do.
std::string RemoveTrailingSlash(const std::string& path) { return path.substr(0, path.size() - 1); }

struct Parsed {
  RunState run;
  std::string printed;
};

Parsed Parse(std::vector<std::string> words) {
  Parsed p;
  // Element 0 is the program's own path; the words to be parsed start at index 1.
  p.run.args.push_back("/opt/qorvsift/qorvsift");
  for (auto& w : words) p.run.args.push_back(w);
  ConsoleOutput out;
  // The capture points into p, so p must outlive every print through out; out is gone once this
  // function returns.
  out.capture = &p.printed;
  ParseCommandLine(p.run, out);
  return p;
}

TEST(CommandLineTest, EveryCommandSet) {
  test::TempDir out_dir;
  const std::string out = RemoveTrailingSlash(out_dir.path());
  const struct {
    std::vector<std::string> args;
    // One bit per stage, bit 0 being the lowest: 0x0131 is bits 0, 4, 5 and 8, and 0x2C39 is bits
    // 0, 3, 4, 5, 10, 11 and 13. A file name together with -X gives 0x2439, which is 0x2C39
    // without bit 11 (0x0800).
    uint16_t set;
    // The last file name or the whole -R argument. Other switches leave it alone, so "a.txt -T"
    // selects the set of -T but still has a.txt here.
    const char* command_path;
    // Stays true even where -R decides the set. Against -T, -L, -M, -V and -C, -X wins in the
    // orders listed.
    bool x_given;
  } cases[] = {
      {{"-T"}, 0x0081, "", false},
      {{"-TEST"}, 0x0081, "", false},
      {{"-t"}, 0x0081, "", false},
      {{"-L"}, 0x0131, "", false},
      {{"-Lout.txt"}, 0x0131, "", false},
      {{"-LIST"}, 0x0131, "", false},
      {{"-M"}, 0x1031, "", false},
      {{"-MANUAL"}, 0x1031, "", false},
      {{"-V"}, 0x0071, "", false},
      {{"-R=/in/*.PKT"}, 0x0003, "-R=/in/*.PKT", false},
      {{"-C"}, 0x2C35, "", false},
      {{"-CHECKDIR"}, 0x2C35, "", false},
      {{"mail.pkt"}, 0x2C39, "mail.pkt", false},
      {{"-"}, 0x2C39, "-", false},  // a lone dash is a name
      {{"-X"}, 0x2C31, "", true},
      {{"-x"}, 0x2C31, "", true},
      {{"-X", "in/*.pkt"}, 0x2439, "in/*.pkt", true},
      {{"in/*.pkt", "-X"}, 0x2439, "in/*.pkt", true},
      {{"-X", "-R=/in/*.*"}, 0x0003, "-R=/in/*.*", true},
      {{"-X", "-T"}, 0x2C31, "", true},
      {{"-T", "-X"}, 0x2C31, "", true},
      {{"-X", "-L"}, 0x2C31, "", true},
      {{"-X", "-M"}, 0x2C31, "", true},
      {{"-X", "-V"}, 0x2C31, "", true},
      {{"-X", "-C"}, 0x2C31, "", true},
      {{"-X", "-E=" + out}, 0x2C31, "", true},
      {{"-E=" + out, "-X"}, 0x2C31, "", true},
      {{"-Q"}, 0x4000, "", false},
      {{"-h"}, 0x4000, "", false},
      {{"--help"}, 0x4000, "", false},
      {{"-E"}, 0x4000, "", false},  // no directory given
      {{"-T", "a.txt"}, 0x2C39, "a.txt", false},  // the later argument decides
      {{"a.txt", "-T"}, 0x0081, "a.txt", false},
      {{"a.txt", "-Q"}, 0x4000, "a.txt", false},
      {{"a.txt", "b.txt", "c.txt"}, 0x2C39, "c.txt", false},
      {{"a.txt", "-E=" + out}, 0x2C39, "a.txt", false},  // -E= leaves the set alone
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.run.command_set, c.set);
    EXPECT_EQ(p.run.command_path, c.command_path);
    EXPECT_EQ(p.run.x_given, c.x_given);
    // Holds for -Q and a bare -E too: parsing only selects bit 14 (0x4000) and leaves the printing
    // to that stage.
    EXPECT_EQ(p.printed, "");
  }
}

// The names keep their order, the switch between them is left out, a blank inside an argument does
// not split it, and a wildcard is stored unexpanded.
TEST(CommandLineTest, FileArgumentsAllGoIntoTheInputList) {
  Parsed p = Parse({"a.pkt", "-X", "dir/b c.msg", "in/*.txt"});
  EXPECT_EQ(p.run.input_paths, (std::vector<std::string>{"a.pkt", "dir/b c.msg", "in/*.txt"}));
  EXPECT_EQ(p.run.command_set, 0x2439);
}

TEST(CommandLineTest, PrescanPatternIsTheTextAfterTheFirstEquals) {
  const struct {
    const char* arg;
    const char* pattern;
  } cases[] = {
      {"-R=/in/*.PKT", "/in/*.PKT"},
      {"-READDIR=/in/*.PKT", "/in/*.PKT"},
      {"-R=/a=b/*.*", "/a=b/*.*"},
      {"-R", "*.*"},
      {"-READDIR", "*.*"},
      {"-r=x", "x"},
  };
  for (const auto& c : cases) {
    Parsed p = Parse({c.arg});
    EXPECT_EQ(p.run.prescan_pattern, c.pattern) << c.arg;
    // The path keeps the argument as typed, switch included; only prescan_pattern is cut.
    EXPECT_EQ(p.run.command_path, c.arg);
    EXPECT_EQ(p.run.command_set, 0x0003);
  }
}

TEST(CommandLineTest, ExtractDirectory) {
  test::TempDir dir;
  const std::string bare = RemoveTrailingSlash(dir.path());
  // Short and long form, with and without the trailing slash.
  for (const std::string& arg : {"-E=" + bare, "-EXTRACT=" + bare, "-e=" + dir.path()}) {
    Parsed p = Parse({"-X", arg});
    // Every form ends up with exactly one trailing slash, whether or not the argument had one.
    EXPECT_EQ(p.run.extract_override, dir.path()) << arg;
    EXPECT_EQ(p.run.command_set, 0x2C31) << arg;
    EXPECT_EQ(p.printed, "");
  }
  // A missing directory is reported and stops the run, whatever else the line says.
  const std::string missing = dir.path() + "no/such";
  const std::vector<std::vector<std::string>> lines = {
      {"-E=" + missing},
      {"-E=" + missing, "-X"},
      {"-X", "-E=" + missing},
      {"-E=" + missing, "mail.pkt"},
      {"-E=" + missing, "-T"},
  };
  for (const auto& args : lines) {
    Parsed p = Parse(args);
    // The set is compared as a whole: no other stage bit may remain beside CmdStop, even when a
    // file name or -T follows the bad directory.
    EXPECT_EQ(p.run.command_set, CmdStop) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    // The argument had no trailing slash; the one in the message was added before the directory
    // was looked up or reported.
    EXPECT_EQ(p.printed, "\n" + missing + "/ doesn't exist\n");
  }
  // A file is not a directory.
  test::WriteWholeFile(dir / "file", "x");
  // The / operator binds tighter than +, so the argument is "-E=" followed by the full path of the
  // file.
  Parsed p = Parse({"-E=" + dir / "file"});
  EXPECT_EQ(p.run.command_set, CmdStop);
}

// The count leaves out the program's path, while index 0 still returns it. An index outside the
// list, negative ones included, gives an empty string.
TEST(CommandLineTest, ArgumentAccess) {
  RunState run;
  run.args = {"/usr/bin/qorvsift", "-T", "my file.txt"};
  EXPECT_EQ(ArgumentCount(run), 2);
  EXPECT_EQ(GetArgument(run, 0), "/usr/bin/qorvsift");
  EXPECT_EQ(GetArgument(run, 2), "my file.txt");  // as the shell passed it
  EXPECT_EQ(GetArgument(run, 3), "");
  EXPECT_EQ(GetArgument(run, -1), "");
  RunState empty;
  // With no program path at all the count is 0, not -1.
  EXPECT_EQ(ArgumentCount(empty), 0);
}

// A raw line is first split into words, and quoted words are then joined again with single blanks.
// The quote characters vanish wherever they stand: ab"c"d becomes abcd, and a quote may open in
// the middle of a word, as in -E="C:\MY OUT".
TEST(QuoteJoiningTest, QuotedNamesWithBlanksAreOneArgument) {
  const struct {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"-T", {"-T"}},
      {"  a.txt   b.txt ", {"a.txt", "b.txt"}},
      {"\"my file.txt\" -X", {"my file.txt", "-X"}},
      {"\"a  b\"", {"a b"}},  // blanks between words collapse to one
      {"-E=\"C:\\MY OUT\" x", {"-E=C:\\MY OUT", "x"}},
      {"\"unbalanced a b c", {"unbalanced a b c"}},  // takes every remaining word
      {"x \"open\" \"y z", {"x", "open", "y z"}},
      {"ab\"c\"d", {"abcd"}},
      {"\"\" b", {}},  // an empty first argument ends the count
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words = SplitRawWords(c.line);
    // An assertion rather than an expectation, because the loop below relies on the count.
    ASSERT_EQ(JoinedArgumentCount(words), static_cast<int>(c.args.size()));
    // Joined arguments are numbered from 1, hence i + 1.
    for (size_t i = 0; i < c.args.size(); ++i)
      EXPECT_EQ(JoinedArgument(words, static_cast<int>(i + 1)), c.args[i]);
    // One past the last argument must read as empty. For the line starting with an empty pair of
    // quotes this asks for argument 1, so the word b behind it is not returned there.
    EXPECT_EQ(JoinedArgument(words, static_cast<int>(c.args.size() + 1)), "");
  }
}

// The literals below join into one string, and the comparison covers all of it, including the
// empty first line and the column alignment.
TEST(UsageTest, ExactText) {
  std::string printed;
  ConsoleOutput out;
  out.capture = &printed;
  ShowUsage(out);
  EXPECT_EQ(printed,
            "\n"
            "Function: decodes with UUENCODE, XXENCODE, BASE64 or BINHEX encoded files out\n"
            "          of text files, Fido-PKT-/MSG- or ZConnect files\n"
            "Usage: QORVSIFT [parameters]\n"
            "Valid commands are:\n"
            "  -T[EST]                to test INI file\n"
            "  filename               to decode (wildcars may be used)\n"
            "  -R[EADDIR]=filename    to scan a directory before calling an unpacker\n"
            "                         (e.g. -R=/var/spool/fido/pack/*.PKT)\n"
            "  -C[HECKDIR]            to decode all new files since last READDIR-call\n"
            "  -E[XTRACT]=path        write all decoded files in path \"path\" (overrides\n"
            "                         setting in INI file\n"
            "  -X                     single: scan database for complete files\n"
            "                         otherwise: decoded files remain in database\n"
            "  -L[IST][filename]      creates filelist of database [into file]\n"
            "  -M[ANUAL]              to modify database manually\n"
            "  -V[ERIFY]              to verify database\n");
}

}  // namespace
}  // namespace qs
