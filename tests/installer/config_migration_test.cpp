// Carrying an old QORVSIFT.INI into the new one: old lines in, new lines out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/config_migration.h"
#include "installer/installer_test_support.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::CrLfLines;
using test::HasLine;
using test::SectionLines;

// One old configuration and what a single section of the new text must and must not hold after the
// migration.
struct MigrationCase {
  const char* name;
  std::vector<std::string> old_ini;
  const char* section;
  std::vector<std::string> present;  // lines the section must hold
  std::vector<std::string> absent;   // lines it must not hold
};

// Takes old lines through the whole way: written as a CR LF file, read into settings, then merged
// into the shipped template. The temporary directory is needed only during the call, as the result
// is a string. Callers that do not pass dropped get no report of refused lines.
std::string Migrate(const std::vector<std::string>& old_lines, std::vector<DroppedLine>* dropped = nullptr) {
  test::TempDir dir;
  test::WriteWholeFile(dir / "QORVSIFT.INI", CrLfLines(old_lines));
  MigratedSettings settings;
  std::vector<DroppedLine> local;
  EXPECT_TRUE(ReadOldConfiguration(dir / "QORVSIFT.INI", settings, dropped ? *dropped : local));
  return BuildConfigurationText(test::ShippedTemplate(), settings);
}

