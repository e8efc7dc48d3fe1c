// [GENERAL] keys, ParseNumber and the line syntax of QORVSIFT.INI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "config/ini_test_support.h"
#include "config/settings.h"

namespace qs {
namespace {

using test::ErrorAt;
using test::kBaseGeneral;
using test::kBaseLines;
using test::ReadIni;
using test::TempDir;

// Makes the three directories that the lines of kBaseGeneral name. Without them the reader would
// ask "Create (Yes/No/All) ?" and, with no keyboard, answer No and stop, so tests that expect
// empty output or an error on a later line would fail on the directory instead. The result of
// mkdir is not looked at.
void MakeBaseDirectories(const TempDir& dir) {
  for (const char* name : {"db", "ex", "bad"}) mkdir((dir / name).c_str(), 0700);
}

// The cases fix three rules. The last character must be a digit, or the result is 0: "12x" and "12
// " give 0. Other characters before it are skipped, so "a1b2c3" gives 123 and "1 2" gives 12. A
// "$" switches to hexadecimal, also after a minus: "-$10" gives -16. Callers that must refuse bad
// text cannot learn it from the result, since 0 is also a valid number.
TEST(ParseNumberTest, LenientReading) {
  const struct {
    const char* text;
    // Signed 32 bits: "$FFFFFFFF" is exactly nine characters, so nothing of it is cut, and its bit
    // pattern reads as -1.
    int32_t value;
  } cases[] = {
      {"0", 0},          {"12", 12},           {"-12", -12},       {"+7", 7},
      {"  42", 42},      {"$FF", 255},         {"$ff", 255},       {"-$10", -16},
      {"1x2", 12},       {"x12", 12},          {"12x", 0},         {"", 0},
      {"x", 0},          {"abc", 0},           {"-", 0},           {"$", 0},
      {"1 2", 12},       {"12 ", 0},           {"--5", -5},        {"a1b2c3", 123},
      // Only the last nine characters count.
      {"1234567890", 234567890}, {"9999999999", 999999999},
      {"x1234567890", 234567890},
      {"$FFFFFFFF", -1}, {"32769", 32769},    {"-1", -1},
  };
  // The text is printed between quotes because some cases differ only in leading or trailing
  // blanks.
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

// The defaults matter to the other tests: a setting that still holds its default there shows that
// a line was ignored or never reached, as with DELDAYS 5 and MEMSIZE 2047.
TEST(SettingsTest, DefaultsAndFileOptions) {
  Settings s;
  EXPECT_EQ(s.DELDAYS, 5);
  EXPECT_EQ(s.CRITICALSUBJLEN, 255);
  EXPECT_EQ(s.FILEDESCSTYLE, "$SUBJECT ($AREA)");
  EXPECT_EQ(s.TEXTMARK, "Subject:");
  EXPECT_EQ(s.SPLITTEXT, "x:[ ]");
  EXPECT_TRUE(s.AUTOFILEEXTENSION);
  EXPECT_EQ(s.USELONGNAMES, 1);
  EXPECT_EQ(s.USEBASE64HEADER, 2);
  // The same number that MEMSIZE=AUTO stores, so a file without the key and one with AUTO give
  // equal settings.
  EXPECT_EQ(s.MEMSIZE, 2047);
  EXPECT_EQ(s.DUPEHANDLING, kDupeCompare);
  EXPECT_EQ(s.FILEDESC, 0);
  // The low eight bits are on. The bit 0x0100 is off by default and comes in with STATISTICEVER,
  // which turns ALL into 0x01FF in the table below.
  EXPECT_EQ(s.LOGLEVEL, 0x00FF);
  EXPECT_TRUE(s.AskBeforeCreate);
  // The option is a plain bool while the setting has three values: the default 1 and
  // kLongNamesForce both give true, only kLongNamesNo gives false.
  EXPECT_TRUE(FileOptionsFrom(s).use_long_names);
  s.USELONGNAMES = kLongNamesForce;
  EXPECT_TRUE(FileOptionsFrom(s).use_long_names);
  s.USELONGNAMES = kLongNamesNo;
  EXPECT_FALSE(FileOptionsFrom(s).use_long_names);
}

// One key line after the three directories: either the stored value or the
// exact reason reported for line 5.
TEST(GeneralKeysTest, StoredValueOrError) {
  using Check = std::function<void(const Settings&)>;
  // Keys differ in how strictly they read a number. DELDAYS=1x2 is refused although ParseNumber
  // makes 12 of it, while MEMSIZE=AUTOMATIC is accepted as 0. Lists allow blanks after a comma but
  // not before it, and an empty entry between two commas is an error, yet an empty list is valid
  // and stores 0. Quoted texts that are too long are shortened without an error: LOGMAILAREA keeps
  // 80 of 100 characters, TEXTMARK 60 of 70.
  const struct {
    std::string line;
    std::string reason;  // empty: the line is valid
    // Null for the lines that are refused, as they leave no new value to look at.
    Check check;
  } cases[] = {
      {"DELDAYS=10", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 10); }},
      {"DELDAYS=0", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 0); }},
      {"DELDAYS= 7 ", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 7); }},
      {"DELDAYS=32767", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 32767); }},
      {"DELDAYS=-1", "invalid DELDAY setting", nullptr},
      {"DELDAYS=abc", "invalid DELDAY setting", nullptr},
      {"DELDAYS=1x2", "invalid DELDAY setting", nullptr},
      {"DELDAYS=", "invalid DELDAY setting", nullptr},
      {"DELDAYS=40000", "invalid DELDAY setting", nullptr},
      {"DELDAYS=70000", "invalid DELDAY setting", nullptr},
      {"CRITICALSUBJLEN=100", "", [](const Settings& s) { EXPECT_EQ(s.CRITICALSUBJLEN, 100); }},
      {"CRITICALSUBJLEN=-1", "", [](const Settings& s) { EXPECT_EQ(s.CRITICALSUBJLEN, 255); }},
      {"CRITICALSUBJLEN=255", "", [](const Settings& s) { EXPECT_EQ(s.CRITICALSUBJLEN, 255); }},
      {"CRITICALSUBJLEN=256", "invalid CRITICALSUBJLEN setting", nullptr},
      {"MEMSIZE=AUTO", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 2047); }},
      {"MEMSIZE=auto", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 2047); }},
      {"MEMSIZE=512", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 512); }},
      {"MEMSIZE=32768", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 32768); }},
      {"MEMSIZE=32769", "invalid MEMSIZE setting", nullptr},
      {"MEMSIZE=-1", "invalid MEMSIZE setting", nullptr},
      {"MEMSIZE=65536", "invalid MEMSIZE setting", nullptr},  // not taken as 0
      {"MEMSIZE=70000", "invalid MEMSIZE setting", nullptr},  // not taken as 4464
      {"MEMSIZE=0", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 0); }},
      {"MEMSIZE=AUTOMATIC", "", [](const Settings& s) { EXPECT_EQ(s.MEMSIZE, 0); }},
      {"DUPEHANDLING=SKIP", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 0); }},
      {"DUPEHANDLING=overwrite", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 1); }},
      {"DUPEHANDLING=RENAME", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 2); }},
      {"DUPEHANDLING=RENAMEEXT", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 3); }},
      {"DUPEHANDLING=COMPAREALL", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 5); }},
      {"DUPEHANDLING=KEEP", "", [](const Settings& s) { EXPECT_EQ(s.DUPEHANDLING, 6); }},
      {"DUPEHANDLING=ren", "invalid DUPEHANDLING setting: REN", nullptr},
      {"FILEDESC=BBS,4DOS", "", [](const Settings& s) { EXPECT_EQ(s.FILEDESC, 3); }},
      {"FILEDESC=4dos", "", [](const Settings& s) { EXPECT_EQ(s.FILEDESC, 2); }},
      {"FILEDESC=", "", [](const Settings& s) { EXPECT_EQ(s.FILEDESC, 0); }},
      {"FILEDESC=BBS, 4DOS", "", [](const Settings& s) { EXPECT_EQ(s.FILEDESC, 3); }},
      {"FILEDESC=BBS ,4DOS", "invalid command: FILEDESC=BBS ,4DOS (BBS )", nullptr},
      {"FILEDESC=BBS,TXT", "invalid command: FILEDESC=BBS,TXT (TXT)", nullptr},
      {"LOGLEVEL=", "", [](const Settings& s) { EXPECT_EQ(s.LOGLEVEL, 0); }},
      {"LOGLEVEL=ALL,STATISTICEVER", "",
       [](const Settings& s) { EXPECT_EQ(s.LOGLEVEL, 0x01FF); }},
      {"LOGLEVEL=extract, errors,  skip", "",
       [](const Settings& s) { EXPECT_EQ(s.LOGLEVEL, kLogExtract | kLogErrors | kLogSkip); }},
      {"LOGLEVEL=FILEDESC,DELETE,RENAME,OVERWRITE,STATISTICDATA", "",
       [](const Settings& s) { EXPECT_EQ(s.LOGLEVEL, 0x00DA); }},
      {"LOGLEVEL=EXTRACT,ERROR", "invalid command: LOGLEVEL=EXTRACT,ERROR (ERROR)", nullptr},
      {"LOGLEVEL=EXTRACT,,SKIP", "invalid command: LOGLEVEL=EXTRACT,,SKIP ()", nullptr},
      {"TEXTMARK=\"Betreff:\"", "", [](const Settings& s) { EXPECT_EQ(s.TEXTMARK, "Betreff:"); }},
      {"TEXTMARK=\"\"", "", [](const Settings& s) { EXPECT_EQ(s.TEXTMARK, ""); }},
      {"TEXTMARK=\"", "", [](const Settings& s) { EXPECT_EQ(s.TEXTMARK, ""); }},
      {"TEXTMARK=Subject:", "inverted commans missing: TEXTMARK=Subject:", nullptr},
      {"TEXTMARK=\"Subject:", "inverted commans missing: TEXTMARK=\"Subject:", nullptr},
      {"SPLITTEXT=\"(x/ )\"", "", [](const Settings& s) { EXPECT_EQ(s.SPLITTEXT, "(x/ )"); }},
      {"LOGMAILAREA=\"/Log/QorvSift\"", "",
       [](const Settings& s) { EXPECT_EQ(s.LOGMAILAREA, "/Log/QorvSift"); }},
      {"LOGMAILAREA=\"" + std::string(100, 'a') + "\"", "",
       [](const Settings& s) { EXPECT_EQ(s.LOGMAILAREA, std::string(80, 'a')); }},
      {"FILEDESCSTYLE=\"$SUBJECT\"", "",
       [](const Settings& s) { EXPECT_EQ(s.FILEDESCSTYLE, "$SUBJECT"); }},
      // A value is at most 127 characters: a longer quoted text loses its closing quote.
      {"FILEDESCSTYLE=\"" + std::string(130, 'd') + "\"",
       "inverted commans missing: FILEDESCSTYLE=\"" + std::string(130, 'd') + "\"", nullptr},
      {"TEXTMARK=\"" + std::string(70, 't') + "\"", "",
       [](const Settings& s) { EXPECT_EQ(s.TEXTMARK, std::string(60, 't')); }},
      {"AUTOFILEEXTENSION=NO", "", [](const Settings& s) { EXPECT_FALSE(s.AUTOFILEEXTENSION); }},
      {"FORCEFILEJOINING=yes", "", [](const Settings& s) { EXPECT_TRUE(s.FORCEFILEJOINING); }},
      {"ZIPMAGIC95COMPATIBILITY=YES", "",
       [](const Settings& s) { EXPECT_TRUE(s.ZIPMAGIC95COMPATIBILITY); }},
      {"FORCEFILEJOINING=Y", "invalid command: FORCEFILEJOINING=Y", nullptr},
      {"USELONGNAMES=NO", "", [](const Settings& s) { EXPECT_EQ(s.USELONGNAMES, 0); }},
      {"USELONGNAMES=FORCE", "", [](const Settings& s) { EXPECT_EQ(s.USELONGNAMES, 2); }},
      {"USELONGNAMES=AUTO", "invalid command: USELONGNAMES=AUTO", nullptr},
      {"USEBASE64HEADER=YES", "", [](const Settings& s) { EXPECT_EQ(s.USEBASE64HEADER, 1); }},
      {"USEBASE64HEADER=NO", "", [](const Settings& s) { EXPECT_EQ(s.USEBASE64HEADER, 0); }},
      {"USEBASE64HEADER=FORCE", "invalid command: USEBASE64HEADER=FORCE", nullptr},
      // Key syntax: no blank before "=", blanks after it are fine, tabs are no blanks.
      {"DELDAYS =5", "invalid command: DELDAYS =5", nullptr},
      {"\tDELDAYS=5", "invalid command: \u25CB" "DELDAYS=5", nullptr},  // the tab shown as its glyph
      {"deldays=9", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 9); }},
      {"   DELDAYS=9   ", "", [](const Settings& s) { EXPECT_EQ(s.DELDAYS, 9); }},
      {"DELDAYS", "invalid command: DELDAYS", nullptr},
      {"NOSUCHKEY=1", "invalid command: NOSUCHKEY=1", nullptr},
      {"[general]", "invalid command: [general]", nullptr},
      {"[DECODEAREA]", "invalid command: [DECODEAREA]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::CheckIniCase({kBaseGeneral + c.line + "\n[END]\n", kBaseLines + 1, c.reason},
                       {.make_directories = MakeBaseDirectories,
                        .accepted = [&](const test::IniOutcome& r, const std::string&) {
                          // Calling an empty std::function throws, hence the test before the call.
                          if (c.check) c.check(r.config->settings);
                        }});
  }
}

