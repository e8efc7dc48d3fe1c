// Box configurations and call scripts on real OpenXP-style files: lower-case
// *.bfg names, CR LF lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "installer/crosspoint_setup.h"
#include "installer/installer_test_support.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// The part before the dot stays within eight characters. A number is added or raised at its end,
// and letters give way when it needs room: QORVCAL9 becomes QORVCA10, and QORVCA99 becomes
// QORVC100. Leading zeros keep their width, so A007 is followed by A008.
TEST(CallScriptNames, CountUpWithinEightCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"QORVCALL.BAT", "QORVCAL0.BAT"}, {"QORVCAL0.BAT", "QORVCAL1.BAT"},
      {"QORVCAL9.BAT", "QORVCA10.BAT"}, {"QORVCA99.BAT", "QORVC100.BAT"},
      {"QORVCA09.BAT", "QORVCA10.BAT"}, {"X.BAT", "X0.BAT"}, {"A007.BAT", "A008.BAT"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(NextFreeName(from), to) << from;
}

TEST(CallScriptNames, QuotingAndPlainPaths) {
  // Inside single quotes the shell has no escape, so a quote in the path closes the string, adds
  // an escaped quote and opens it again.
  EXPECT_EQ(ShellQuoted("/a b/it's"), "'/a b/it'\\''s'");
  EXPECT_TRUE(PlainCommandPath("/home/point/xp-2.1/"));
  for (const char* bad : {"/a b/", "/a;b/", "/a$b/", "/a`b/", "/a'b/", "/a\"b/", "/a|b/", "/a*b/", "/a\\b/", ""})
    EXPECT_FALSE(PlainCommandPath(bad)) << bad;
}

// A box file and a run of AdaptCrossPoint in a temporary directory. The members are public because
// the refusal cases reach them through a BoxFiles reference from functions outside the class,
// which protected members would not allow.
class BoxFiles : public testing::Test {
 public:
  void SetUp() override { target_ = dir_.path(); }
  std::string Box(const std::string& filter_line, const std::string& tail = "") {
    // The empty Ausgangsfilter line stands in each box file built here, so the comparisons also
    // show that only the incoming filter is changed.
    return "Boxname=ZCONNECT\r\nPointname=qorv\r\n" + filter_line + "\r\nAusgangsfilter=\r\n" + tail;
  }
  bool Adapt() {
    // Cleared first, so that a second run is judged by its own reasons.
    reasons_.clear();
    return AdaptCrossPoint(target_, reasons_);
  }
  test::TempDir dir_;
  std::string target_;
  std::vector<std::string> reasons_;
};