// Values are brought into one form on the way. Directories keep their letter case and get a
// closing slash, while area names and the netmail filter are turned to capitals. An extension is
// cut to three characters, so "zipx" becomes "ZIP", and text lines lose their leading blanks.
TEST(ConfigMigration, OldLinesBecomeNewLines) {
  const MigrationCase cases[] = {
      {"older log area key", {"[GENERAL]", "LOGXPAREA=FIDO.BINAER", "[END]"}, "[GENERAL]",
       {"LOGMAILAREA=\"/FIDO.BINAER\""}, {}},
      {"quoted log area", {"[GENERAL]", "LOGMAILAREA=\"Qorv.Log\"", "[END]"}, "[GENERAL]",
       {"LOGMAILAREA=\"Qorv.Log\""}, {}},
      {"older extract path, begins with",
       {"[GENERAL]", "EXTRACTPATHAREA=/Bin/,alt.binaries,B", "[END]"}, "[EXTRACTPATH]",
       {"/Bin/,COMPARE,ALT.BINARIES*,"}, {}},
      {"older extract path, contains",
       {"[GENERAL]", "EXTRACTPATHAREA=/Bin/,ALT.BINARIES,C", "[END]"}, "[EXTRACTPATH]",
       {"/Bin/,COMPARE,*ALT.BINARIES*,"}, {}},
      {"older extract path, exact",
       {"[GENERAL]", "DUPEHANDLING=RENAME", "EXTRACTPATHAREA=/Bin,ALT.BINARIES,I", "[END]"},
       "[EXTRACTPATH]", {"/Bin/,RENAME,ALT.BINARIES,"}, {}},
      {"older long-name key", {"[GENERAL]", "ALLOWLONGNAMES=NO", "[END]"}, "[GENERAL]",
       {"USELONGNAMES=NO"}, {"USELONGNAMES=YES"}},
      {"subject length 255 leaves the template line", {"[GENERAL]", "CRITICALSUBJLEN=255", "[END]"},
       "[GENERAL]", {}, {"CRITICALSUBJLEN=255"}},
      {"subject length set", {"[GENERAL]", "CRITICALSUBJLEN=40", "[END]"}, "[GENERAL]",
       {"CRITICALSUBJLEN=40"}, {}},
      {"no log path: stays commented out", {"[GENERAL]", "DELDAYS=9", "[END]"}, "[GENERAL]",
       {"DELDAYS=9"}, {"LOGPATH=", "LOGSUMPATH="}},
      {"paths keep their letter case", {"[GENERAL]", "DATABASEPATH=/Mail/QorvDB", "LOGPATH=Logs/", "[END]"},
       "[GENERAL]", {"DATABASEPATH=/Mail/QorvDB/", "LOGPATH=Logs/"}, {}},
      {"modify kinds in the fixed order",
       {"[MODIFYAREA]", "fido.*,shorten,ZCONNECT+MSG+PKT+TEXT", "[END]"}, "[MODIFYAREA]",
       {"FIDO.*,SHORTEN,TEXT+PKT+MSG+ZCONNECT"}, {}},
      {"extract path with an empty duplicate field",
       {"[EXTRACTPATH]", "/Files/Zip,,,\"zipx\"", "[END]"}, "[EXTRACTPATH]",
       {"/Files/Zip/,,,\"ZIP\""}, {}},
      {"two-field extract path takes DUPEHANDLING",
       {"[GENERAL]", "DUPEHANDLING=KEEP", "[END]", "[EXTRACTPATH]", "/Files/Pics,PICS.*", "[END]"},
       "[EXTRACTPATH]", {"/Files/Pics/,KEEP,PICS.*,"}, {}},
      {"decode areas", {"[DECODEAREA]", "-*", "+fido.ger", "[END]"}, "[DECODEAREA]", {"-*", "+FIDO.GER"}, {}},
      {"log levels", {"[GENERAL]", "LOGLEVEL=EXTRACT, ERRORS,STATISTICEVER", "[END]"}, "[GENERAL]",
       {"LOGLEVEL=EXTRACT,ERRORS,STATISTICEVER"}, {"LOGLEVEL=ALL"}},
      {"description files", {"[GENERAL]", "FILEDESC=4DOS,BBS", "[END]"}, "[GENERAL]",
       {"FILEDESC=BBS, 4DOS"}, {"FILEDESC="}},
      {"memory size", {"[GENERAL]", "MEMSIZE=4096", "[END]"}, "[GENERAL]", {"MEMSIZE=4096"}, {"MEMSIZE=AUTO"}},
      {"netmail filter", {"[NETMAILFILTER]", "+Hans Muster@2:240/*", "-1:*/*", "[END]"}, "[NETMAILFILTER]",
       {"+HANS MUSTER@2:240/*", "-1:*/*"}, {}},
      {"filter settings",
       {"[FILTERSETTINGS]", "AKA=2:240/1234.5", "AKA=21:1/2", "DOMAIN=2,fidonet,out", "MINSIZE=100",
        "ATTACHPATH=yes", "SENDPKT=PKT,,BINKLEY,385", "FILEPATH=/Fwd", "[END]"},
       "[FILTERSETTINGS]",
       {"AKA=2:240/1234.5", "AKA=21:1/2", "DOMAIN=2,fidonet,out", "MINSIZE=100", "ATTACHPATH=YES",
        "SENDPKT=PKT,,BINKLEY,385", "SENDMSG=MSG,,ATTACH,385,913", "FILEPATH=/Fwd/"},
       {}},
      {"short text replaces the template's text", {"[SHORTTEXT]", "Coded file removed.", "", "  by QorvSift", "[END]"},
       "[SHORTTEXT]", {"Coded file removed.", "", "by QorvSift"}, {}},
  };
  for (const MigrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Migrate(c.old_ini);
    // Only the named section is searched, so a line that ended up in another section counts as
    // missing.
    const std::vector<std::string> lines = SectionLines(text, c.section);
    for (const std::string& line : c.present) EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << text;
    // Many of these are the template's own lines, such as MEMSIZE=AUTO: the migrated value has to
    // replace it, not stand beside it. For the log paths it is the other way round: without an old
    // value no empty LOGPATH= may be written.
    for (const std::string& line : c.absent) EXPECT_FALSE(HasLine(lines, line)) << line;
  }
}

// The order of the entries must survive, and a path such as /A gains its slash without disturbing
// the fields behind it.
TEST(ConfigMigration, ListEntriesStandBeforeTheEndInTheOrderRead) {
  const std::string text =
      Migrate({"[EXTRACTPATH]", "/A,SKIP,X*,", "/B,RENAME,,\"GIF\"", "/C,,,", "[END]"});
  EXPECT_EQ(SectionLines(text, "[EXTRACTPATH]"),
            (std::vector<std::string>{"/A/,SKIP,X*,", "/B/,RENAME,,\"GIF\"", "/C/,,,"}));
}