TEST(GeneralKeysTest, AKeyReadAgainReplacesTheValueAndSectionsMayRepeat) {
  TempDir dir;
  MakeBaseDirectories(dir);
  // The [END] before the second [GENERAL] is needed: a section head inside an open section is
  // refused as an invalid command, as the "[general]" case above shows.
  auto r = ReadIni(dir, kBaseGeneral + "DELDAYS=3\n[END]\n[GENERAL]\nDELDAYS=8\n[END]\n");
  EXPECT_EQ(r->output, "");
  // The later value wins, even across two sections; DELDAYS=3 is replaced and not reported as a
  // duplicate.
  EXPECT_EQ(r->config->settings.DELDAYS, 8);
}

TEST(GeneralKeysTest, OnlyThePathsGivenEverythingElseDefault) {
  TempDir dir;
  MakeBaseDirectories(dir);
  auto r = ReadIni(dir, kBaseGeneral + "[END]\n");
  // Empty output also proves that no directory question was asked. ASSERT stops here because the
  // settings below mean little after a failed reading.
  ASSERT_EQ(r->output, "");
  ASSERT_EQ(r->code(), 0);
  const Settings& s = r->config->settings;
  // The file says only "db": the directory of the INI file is put in front and a slash added at
  // the end. The expected text relies on dir.path() itself ending with a slash.
  EXPECT_EQ(s.DATABASEPATH, dir.path() + "db/");
  EXPECT_EQ(s.EXTRACTPATH, dir.path() + "ex/");
  EXPECT_EQ(s.EXTRACTBADPATH, dir.path() + "bad/");
  // A path that is not given stays empty; it gets neither the INI directory nor a slash.
  EXPECT_EQ(s.LOGPATH, "");
  EXPECT_EQ(s.DELDAYS, 5);
  EXPECT_EQ(s.LOGLEVEL, 0x00FF);
  EXPECT_TRUE(r->config->netmail.filter.empty());
  EXPECT_TRUE(r->config->bink.WorkBuffer.empty());
}

