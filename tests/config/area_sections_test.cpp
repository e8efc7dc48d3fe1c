// [DECODEAREA], [MODIFYAREA] and [EXTRACTPATH]: the entries a line gives, or
// the error it reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "config/area_tables.h"
#include "config/ini_test_support.h"
#include "config/settings.h"

namespace qs {
namespace {

using test::ErrorAt;
using test::kBaseGeneral;
using test::kBaseLines;
using test::ReadIni;
using test::TempDir;

// Creates the directories the test INI files refer to; "pics" and "zips" serve as extract targets.
// The result of mkdir is not checked, so a failure here only shows up later as an unexpected error
// about a directory.
void MakeDirectories(const TempDir& dir) {
  for (const char* name : {"db", "ex", "bad", "pics", "zips"}) mkdir((dir / name).c_str(), 0700);
}

// The three base directories, then `section` with the one line `line`.
// The line under test is line 6.
std::string SectionIni(const std::string& section, const std::string& line) {
  // "[END]" closes the base section before the tested one opens, and the last one closes the
  // tested section.
  return kBaseGeneral + "[END]\n" + section + "\n" + line + "\n[END]\n";
}
// After the base lines come "[END]", the section header and the line itself, hence the 3. A change
// to the layout of SectionIni has to be repeated here, or every expected error points at the wrong
// line.
constexpr int kLineUnderTest = kBaseLines + 3;

// The first character must be "+" or "-" and something must follow it. Only that one sign is taken
// off, so "++" includes the pattern "+". Patterns are stored in upper case and cut to 80
// characters, and errors in this section quote the line in upper case too.
TEST(DecodeAreaTest, LinesAndErrors) {
  const struct {
    std::string line;
    std::string reason;
    bool include;
    std::string pattern;
  } cases[] = {
      {"+fido.ger", "", true, "FIDO.GER"},
      {"-*", "", false, "*"},
      {"+*.GER", "", true, "*.GER"},
      {"++", "", true, "+"},
      {"+" + std::string(100, 'x'), "", true, std::string(80, 'X')},
      {"+", "incorrect line: +", false, ""},
      {"-", "incorrect line: -", false, ""},
      {"fido.ger", "incorrect line: FIDO.GER", false, ""},
      {"* fido", "incorrect line: * FIDO", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto table = [](const test::IniOutcome& r) -> auto& { return r.config->areas.DecodeAreaTable; };
    // An empty reason marks a line that must be accepted; any other text is the error expected at
    // the tested line.
    test::CheckIniCase({SectionIni("[DECODEAREA]", c.line), kLineUnderTest, c.reason},
                       {.make_directories = MakeDirectories,
                        .accepted =
                            [&](const test::IniOutcome& r, const std::string&) {
                              // ASSERT leaves the lambda when the count is wrong, so the lines
                              // after it never index an empty table.
                              ASSERT_EQ(table(r).size(), 1u);
                              EXPECT_EQ(table(r)[0].Include, c.include);
                              EXPECT_EQ(table(r)[0].Pattern, c.pattern);
                            },
                        .refused = [&](const test::IniOutcome& r, const std::string&) { EXPECT_TRUE(table(r).empty()); }});
  }
}

// A line needs three fields: pattern, action and a list of kinds joined by "+". Letter case does
// not matter, but blanks do: "FIDO, SHORTEN,PKT" is refused. The pattern may be empty, the list of
// kinds may not, and neither may it end in "+".
TEST(ModifyAreaTest, LinesAndErrors) {
  const struct {
    std::string line;
    bool valid;
    std::string pattern;
    uint8_t action;
    uint8_t kinds;
  } cases[] = {
      {"fido.*,SHORTEN,PKT", true, "FIDO.*", ModifyShorten, KindFidoPacket},
      {"*,delete,pkt+msg", true, "*", ModifyDelete, KindFidoPacket | KindFidoMessage},
      {",MAYDELETE,ZCONNECT+TEXT", true, "", ModifyMayDelete, KindZConnect | KindText},
      {"LOCAL,NO,TEXT+TEXT", true, "LOCAL", ModifyNo, KindText},
      {"A,NO,PKT+MSG+ZCONNECT+TEXT", true, "A", ModifyNo, 0x0F},
      {std::string(90, 'p') + ",NO,MSG", true, std::string(80, 'P'), ModifyNo, KindFidoMessage},
      {"FIDO,SHORTEN", false, "", 0, 0},
      {"FIDO,SHORTEN,", false, "", 0, 0},
      {"FIDO,SHORTEN,PKT+", false, "", 0, 0},
      {"FIDO,SHORTEN,PKT + MSG", false, "", 0, 0},
      {"FIDO,SHORTEN, PKT", false, "", 0, 0},
      {"FIDO, SHORTEN,PKT", false, "", 0, 0},
      {"FIDO,SHORT,PKT", false, "", 0, 0},
      {"FIDO,SHORTEN,PKTS", false, "", 0, 0},
      {"FIDO", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto table = [](const test::IniOutcome& r) -> auto& { return r.config->areas.ModifyAreaTable; };
    // The raw line, as written, names the fault.
    test::CheckIniCase({SectionIni("[ModifyArea]", c.line), kLineUnderTest, c.valid ? "" : "incorrect line: " + c.line},
                       {.make_directories = MakeDirectories,
                        .accepted =
                            [&](const test::IniOutcome& r, const std::string&) {
                              ASSERT_EQ(table(r).size(), 1u);
                              EXPECT_EQ(table(r)[0].Pattern, c.pattern);
                              EXPECT_EQ(table(r)[0].Action, c.action);
                              EXPECT_EQ(table(r)[0].Kinds, c.kinds);
                            },
                        .refused = [&](const test::IniOutcome& r, const std::string&) { EXPECT_TRUE(table(r).empty()); }});
  }
}

// Four fields, thus three commas, are required: directory, duplicate handling, area pattern and
// extension. All but the directory may be empty; an empty handling takes the DUPEHANDLING setting,
// and an empty pattern or extension switches that condition off.
TEST(ExtractPathTest, LinesAndErrors) {
  using Check = std::function<void(const ExtractPathEntry&, const std::string& base)>;
  // Accepted lines carry a check function and refused ones nullptr.
  const struct {
    std::string line;
    std::string reason;  // "$" stands for the INI directory
    Check check;
  } cases[] = {
      {"pics,,,", "",
       [](const ExtractPathEntry& e, const std::string& base) {
         // The directory becomes absolute against the INI directory and ends with one slash;
         // "zips/" below shows that an existing slash is not doubled.
         EXPECT_EQ(e.Path, base + "pics/");
         EXPECT_EQ(e.DupeHandling, kDupeRename);  // DUPEHANDLING=RENAME of the test INI
         EXPECT_FALSE(e.HasPattern);
         EXPECT_FALSE(e.HasExtension);
       }},
      {"pics,overwrite,fido.pics,", "",
       [](const ExtractPathEntry& e, const std::string&) {
         EXPECT_EQ(e.DupeHandling, kDupeOverwrite);
         EXPECT_TRUE(e.HasPattern);
         EXPECT_EQ(e.Pattern, "FIDO.PICS");
         EXPECT_FALSE(e.HasExtension);
       }},
      {"zips/,SKIP,,\"zip\"", "",
       [](const ExtractPathEntry& e, const std::string& base) {
         // The path keeps its letter case, as the "Pics" line shows, while the pattern and
         // extension are stored in upper case.
         EXPECT_EQ(e.Path, base + "zips/");
         EXPECT_EQ(e.DupeHandling, kDupeSkip);
         EXPECT_FALSE(e.HasPattern);
         EXPECT_TRUE(e.HasExtension);
         EXPECT_EQ(e.Extension, "ZIP");
       }},
      {"zips,KEEP,*.GER,\"jpeg\"", "",
       [](const ExtractPathEntry& e, const std::string&) { EXPECT_EQ(e.Extension, "JPE"); }},
      {"zips,,,\"gz", "",
       [](const ExtractPathEntry& e, const std::string&) { EXPECT_EQ(e.Extension, "GZ"); }},
      {"zips,,,\"a\"b", "",
       [](const ExtractPathEntry& e, const std::string&) { EXPECT_EQ(e.Extension, "A"); }},
      {"zips,,,\"", "",
       [](const ExtractPathEntry& e, const std::string&) {
         // A lone quote switches the extension condition on with an empty extension, which differs
         // from leaving the field out.
         EXPECT_TRUE(e.HasExtension);
         EXPECT_EQ(e.Extension, "");
       }},
      {"Pics,,AREA,", "",
       [](const ExtractPathEntry& e, const std::string& base) { EXPECT_EQ(e.Path, base + "Pics/"); }},
      {"pics,,", "incorrect line: pics,,", nullptr},
      {"pics", "incorrect line: pics", nullptr},
      {"pics,,AREA", "incorrect line: pics,,AREA", nullptr},
      {"pics,,,zip", "incorrect line: pics,,,zip", nullptr},
      {"pics,,AREA,zip", "incorrect line: pics,,AREA,zip", nullptr},
      {",,,", "incorrect line: ,,,", nullptr},
      {"pics,NEWER,,", "invalid DUPEHANDLING setting: NEWER", nullptr},
      // The missing directory is reported even though the rest is fine.
      {"missing,,,", "$missing/ doesn't exist", nullptr},
      // A later fault of the same line replaces it.
      {"missing,BAD,,", "invalid DUPEHANDLING setting: BAD", nullptr},
      {"missing,,x", "incorrect line: missing,,x", nullptr},
  };
  // DUPEHANDLING adds one line to the base section here, so the tested line sits one lower than in
  // SectionIni, hence the + 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto table = [](const test::IniOutcome& r) -> auto& { return r.config->areas.ExtractPathTable; };
    test::CheckIniCase(
        {kBaseGeneral + "DUPEHANDLING=RENAME\n[END]\n[EXTRACTPATH]\n" + c.line + "\n[END]\n", kLineUnderTest + 1,
         c.reason},
        {.make_directories =
             [](const TempDir& dir) {
               MakeDirectories(dir);
               // Needed beside "pics" where the file system tells letter case apart; where it does
               // not, this mkdir fails without effect.
               mkdir((dir / "Pics").c_str(), 0700);
             },
         .accepted =
             [&](const test::IniOutcome& r, const std::string& base) {
               ASSERT_EQ(table(r).size(), 1u);
               // Reached for accepted lines only; calling the empty function of a refused case
               // would throw.
               c.check(table(r)[0], base);
             },
         .refused = [&](const test::IniOutcome& r, const std::string&) { EXPECT_TRUE(table(r).empty()); },
         // A directory the user did not agree to is never created.
         .always = [](const test::IniOutcome&, const std::string& base) {
           EXPECT_FALSE(std::filesystem::exists(base + "missing"));
         },
         .output_before_error = true});
  }
}

// A section that appears again adds to its table instead of replacing it, and comments and blank
// lines leave no entry. The order matters because the last matching decode entry decides: with
// "-*" moved behind "+FIDO.GER" that area would be shut out.
TEST(AreaTablesTest, EntriesKeepLineOrderAcrossRepeatedSections) {
  TempDir dir;
  MakeDirectories(dir);
  auto r = ReadIni(dir, kBaseGeneral + "[END]\n[DECODEAREA]\n-*\n[END]\n[MODIFYAREA]\nA,NO,PKT\n"
                                       "[END]\n[DECODEAREA]\n+FIDO.GER\n; comment\n\n+LOCAL\n[END]\n");
  // Stops at once when the file was not read cleanly, since the entries below would then mean
  // nothing.
  ASSERT_EQ(r->output, "");
  const auto& d = r->config->areas.DecodeAreaTable;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].Pattern, "*");
  EXPECT_EQ(d[1].Pattern, "FIDO.GER");
  EXPECT_EQ(d[2].Pattern, "LOCAL");
  // Frees all three tables, including the extract table that this INI never filled.
  FreeAreaTables(r->config->areas);
  EXPECT_TRUE(r->config->areas.DecodeAreaTable.empty());
  EXPECT_TRUE(r->config->areas.ModifyAreaTable.empty());
  EXPECT_TRUE(r->config->areas.ExtractPathTable.empty());
}

// The 65536th entry of each table is refused.
TEST(AreaTablesTest, EachTableTakesAtMost65535Entries) {
  const std::string full = "you reached the maximum of 65535 entrys for areas!";
  TempDir dir;
  MakeDirectories(dir);
  test::ConfigParts session;
  std::string reason;

  // One place is left, so "+A" still goes in and "+B" is the first to be refused; the size check
  // afterwards shows that the refused line added nothing.
  session.areas.DecodeAreaTable.resize(kMaxAreaEntries - 1);
  HandleDecodeAreaLine(session.areas, "+A", reason);
  EXPECT_EQ(reason, "");
  HandleDecodeAreaLine(session.areas, "+B", reason);
  EXPECT_EQ(reason, full);
  EXPECT_EQ(session.areas.DecodeAreaTable.size(), kMaxAreaEntries);

  // Both tables report the same text, so a reason left over from above would let the next check
  // pass without the handler doing anything.
  reason.clear();
  session.areas.ModifyAreaTable.resize(kMaxAreaEntries);
  HandleModifyAreaLine(session.areas, "A,NO,PKT", "A,NO,PKT", reason);
  EXPECT_EQ(reason, full);
  // An invalid line says what is wrong with it first.
  reason.clear();
  // The form of the line is checked before the room in the table, so a malformed line gets its own
  // error even when the table is full.
  HandleModifyAreaLine(session.areas, "A,NO", "A,NO", reason);
  EXPECT_EQ(reason, "incorrect line: A,NO");

  reason.clear();
  session.areas.ExtractPathTable.resize(kMaxAreaEntries);
  ConfigContext config = session.Context();
  // The handler gets the line as written and in upper case. "pics" exists below the base
  // directory, so the full table is the only possible fault.
  HandleExtractPathLine(config, dir.path(), "pics,,,", "PICS,,,", reason);
  EXPECT_EQ(reason, full);
  EXPECT_EQ(session.areas.ExtractPathTable.size(), kMaxAreaEntries);
}

TEST(AreaTablesTest, TheFullTableErrorReachesTheReportThroughTheFile) {
  TempDir dir;
  MakeDirectories(dir);
  std::string ini = kBaseGeneral + "[END]\n[DECODEAREA]\n";
  // Running up to and including kMaxAreaEntries writes one line more than the table takes.
  for (size_t i = 0; i <= kMaxAreaEntries; ++i) ini += "+A\n";
  auto r = ReadIni(dir, ini);
  // The two added lines are "[END]" and "[DECODEAREA]"; the refused "+A" is number kMaxAreaEntries
  // + 1 after them. Comparing the whole output also proves that no earlier line reported anything.
  EXPECT_EQ(r->output, ErrorAt(kBaseLines + 2 + static_cast<int>(kMaxAreaEntries) + 1,
                               "you reached the maximum of 65535 entrys for areas!"));
}

}  // namespace
}  // namespace qs
