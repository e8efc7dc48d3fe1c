// The walk for older installations and CrossPoint, and the old database clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "console/console_output.h"
#include "console/screen.h"
#include "installer/installer_test_support.h"
#include "installer/old_version_search.h"
#include "support/test_support.h"

namespace qs {
namespace {

void Touch(const std::string& path, unsigned mode = 0644) {
  test::WriteWholeFile(path, "x");
  // Setting the mode after writing makes it exact whatever the umask is.
  chmod(path.c_str(), mode);
}

void MakeDirs(const std::string& path) { test::RunCommand("mkdir -p '" + path + "'"); }

// Runs the walk to its end; the number of steps it took.
size_t WalkAll(OldVersionSearch& search) {
  size_t steps = 0;
  // The cap turns an endless walk into a failed test: NoScan is then still false, which the
  // callers can check.
  while (!search.NoScan && steps < 1000000) {
    ScanStep(search);
    ++steps;
  }
  return steps;
}

TEST(OldVersionSearch, FindsInstallationsAndCrossPointButNotWhatItMustNot) {
  test::TempDir dir;
  const std::string root = dir.path();
  MakeDirs(root + "mail/qorv/inner");
  Touch(root + "mail/qorv/qorvsift", 0755);
  Touch(root + "mail/qorv/QORVSIFT.INI");
  Touch(root + "mail/qorv/inner/QORVSIFT");  // any letter case
  Touch(root + "mail/qorv/inner/qorvsift.ini");
  // A program without an INI file is not an installation, so this directory must stay out of the
  // list.
  MakeDirs(root + "onlyprogram");
  Touch(root + "onlyprogram/qorvsift", 0755);
  // This one has both files and would qualify, but it is passed to ResetSearch as the setup
  // directory and must be left out.
  MakeDirs(root + "setup");
  Touch(root + "setup/qorvsift", 0755);
  Touch(root + "setup/QORVSIFT.INI");
  // One directory can be both: it holds CrossPoint and an old version and is expected in both
  // lists.
  MakeDirs(root + "openxp");
  Touch(root + "openxp/openxp", 0755);
  Touch(root + "openxp/qorvsift", 0755);
  Touch(root + "openxp/QORVSIFT.INI");
  MakeDirs(root + ".hidden/old");
  Touch(root + ".hidden/old/qorvsift");
  Touch(root + ".hidden/old/QORVSIFT.INI");
  ASSERT_EQ(symlink(root.c_str(), (root + "mail/loop").c_str()), 0);  // never followed
  ASSERT_EQ(symlink((root + "mail/qorv").c_str(), (root + "linked").c_str()), 0);
  std::string deep = root + "deep";
  // The files lie 35 levels below deep, and the expected list shows that the walk does not report
  // anything that far down.
  for (int i = 0; i < 35; ++i) deep += "/d";
  MakeDirs(deep);
  Touch(deep + "/qorvsift");
  Touch(deep + "/QORVSIFT.INI");

  OldVersionSearch search;
  ResetSearch(search, {root}, root + "setup/");
  WalkAll(search);
  ASSERT_TRUE(search.NoScan);
  // A directory is listed when the walk leaves it: the inner one first.
  auto list = search.OldVersionList;
  // A path that is missing gets the index list.size(), so the comparison below also fails if the
  // inner directory was not found.
  auto at = [&list](const std::string& path) { return std::find(list.begin(), list.end(), path) - list.begin(); };
  EXPECT_LT(at(root + "mail/qorv/inner/"), at(root + "mail/qorv/"));
  // Directory entries come in no fixed order, so the list is sorted before it is compared, but
  // only after the order of leaving was checked.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{root + "mail/qorv/", root + "mail/qorv/inner/", root + "openxp/"}));
  EXPECT_EQ(search.CrossPointList, (std::vector<std::string>{root + "openxp/"}));
  EXPECT_EQ(search.progress, "All drives searched.");
  // Later steps do nothing.
  ScanStep(search);
  EXPECT_EQ(search.OldVersionList.size(), 3u);
}

TEST(OldVersionSearch, KeepsFiftyOfEachAndWalksEveryRootOnce) {
  test::TempDir dir;
  const std::string root = dir.path();
  for (int i = 0; i < 51; ++i) {
    // Adding 100 keeps the names equally long, v100 to v150. That makes 51 directories, one more
    // than each list may keep.
    const std::string d = root + "v" + std::to_string(100 + i) + "/";
    MakeDirs(d);
    Touch(d + "qorvsift");
    Touch(d + "QORVSIFT.INI");
    Touch(d + "XP.EXE");
  }
  OldVersionSearch search;
  // The same root appears twice and v100 also lies inside it, so the roots overlap on purpose.
  ResetSearch(search, {root, root, root + "v100/"}, "");
  WalkAll(search);
  EXPECT_EQ(search.OldVersionList.size(), 50u);
  EXPECT_EQ(search.CrossPointList.size(), 50u);
}

TEST(OldVersionSearch, BindMountLoopEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a bind mount";
  test::TempDir dir;
  const std::string root = dir.path();
  MakeDirs(root + "a/loop");
  Touch(root + "a/qorvsift");
  Touch(root + "a/QORVSIFT.INI");
  const std::string loop = root + "a/loop";
  // The mount makes the root appear again inside itself, under ever longer paths but on the same
  // file system, so neither the symlink rule nor a change of device would end the walk.
  if (test::RunCommand("mount --bind '" + root + "' '" + loop + "'").exit_code != 0)
    GTEST_SKIP() << "no bind mount possible here";
  OldVersionSearch search;
  ResetSearch(search, {root}, "");
  const size_t steps = WalkAll(search);
  // Unmounting comes before the checks, so that the temporary directory is never cleaned up with
  // the root still mounted inside it.
  test::RunCommand("umount '" + loop + "'");
  EXPECT_TRUE(search.NoScan);
  EXPECT_LT(steps, 1000u);
  EXPECT_EQ(search.OldVersionList, (std::vector<std::string>{root + "a/"}));
}

TEST(OldVersionSearch, AnotherFileSystemInsideTheTreeIsNotEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount";
  test::TempDir dir;
  const std::string root = dir.path();
  MakeDirs(root + "other");
  if (test::RunCommand("mount -t tmpfs -o size=1m tmpfs '" + root + "other'").exit_code != 0)
    GTEST_SKIP() << "no tmpfs mount possible here";
  // The files are created after mounting and so lie on the tmpfs; created earlier, they would be
  // hidden beneath it.
  Touch(root + "other/qorvsift");
  Touch(root + "other/QORVSIFT.INI");
  OldVersionSearch search;
  ResetSearch(search, {root}, "");
  WalkAll(search);
  test::RunCommand("umount '" + root + "other'");
  EXPECT_TRUE(search.OldVersionList.empty());
}

TEST(OldVersionSearch, MountTableGivesLocalFileSystemsOnly) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "//nas/share /mnt/smb cifs rw 0 0\n"
      "me@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "/dev/sdc1 /home xfs rw 0 0\n"
      "/dev/sdc1 /home xfs rw 0 0\n"
      "overlay /var/lib/x overlay rw 0 0\n";
  // The \040 in the table is the octal escape for a blank, /home is listed twice but expected
  // once, and overlay counts as local. Every result ends in a slash, with the root staying a
  // single one.
  EXPECT_EQ(LocalMountPoints(table),
            (std::vector<std::string>{"/", "/media/usb stick/", "/home/", "/var/lib/x/"}));
  EXPECT_FALSE(LocalMountPoints().empty());
}

TEST(OldVersionSearch, ProgressRowShowsTheDirectory) {
  test::TempDir dir;
  MakeDirs(dir.path() + "sub");
  OldVersionSearch search;
  ResetSearch(search, {dir.path()}, "");
  Screen screen;
  ScanStep(search);
  ShowSearchProgress(search, screen);
  // Only the start of the row is compared, because the row is filled up to the screen's width and
  // may show a subdirectory.
  EXPECT_EQ(RowText(screen, 24).substr(0, dir.path().size()), dir.path());
  WalkAll(search);
  ShowSearchProgress(search, screen);
  // The message has 20 characters, and with 60 blanks it fills all 80 columns, so nothing of the
  // longer path shown before may remain.
  EXPECT_EQ(RowText(screen, 24), "All drives searched." + std::string(60, ' '));
}

// The directory mixes three data files with things that must survive: an executable, the licence,
// a lower-case name and a symbolic link.
class OldDatabase : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.path() + "db/";
    MakeDirs(db_);
    Touch(db_ + "QORVSIFT.DAT");
    Touch(db_ + "PARTS");
    Touch(db_ + "INDEX0");
    Touch(db_ + "tool", 0755);  // a program
    Touch(db_ + "COPYING");
    Touch(db_ + "keep.txt");
    ASSERT_EQ(symlink((db_ + "keep.txt").c_str(), (db_ + "LINK").c_str()), 0);
  }
  // Each call replaces the keyboard with a new queue of one key, so it is needed before every
  // question.
  void Answer(uint8_t key) {
    auto keys = std::make_shared<std::deque<RawKey>>();
    keys->push_back(RawKeyOfChar(key));
    screen_.keys = QueuedKeys(keys);
  }
  test::TempDir dir_;
  std::string db_;
  Screen screen_;
};