TEST(GeneralKeysTest, DirectoriesRelativeToTheIniAbsoluteAsWrittenAlwaysWithSlash) {
  TempDir dir;
  TempDir other;
  MakeBaseDirectories(dir);
  // Both directories are made first so that neither path can lead to a question, which would spoil
  // the empty output expected below.
  mkdir((dir / "logs").c_str(), 0700);
  mkdir((other / "sum").c_str(), 0700);
  // The two values cover opposite cases: "./logs/" is relative and already has its slash, the
  // other is absolute and ends in "sum" without one.
  auto r = ReadIni(dir, kBaseGeneral + "LOGPATH=./logs/\nLOGSUMPATH=" + other.path() +
                            "sum\n[END]\n");
  ASSERT_EQ(r->output, "");
  // The "./" is dropped from the stored path and the slash that was there is not doubled.
  EXPECT_EQ(r->config->settings.LOGPATH, dir.path() + "logs/");
  EXPECT_EQ(r->config->settings.LOGSUMPATH, other.path() + "sum/");
}

TEST(FinalChecksTest, MissingOrEmptyDirectoriesNameTheFirstOneLacking) {
  // The three paths are checked in the order database, new files, bad new files, and the first one
  // lacking is the only one reported: the empty file lacks all three but names just the database.
  // As the check runs after the reading, the line number is that of the last line, 4 for a file of
  // four lines and 3 for one of three, whether or not an [END] closes the section.
  const struct {
    std::string ini;
    std::string output;
  } cases[] = {
      {"[GENERAL]\nEXTRACTPATH=ex\nEXTRACTBADPATH=bad\n[END]\n",
       ErrorAt(4, "path for database not defined")},
      // An empty value stays empty: it never becomes the root directory.
      {"[GENERAL]\nDATABASEPATH=\nEXTRACTPATH=ex\nEXTRACTBADPATH=bad\n",
       ErrorAt(4, "path for database not defined")},
      {"[GENERAL]\nDATABASEPATH=db\nEXTRACTBADPATH=bad\n[END]\n",
       ErrorAt(4, "path for new files not defined")},
      {"[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=ex\n", ErrorAt(3, "path for bad new files not defined")},
      // No line read at all: the reason alone.
      {"", "path for database not defined\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    TempDir dir;
    MakeBaseDirectories(dir);
    auto r = ReadIni(dir, c.ini);
    EXPECT_EQ(r->output, c.output);
    EXPECT_EQ(r->code(), kErrStop);
  }
}

TEST(LineSyntaxTest, ErrorLineNumbersCountEveryLineOfAFortyLineFile) {
  TempDir dir;
  MakeBaseDirectories(dir);
  std::string filler;
  // Gives 33 lines, empty ones and comments in turn, starting with an empty one. Both kinds have
  // to be counted for the numbers below to come out.
  for (int i = 0; i < 33; ++i) filler += (i % 2 ? "; comment\n" : "\n");
  // Line 7 fails.
  auto r = ReadIni(dir, kBaseGeneral + "DELDAYS=1\n; note\nMEMSIZE=99999\n" + filler);
  EXPECT_EQ(r->output, ErrorAt(7, "invalid MEMSIZE setting"));
  // A check after the last line names the last line (40).
  TempDir dir2;
  MakeBaseDirectories(dir2);
  auto r2 = ReadIni(dir2, "[GENERAL]\nEXTRACTPATH=ex\nEXTRACTBADPATH=bad\n" + filler +
                              "LOGLEVEL=ALL\n[END]\n; end\n; end\n");
  // 3 lines, 33 of filler, LOGLEVEL, [END] and two comments make 40. The comments after [END]
  // count too, although they are outside any section.
  EXPECT_EQ(r2->output, ErrorAt(40, "path for database not defined"));
}

TEST(LineSyntaxTest, LineEndsLfCrLfAndCrReadAlike) {
  // MEMSIZE=40000 is the eighth line and above the limit of 32768, so its reported number shows
  // how many line ends were counted. The empty sixth line makes two line ends meet, which must not
  // be taken for one.
  const std::string lines[] = {"; settings", "[general]", "DATABASEPATH=db", "EXTRACTPATH=ex",
                               "EXTRACTBADPATH=bad", "", "DELDAYS=12", "MEMSIZE=40000", "[END]"};
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    // PrintToString writes the control characters as escapes, so a failure shows which line end
    // was in use.
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    std::string ini;
    for (const auto& l : lines) ini += l + eol;
    TempDir dir;
    MakeBaseDirectories(dir);
    auto r = ReadIni(dir, ini);
    EXPECT_EQ(r->output, ErrorAt(8, "invalid MEMSIZE setting"));
    EXPECT_EQ(r->config->settings.DELDAYS, 12);
  }
}