TEST(ConfigMigration, TextSectionKeepsItsLeadingCommentsAndDropsTheDefaultText) {
  MigratedSettings settings;
  // Text from the old file replaces the template's text as a whole, but a comment at the head of
  // the section stays in front of it.
  settings.netmail.SendText = {"Subject line", "Body"};
  const std::string out = BuildConfigurationText(
      CrLfLines({"[SENDTEXT]", "; how the notice reads", "Default subject", "Default body", "[END]"}), settings);
  EXPECT_EQ(out, CrLfLines({"[SENDTEXT]", "; how the notice reads", "Subject line", "Body", "[END]"}));
  // With no migrated text the template's default text is kept, so an old file without this section
  // does not empty it.
  MigratedSettings empty;
  const std::string kept = BuildConfigurationText(CrLfLines({"[SENDTEXT]", "Default subject", "[END]"}), empty);
  EXPECT_EQ(kept, CrLfLines({"[SENDTEXT]", "Default subject", "[END]"}));
}

TEST(ConfigMigration, SettingsMissingFromTheTemplateAreAddedBeforeTheEnd) {
  MigratedSettings settings;
  // The template below has neither this key nor an AKA line, so both must be inserted before the
  // [END] of their own section.
  settings.general.DATABASEPATH = "/db/";
  // The fourth number is 0 and is left out of the text: 2:240/1, not 2:240/1.0.
  settings.netmail.akas.push_back(FidoAddress{2, 240, 1, 0, false});
  const std::string out = BuildConfigurationText(
      CrLfLines({"[GENERAL]", "DELDAYS=5", "[END]", "[FILTERSETTINGS]", "[END]"}), settings);
  const auto general = SectionLines(out, "[GENERAL]");
  EXPECT_TRUE(HasLine(general, "DATABASEPATH=/db/"));
  // Set neither here nor in the template, so it comes from the defaults in MigratedSettings.
  EXPECT_TRUE(HasLine(general, "LOGLEVEL=ALL"));
  // A key the template already has is filled in where it stands; adding it again would give two
  // lines.
  EXPECT_EQ(std::count(general.begin(), general.end(), "DELDAYS=5"), 1);
  EXPECT_TRUE(HasLine(SectionLines(out, "[FILTERSETTINGS]"), "AKA=2:240/1"));
}

// A refused line must not stop the reading: good lines after it are still taken over, and a
// refused setting keeps its default. Among the refused are a decode entry with no area, blanks
// around the plus sign, an extract path with three fields or an unquoted extension, and a filter
// without a leading + or -.
TEST(ConfigMigration, BadLinesAreLeftOutAndReported) {
  std::vector<DroppedLine> dropped;
  const std::string long_path(200, 'p');
  const std::string text = Migrate(
      {"[GENERAL]", "DELDAYS=-3", "DATABASEPATH=/" + long_path, std::string(300, 'x'),
       "EXTRACTPATH=/ok\x01/", "FILEDESC=BBS,XYZ", "NOSUCHKEY=1", "MEMSIZE=99999", "TEXTMARK=unquoted",
       "LOGPATH=/Logs", "[END]", "[DECODEAREA]", "+", "[END]", "[MODIFYAREA]", "*,SHORTEN,PKT + MSG", "[END]",
       "[EXTRACTPATH]", "/x,RENAME,AREA", "/y,RENAME,AREA,ZIP", "[END]", "[FILTERSETTINGS]",
       "AKA=nonsense", "AKA=*:1/2", "SENDMSG=MSG,,ATTACH,385", "DOMAIN=2", "[END]", "[NETMAILFILTER]",
       "*2:240/1", "[END]"},
      &dropped);
  std::vector<int> lines;
  for (const DroppedLine& d : dropped) lines.push_back(d.line_number);
  // Lines of the old file count from 1 and section heads and [END] count too: [DECODEAREA] is the
  // twelfth, so its lone "+" is reported as 13.
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 19, 20, 23, 24, 25, 26, 29}));
  for (const DroppedLine& d : dropped) EXPECT_FALSE(d.reason.empty());
  const auto general = SectionLines(text, "[GENERAL]");
  EXPECT_TRUE(HasLine(general, "DELDAYS=5"));
  // This line is reported and used at once: reading stops at XYZ, but BBS before it is kept.
  EXPECT_TRUE(HasLine(general, "FILEDESC=BBS"));      // the items before the unknown one
  EXPECT_TRUE(HasLine(general, "LOGPATH=/Logs/"));    // the good line among them
  EXPECT_TRUE(HasLine(general, "MEMSIZE=AUTO"));
  EXPECT_TRUE(SectionLines(text, "[DECODEAREA]").empty());
  EXPECT_TRUE(SectionLines(text, "[EXTRACTPATH]").empty());
  EXPECT_TRUE(SectionLines(text, "[NETMAILFILTER]").empty());
  // The path with the control character must not reach the new file in any section.
  EXPECT_EQ(text.find('\x01'), std::string::npos);
}