TEST_F(BoxFiles, EmptyOrOwnFilterBecomesTheDirectCallAndTheRestStaysByteForByte) {
  // The line with a bare LF and the missing end of the last line must both survive, so the file
  // cannot simply be split into lines and joined again with CR LF.
  const std::string odd_tail = "Lines=ending only with LF\nand a last one without an end";
  WriteWholeFile(target_ + "pointbox.bfg", Box("Eingangsfilter=", odd_tail));
  // A call of qorvsift from an old directory counts as the program's own filter and is replaced,
  // not chained. The capital extension shows that the case of the file name does not matter,
  // unlike the case of the key in the next file.
  WriteWholeFile(target_ + "OTHER.BFG", Box("Eingangsfilter=/old/QorvSift/qorvsift $PUFFER"));
  WriteWholeFile(target_ + "nofilter.bfg", "Boxname=X\r\neingangsfilter=lower case key is no filter\r\n");
  struct stat before {};
  stat((target_ + "pointbox.bfg").c_str(), &before);
  ASSERT_TRUE(Adapt()) << (reasons_.empty() ? "" : reasons_[0]);
  const std::string direct = "Eingangsfilter=" + target_ + "qorvsift $PUFFER";
  EXPECT_EQ(ReadWholeFile(target_ + "pointbox.bfg"), Box(direct, odd_tail));
  EXPECT_EQ(ReadWholeFile(target_ + "OTHER.BFG"), Box(direct));
  EXPECT_EQ(ReadWholeFile(target_ + "nofilter.bfg"), "Boxname=X\r\neingangsfilter=lower case key is no filter\r\n");
  struct stat after {};
  stat((target_ + "pointbox.bfg").c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by a rename, not rewritten in place
  EXPECT_FALSE(test::PathExistsForTest(target_ + "QORVSIFT.TMP"));
  // Twice gives the same.
  ASSERT_TRUE(Adapt());
  EXPECT_EQ(ReadWholeFile(target_ + "pointbox.bfg"), Box(direct, odd_tail));
  // A direct call needs no script, so none may be created.
  EXPECT_FALSE(test::PathExistsForTest(target_ + "QORVCALL.BAT"));
}

TEST_F(BoxFiles, ForeignFilterIsChainedThroughACallScript) {
  // This name is taken by a foreign script, which must not be overwritten, so the new script gets
  // the next name, QORVCAL0.BAT.
  WriteWholeFile(target_ + "QORVCALL.BAT", "#!/bin/sh\n# someone else's\n");
  WriteWholeFile(target_ + "a.bfg", Box("Eingangsfilter=/usr/local/bin/xpfilter -q $PUFFER"));
  WriteWholeFile(target_ + "b.bfg", Box("Eingangsfilter=/usr/local/bin/xpfilter -q $PUFFER"));
  ASSERT_TRUE(Adapt()) << reasons_[0];
  const std::string value = "Eingangsfilter=" + target_ + "QORVCAL0.BAT $PUFFER";
  EXPECT_EQ(ReadWholeFile(target_ + "a.bfg"), Box(value));
  EXPECT_EQ(ReadWholeFile(target_ + "b.bfg"), Box(value));  // one script serves both
  // The old filter runs first and qorvsift second. $PUFFER turns into "$1" because the box line
  // now passes the buffer's name to the script.
  EXPECT_EQ(ReadWholeFile(target_ + "QORVCAL0.BAT"),
            "#!/bin/sh\n/usr/local/bin/xpfilter -q \"$1\"\n'" + target_ + "qorvsift' \"$1\"\n");
  struct stat st {};
  ASSERT_EQ(stat((target_ + "QORVCAL0.BAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(test::PathExistsForTest(target_ + "QORVCAL1.BAT"));
}

TEST_F(BoxFiles, ExistingBatchFilterGetsOneCallLine) {
  // The last line has no newline at its end. One must be added before the call, or the call would
  // become part of the echo.
  WriteWholeFile(target_ + "filter.bat", "#!/bin/sh\necho filtering \"$1\"");
  WriteWholeFile(target_ + "box.bfg", Box("Eingangsfilter=filter $PUFFER"));
  ASSERT_TRUE(Adapt()) << reasons_[0];
  // The box line already leads to filter.bat, so it stays as it is and only the script grows.
  EXPECT_EQ(ReadWholeFile(target_ + "box.bfg"), Box("Eingangsfilter=filter $PUFFER"));
  const std::string extended = "#!/bin/sh\necho filtering \"$1\"\n'" + target_ + "qorvsift' \"$1\"\n";
  EXPECT_EQ(ReadWholeFile(target_ + "filter.bat"), extended);
  ASSERT_TRUE(Adapt());
  // The second run has to recognise the call line it added, otherwise qorvsift would run twice for
  // each buffer.
  EXPECT_EQ(ReadWholeFile(target_ + "filter.bat"), extended);
}

// The checks must cover all box files before the first one is written: a good file beside a bad
// one has to stay unchanged too.
TEST_F(BoxFiles, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(BoxFiles&)> prepare;
  };
  const Case cases[] = {
      {"twenty-one box files",
       [](BoxFiles& t) {
         for (int i = 0; i < 21; ++i) WriteWholeFile(t.target_ + "box" + std::to_string(i) + ".bfg", t.Box("Eingangsfilter="));
       }},
      {"a box file that is not text",
       [](BoxFiles& t) {
         WriteWholeFile(t.target_ + "good.bfg", t.Box("Eingangsfilter="));
         // The length 25 is given because the text holds zero bytes, at which a plain C string
         // would end.
         WriteWholeFile(t.target_ + "bad.bfg", std::string("Eingangsfilter=\r\n\0\0binary", 25));
       }},
      {"a value over 60 characters",
       [](BoxFiles& t) {
         WriteWholeFile(t.target_ + "good.bfg", t.Box("Eingangsfilter="));
         WriteWholeFile(t.target_ + "long.bfg", t.Box("Eingangsfilter=/opt/some/filter"));
       }},
      {"no box file at all", [](BoxFiles&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    target_ = dir.path();
    // The case is picked by the "60" in its name. The directory grows by 31 characters, and with
    // the 20 of "QORVCALL.BAT $PUFFER" that makes 51 before the path of the temporary directory is
    // added.
    if (std::string(c.name).find("60") != std::string::npos) {
      target_ += std::string(30, 'd') + "/";
      mkdir(target_.c_str(), 0755);
    }
    c.prepare(*this);
    // The listing holds names, full time stamps and contents, so a file rewritten with the same
    // bytes would also be noticed.
    const std::string listing = test::RunCommand("cd '" + target_ + "' && ls -l --time-style=full-iso && cat *").output;
    EXPECT_FALSE(Adapt());
    EXPECT_FALSE(reasons_.empty());
    EXPECT_EQ(test::RunCommand("cd '" + target_ + "' && ls -l --time-style=full-iso && cat *").output, listing);
  }
}

TEST_F(BoxFiles, UnwritableDirectoryLeavesTheBoxFilesAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only bind mount";
  const std::string box = Box("Eingangsfilter=/usr/bin/xpfilter $PUFFER");
  WriteWholeFile(target_ + "box.bfg", box);
  const std::string dir = target_.substr(0, target_.size() - 1);
  if (test::RunCommand("mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir + "' '" +
                       dir + "'").exit_code != 0) {
    test::RunCommand("umount '" + dir + "'");
    GTEST_SKIP() << "no read-only bind mount possible here";
  }
  // The result is kept and the mount removed before anything is asserted, since a failed ASSERT
  // would leave the test with the directory still mounted.
  const bool adapted = Adapt();
  test::RunCommand("umount '" + dir + "'");
  EXPECT_FALSE(adapted);
  ASSERT_FALSE(reasons_.empty());
  EXPECT_NE(reasons_[0].find("cannot be written"), std::string::npos) << reasons_[0];
  EXPECT_EQ(ReadWholeFile(target_ + "box.bfg"), box);
  EXPECT_FALSE(test::PathExistsForTest(target_ + "QORVCALL.BAT"));
}

TEST_F(BoxFiles, DirectoryWithShellCharactersIsNotHookedIn) {
  // The filter line is run by a shell, where the blank and the semicolon would split the path into
  // separate commands.
  target_ += "xp dir;x/";
  ASSERT_EQ(mkdir(target_.c_str(), 0755), 0);
  WriteWholeFile(target_ + "box.bfg", Box("Eingangsfilter="));
  EXPECT_FALSE(Adapt());
  ASSERT_FALSE(reasons_.empty());
  EXPECT_NE(reasons_[0].find("shell characters"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(target_ + "box.bfg"), Box("Eingangsfilter="));
}

// The filter line runs the way OpenXP runs it: "$PUFFER" replaced by the
// buffer's name, the line handed to /bin/sh -c.
TEST_F(BoxFiles, CallScriptRunsBothFiltersOnTheBuffer) {
  const std::string log = target_ + "calls.log";
  // Both filters are replaced by small scripts that add a line to one log, so the log shows the
  // order of the calls and the name each received.
  WriteWholeFile(target_ + "qorvsift", "#!/bin/sh\necho \"qorvsift $1\" >> '" + log + "'\n");
  WriteWholeFile(target_ + "oldfilter", "#!/bin/sh\necho \"old $1\" >> '" + log + "'\n");
  chmod((target_ + "qorvsift").c_str(), 0755);
  chmod((target_ + "oldfilter").c_str(), 0755);
  WriteWholeFile(target_ + "box.bfg", Box("Eingangsfilter=" + target_ + "oldfilter $PUFFER"));
  ASSERT_TRUE(Adapt()) << reasons_[0];
  const std::string box = ReadWholeFile(target_ + "box.bfg");
  // 15 is the length of "Eingangsfilter=", so start points to the value.
  const size_t start = box.find("Eingangsfilter=") + 15;
  std::string value = box.substr(start, box.find("\r\n", start) - start);
  const std::string buffer = target_ + "PUFFER";
  value.replace(value.find("$PUFFER"), 7, buffer);
  const auto run = test::RunCommand("cd '" + target_ + "' && /bin/sh -c '" + value + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(log), "old " + buffer + "\nqorvsift " + buffer + "\n");
}

}  // namespace
}  // namespace qs