// The file is read in blocks of 8192 bytes: a CR LF split between two blocks
// is still one line end, and a long line is one line however long it is.
TEST(LineSyntaxTest, LineEndsAcrossReadBlocks) {
  // The length excludes the line end. With 8191 the CR is the last byte of the first block and the
  // LF the first of the next; with 8190 both just fit; with 8192 both fall into the second block;
  // with 20000 the line reaches into the third block.
  for (size_t first_length : {size_t{8191}, size_t{8190}, size_t{8192}, size_t{20000}}) {
    SCOPED_TRACE(first_length);
    TempDir dir;
    MakeBaseDirectories(dir);
    // The semicolon is one of the first_length characters, hence the minus one.
    std::string ini = ";" + std::string(first_length - 1, 'c') + "\r\n";
    std::string general = kBaseGeneral;
    // Turns each LF of the base lines into CR LF. The search goes on at at + 2, behind the pair
    // just written; from at + 1 it would find the same LF again and never end.
    for (size_t at = general.find('\n'); at != std::string::npos; at = general.find('\n', at + 2)) {
      general.replace(at, 1, "\r\n");
    }
    ini += general + "DELDAYS=-1\r\n";
    auto r = ReadIni(dir, ini);
    EXPECT_EQ(r->output, ErrorAt(kBaseLines + 2, "invalid DELDAY setting"));
  }
}