TEST_F(OldDatabase, NamesOnlyPlainDataFiles) {
  const auto names = OldDatabaseFiles(db_, dir_.path(), "/nonexistent/");
  EXPECT_EQ(names, (std::vector<std::string>{"QORVSIFT.DAT", "INDEX0", "PARTS"}));
  EXPECT_TRUE(OldDatabaseFiles(db_, db_, "/x/").empty());  // the installation directory itself
  EXPECT_TRUE(OldDatabaseFiles(db_, "/x/", db_).empty());  // the setup directory
  Touch(db_ + "QORVSIFT.IDX");
  // With QORVSIFT.IDX beside it, QORVSIFT.DAT is no longer named, and neither is the index itself;
  // the other two still are.
  EXPECT_EQ(OldDatabaseFiles(db_, dir_.path(), "/x/"), (std::vector<std::string>{"INDEX0", "PARTS"}));
}

TEST_F(OldDatabase, YesDeletesTheNamedFilesNoKeepsThem) {
  // The list is taken once and used for both answers, since a no must leave all the files in place
  // for the yes that follows.
  const auto names = OldDatabaseFiles(db_, dir_.path(), "/x/");
  Answer('n');
  CleanOldDatabase(screen_, db_, names);
  EXPECT_TRUE(test::PathExistsForTest(db_ + "PARTS"));
  Answer('y');
  CleanOldDatabase(screen_, db_, names);
  EXPECT_EQ(test::RunCommand("ls '" + db_ + "'").output, "COPYING\nLINK\nkeep.txt\ntool\n");
  EXPECT_EQ(OpenWindowCount(screen_), 0u);
}

}  // namespace
}  // namespace qs