// The failure shows in the return value, and the settings still hold their defaults, so they could
// be used for a new file.
TEST(ConfigMigration, UnreadableOldFileMigratesNothing) {
  MigratedSettings settings;
  std::vector<DroppedLine> dropped;
  EXPECT_FALSE(ReadOldConfiguration("/nonexistent/QORVSIFT.INI", settings, dropped));
  EXPECT_EQ(settings.general.DELDAYS, 5);
}

// Gives each test a setup directory that holds the shipped template and a separate, empty target
// directory. Both paths end in a slash, so file names are simply appended.
class WriteConfiguration : public testing::Test {
 protected:
  void SetUp() override {
    setup_ = setup_dir_.path();
    target_ = target_dir_.path();
    test::WriteWholeFile(setup_ + "QORVSIFT.INI", test::ShippedTemplate());
  }
  test::TempDir setup_dir_, target_dir_;
  std::string setup_, target_;
};

TEST_F(WriteConfiguration, NewFileWithDefaultDirectoriesAndTheOldOneKept) {
  const std::string old = CrLfLines({"[GENERAL]", "DELDAYS=7", "[END]"});
  test::WriteWholeFile(target_ + "QORVSIFT.INI", old);
  // 0640 differs from the mode a new file commonly gets, so finding it again later shows that it
  // was carried over.
  ASSERT_EQ(chmod((target_ + "QORVSIFT.INI").c_str(), 0640), 0);
  MigratedSettings settings;
  std::vector<DroppedLine> dropped;
  // The old settings have to be read before the new file is written, because writing moves the old
  // file to QORVSIFT.IN_.
  ASSERT_TRUE(ReadOldConfiguration(target_ + "QORVSIFT.INI", settings, dropped));
  std::string reason;
  EXPECT_EQ(WriteConfigurationFile(setup_, target_, settings, &reason), kInstallFinished) << reason;
  EXPECT_EQ(test::ReadWholeFile(target_ + "QORVSIFT.IN_"), old);
  const std::string text = test::ReadWholeFile(target_ + "QORVSIFT.INI");
  const auto general = SectionLines(text, "[GENERAL]");
  // The old file names no directories, so they are placed below the target directory and, as the
  // check of BAD shows, created there.
  EXPECT_TRUE(HasLine(general, "DATABASEPATH=" + target_ + "DATABASE/"));
  EXPECT_TRUE(HasLine(general, "EXTRACTPATH=" + target_ + "FILES/"));
  EXPECT_TRUE(HasLine(general, "EXTRACTBADPATH=" + target_ + "BAD/"));
  EXPECT_TRUE(HasLine(general, "DELDAYS=7"));
  struct stat st {};
  ASSERT_EQ(stat((target_ + "BAD").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(stat((target_ + "QORVSIFT.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode
  // grep must find nothing: no file with TMP in its name may remain after a successful run.
  EXPECT_FALSE(test::RunCommand("ls -a " + target_ + " | grep -q TMP").exit_code == 0);
}

// The template has to be read before the old configuration is touched, or a broken setup directory
// would cost the user the settings.
TEST_F(WriteConfiguration, MissingTemplateLeavesTheOldFile) {
  unlink((setup_ + "QORVSIFT.INI").c_str());
  test::WriteWholeFile(target_ + "QORVSIFT.INI", "old");
  MigratedSettings settings;
  std::string reason;
  EXPECT_EQ(WriteConfigurationFile(setup_, target_, settings, &reason), kInstallIniError);
  EXPECT_NE(reason.find("template"), std::string::npos);
  EXPECT_EQ(test::ReadWholeFile(target_ + "QORVSIFT.INI"), "old");
}

TEST_F(WriteConfiguration, ReadOnlyTargetIsAFailureAndKeepsTheOldFile) {
  test::WriteWholeFile(target_ + "QORVSIFT.INI", "old");
  // The three default directories are made beforehand, so that the failure comes from writing the
  // file and not from creating them.
  mkdir((target_ + "DATABASE").c_str(), 0755);
  mkdir((target_ + "FILES").c_str(), 0755);
  mkdir((target_ + "BAD").c_str(), 0755);
  const std::string dir = target_.substr(0, target_.size() - 1);
  bool mounted = false;
  // Permission bits do not stop root from writing, so root needs a read-only mount; for other
  // users mode 0555 is enough.
  if (geteuid() == 0) {
    mounted = test::RunCommand("mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir +
                               "' '" + dir + "'").exit_code == 0;
    if (!mounted) {
      // The first mount may have worked and only the remount failed, so it is undone before the
      // test is skipped.
      test::RunCommand("umount '" + dir + "'");
      GTEST_SKIP() << "no read-only bind mount possible here";
    }
  } else {
    ASSERT_EQ(chmod(target_.c_str(), 0555), 0);
  }
  MigratedSettings settings;
  // An EXPECT and not an ASSERT: the test has to go on after a failure, to unmount the directory
  // and make it writable again for its removal.
  EXPECT_EQ(WriteConfigurationFile(setup_, target_, settings), kInstallIniError);
  if (mounted) test::RunCommand("umount '" + dir + "'");
  chmod(target_.c_str(), 0755);
  EXPECT_EQ(test::ReadWholeFile(target_ + "QORVSIFT.INI"), "old");
}

// The file written for a new installation, and one migrated from an old
// configuration with forwarding, are accepted by the program itself.
TEST_F(WriteConfiguration, WrittenFileIsAcceptedByTheProgram) {
  const std::string program = target_ + "qorvsift";
  // The program is copied beside the INI that is written for it, so -T checks that file.
  ASSERT_EQ(test::RunCommand("cp '" QORVSIFT_BINARY "' '" + program + "'").exit_code, 0);
  MigratedSettings fresh;
  fresh.general.LOGPATH = target_;
  fresh.general.LOGSUMPATH = target_;
  ASSERT_EQ(WriteConfigurationFile(setup_, target_, fresh), kInstallFinished);
  // Leak detection is switched off so that a leak report from a sanitizer build cannot disturb the
  // run.
  auto run = test::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + program + "' -T </dev/null");
  EXPECT_NE(run.output.find("INI file is okay"), std::string::npos) << run.output;

  mkdir((target_ + "Fwd").c_str(), 0755);
  mkdir((target_ + "Zip").c_str(), 0755);
  // Overwrites the file of the new installation with an old one that mixes older keys, such as
  // LOGXPAREA, with present ones and gives some directories relative to the target.
  test::WriteWholeFile(
      target_ + "QORVSIFT.INI",
      CrLfLines({"[GENERAL]", "DATABASEPATH=" + target_ + "DATABASE", "LOGXPAREA=FIDO.LOG", "ALLOWLONGNAMES=NO",
                 "EXTRACTPATHAREA=" + target_ + "Zip,ALT.BIN,C", "FILEDESC=BBS", "LOGLEVEL=ERRORS,EXTRACT",
                 "DELDAYS=-1", "[END]", "[DECODEAREA]", "-*", "+FIDO.GER", "[END]", "[MODIFYAREA]",
                 "*,SHORTEN,MSG+PKT", "[END]", "[EXTRACTPATH]", "Zip,,,\"ZIP\"", "[END]", "[NETMAILFILTER]",
                 "+Hans@2:240/*", "[END]", "[FILTERSETTINGS]", "AKA=2:240/5.1", "FILEPATH=Fwd",
                 "SENDMSG=MSG,,ATTACH,385,913", "[END]", "[SHORTTEXT]", "removed", "[END]", "[SENDTEXT]",
                 "subject", "body", "[END]"}));
  MigratedSettings old;
  std::vector<DroppedLine> dropped;
  ASSERT_TRUE(ReadOldConfiguration(target_ + "QORVSIFT.INI", old, dropped));
  // The older keys and relative paths count as understood, so the negative number is the one line
  // reported.
  EXPECT_EQ(dropped.size(), 1u);  // DELDAYS=-1
  ASSERT_EQ(WriteConfigurationFile(setup_, target_, old), kInstallFinished);
  run = test::RunCommand("ASAN_OPTIONS=detect_leaks=0 '" + program + "' -T </dev/null");
  EXPECT_NE(run.output.find("INI file is okay"), std::string::npos)
      << run.output << test::ReadWholeFile(target_ + "QORVSIFT.INI");
}

}  // namespace
}  // namespace qs