TEST(LineSyntaxTest, SectionsCommentsAndLinesOutsideSections) {
  TempDir dir;
  MakeBaseDirectories(dir);
  // The values in places to be ignored are ones that would be errors inside a section (DELDAYS=-5,
  // MEMSIZE=99999), so an empty output proves that they were not read. The [END] without an open
  // section must pass as well. substr(10) takes off "[GENERAL]" and its line end, as the head is
  // written here with blanks and in mixed case.
  auto r = ReadIni(dir,
                   "QorvSift configuration\n"
                   "DELDAYS=-5\n"              // outside a section: ignored
                   "[UNKNOWN]\n"               // unknown head: ignored, no section opens
                   "MEMSIZE=99999\n"
                   "[END]\n"
                   "  [General]  \n" +
                       kBaseGeneral.substr(10) +
                       "; DELDAYS=-1\n"
                       "  ;MEMSIZE=99999\n"
                       "DELDAYS=2\n"
                       "[end]\n"
                       "MEMSIZE=99999\n"
                       "[GENERAL]\n"
                       "CRITICALSUBJLEN=50");  // last line without a line end, no [END]
  EXPECT_EQ(r->output, "");
  EXPECT_EQ(r->code(), 0);
  EXPECT_EQ(r->config->settings.DELDAYS, 2);
  // Still the default: each MEMSIZE line is either a comment or outside a section.
  EXPECT_EQ(r->config->settings.MEMSIZE, 2047);
  EXPECT_EQ(r->config->settings.CRITICALSUBJLEN, 50);
}

TEST(LineSyntaxTest, OverlongLinesAreCutAt255AndCountAsOneLine) {
  TempDir dir;
  MakeBaseDirectories(dir);
  // 300 characters: the closing quote is beyond 255 and lost.
  std::string longline = "SPLITTEXT=\"" + std::string(288, 's') + "\"";
  auto r = ReadIni(dir, kBaseGeneral + "DELDAYS=1\n" + longline + "\n[END]\n");
  // A value this long would lose its closing quote at 127 characters anyway, so it is the line
  // quoted in the reason, ending after 255 characters, that shows where the line was cut.
  EXPECT_EQ(r->output, ErrorAt(6, "inverted commans missing: " + longline.substr(0, 255)));
  // A cut line is one line: the next one keeps its number.
  TempDir dir2;
  MakeBaseDirectories(dir2);
  auto r2 = ReadIni(dir2, kBaseGeneral + "; " + std::string(400, 'c') + "\nDELDAYS=-3\n");
  EXPECT_EQ(r2->output, ErrorAt(6, "invalid DELDAY setting"));
}

TEST(LineSyntaxTest, TheFirstErrorEndsTheReading) {
  TempDir dir;
  MakeBaseDirectories(dir);
  auto r = ReadIni(dir, kBaseGeneral + "DELDAYS=9\nMEMSIZE=99999\nDELDAYS=1\nFOO\n");
  EXPECT_EQ(r->output, ErrorAt(6, "invalid MEMSIZE setting"));
  // Values stored before the error are kept, not reset, and DELDAYS=1 after it is no longer read.
  // Callers therefore have to look at the error code before using the settings.
  EXPECT_EQ(r->config->settings.DELDAYS, 9);
}

TEST(IniFileTest, UnreadableFileNamesThePathAndTheReason) {
  TempDir dir;
  // A directory under the name of an INI file: the path exists, so the reason has to be another
  // than for a missing file.
  mkdir((dir / "dir.ini").c_str(), 0700);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir / "QORVSIFT.INI", "No such file or directory"},
      {dir / "none/QORVSIFT.INI", "No such file or directory"},
      {dir / "dir.ini", "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::ConfigParts session;
    std::string output, errors;
    session.out.capture = &output;
    session.out.error_capture = &errors;
    {
      // The context lives only in this block, so it is gone before the captured texts are
      // compared.
      ConfigContext config = session.Context();
      ReadConfigurationFile(config, c.path);
    }
    EXPECT_EQ(output, "");  // all of it on standard error
    // The heading stands on its own line and each place tried follows on an indented line; with a
    // single path there is one such line.
    EXPECT_EQ(errors, "unable to read INI file\n  " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(session.error.Get(), kErrStop);
  }
}

TEST(IniFileTest, ErrorsNameTheFileOnStandardError) {
  TempDir dir;
  MakeBaseDirectories(dir);
  const std::string ini = dir / "QORVSIFT.INI";
  test::WriteWholeFile(ini, kBaseGeneral + "MEMSIZE=99999\n");
  test::ConfigParts session;
  std::string output, errors;
  session.out.capture = &output;
  session.out.error_capture = &errors;
  {
    ConfigContext config = session.Context();
    ReadConfigurationFile(config, ini);
  }
  EXPECT_EQ(output, "");
  // The usual line error comes first and the file name follows on a line of its own.
  EXPECT_EQ(errors, ErrorAt(5, "invalid MEMSIZE setting") + "INI file: " + ini + "\n");

  // An empty file: the reason alone, then the file.
  test::WriteWholeFile(ini, "");
  test::ConfigParts empty;
  // The same string serves both readings, so it is emptied for the second comparison to see only
  // the text of the empty file.
  errors.clear();
  empty.out.error_capture = &errors;
  {
    ConfigContext config = empty.Context();
    ReadConfigurationFile(config, ini);
  }
  // No line was read, so there is no number to give, but the file is still named.
  EXPECT_EQ(errors, "path for database not defined\nINI file: " + ini + "\n");
}

// Where the INI is looked for: the variable alone, or the program's directory
// and then the system-wide file.
TEST(IniLookupTest, CandidatesInOrder) {
  const struct {
    // Empty stands for no variable. A path given here is the only candidate, without the
    // system-wide file as a fallback.
    const char* variable;
    // May come with or without the closing slash: "/usr/bin" still gives "/usr/bin/QORVSIFT.INI".
    // An empty one adds no candidate, rather than "/QORVSIFT.INI" in the root directory.
    const char* program_directory;
    std::vector<std::string> expected;
  } cases[] = {
      {"", "/opt/qs/", {"/opt/qs/QORVSIFT.INI", "/etc/qorvsift/QORVSIFT.INI"}},
      {"", "/usr/bin", {"/usr/bin/QORVSIFT.INI", "/etc/qorvsift/QORVSIFT.INI"}},
      {"/home/p/my.ini", "/usr/bin/", {"/home/p/my.ini"}},
      {"", "", {"/etc/qorvsift/QORVSIFT.INI"}},  // the program's directory unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniCandidates(c.variable, c.program_directory), c.expected) << c.variable;
  }
}

TEST(IniLookupTest, OnlyAMissingFilePassesOnToTheNextPlace) {
  TempDir dir;
  mkdir((dir / "etc").c_str(), 0700);
  // These lie below etc because the paths in the INI file are relative to its own directory, not
  // to the place searched first.
  for (const char* name : {"etc/db", "etc/ex", "etc/bad"}) mkdir((dir / name).c_str(), 0700);
  test::WriteWholeFile(dir / "etc/QORVSIFT.INI", kBaseGeneral + "DELDAYS=9\n[END]\n");
  const std::string fallback = dir / "etc/QORVSIFT.INI";

  // The program's directory holds none: the next file is read.
  test::ConfigParts session;
  std::string output;
  session.out.capture = &output;
  {
    ConfigContext config = session.Context();
    // "bin" must not exist yet at this point, so that its candidate counts as missing; it is made
    // further down for the second half.
    ReadConfigurationFrom(config, {dir / "bin/QORVSIFT.INI", fallback});
  }
  // A file that is missing but followed by a readable one leaves no message and no error code.
  EXPECT_EQ(output, "");
  EXPECT_EQ(session.error.Get(), 0);
  EXPECT_EQ(session.settings.DELDAYS, 9);
  EXPECT_EQ(session.settings.DATABASEPATH, dir / "etc/db/");  // relative to that file

  // One that is there but cannot be read stops the search, with every reason.
  mkdir((dir / "bin").c_str(), 0700);
  // A directory takes the place of the INI file, which makes it present but unreadable.
  mkdir((dir / "bin/QORVSIFT.INI").c_str(), 0700);
  test::ConfigParts blocked;
  std::string errors;
  blocked.out.error_capture = &errors;
  {
    ConfigContext config = blocked.Context();
    // The three places are in turn missing, unreadable and good. The search must end at the
    // second: going on would run the program with settings from a file other than the one meant to
    // apply.
    ReadConfigurationFrom(config, {dir / "none/QORVSIFT.INI", dir / "bin/QORVSIFT.INI", fallback});
  }
  // The reasons are listed in the order tried, including the missing file that was passed over;
  // the fallback does not appear.
  EXPECT_EQ(errors, "unable to read INI file\n  " + (dir / "none/QORVSIFT.INI") +
                        ": No such file or directory\n  " + (dir / "bin/QORVSIFT.INI") +
                        ": Not a regular file\n");
  EXPECT_EQ(blocked.error.Get(), kErrStop);
  // The default of 5 and not the 9 of the fallback, so that file was not read.
  EXPECT_EQ(blocked.settings.DELDAYS, 5);
}

}  // namespace
}  // namespace qs
