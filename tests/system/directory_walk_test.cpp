// Walking a tree without following links, and running a program without a shell.
#include "system/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"
#include "system/file_services.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryWalkTest, EntriesKindsAndLinksThatAreNeverFollowed) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  test::WriteWholeFile(dir / "sub/file", "x");
  fs::create_directory_symlink(dir / "sub", dir / "link-to-dir");
  fs::create_symlink(dir / "sub/file", dir / "link-to-file");
  ::mkfifo((dir / "fifo").c_str(), 0600);

  WalkDirectory root;
  // With a null parent the path stands by itself; the later calls pass root and a name inside it.
  ASSERT_TRUE(OpenWalkDirectory(nullptr, dir.path(), root));
  std::map<std::string, EntryKind> seen;
  std::string name;
  // Directory order is unspecified, so the entries are collected in a map before they are
  // compared.
  EntryKind kind = EntryKind::Other;
  while (NextWalkEntry(root, name, kind)) seen[name] = kind;
  // The entries "." and ".." are delivered too, so a recursive caller must skip them or it would
  // never finish.
  const std::map<std::string, EntryKind> expected = {
      {".", EntryKind::Directory},        {"..", EntryKind::Directory},       {"sub", EntryKind::Directory},
      {"link-to-dir", EntryKind::Other}, {"link-to-file", EntryKind::Other}, {"fifo", EntryKind::Other}};
  EXPECT_EQ(seen, expected);

  // A link to a directory, a fifo and a plain file are not opened as directories.
  WalkDirectory child;
  EXPECT_FALSE(OpenWalkDirectory(&root, "link-to-dir", child));
  EXPECT_FALSE(OpenWalkDirectory(&root, "fifo", child));
  EXPECT_FALSE(OpenWalkDirectory(&root, "missing", child));
  ASSERT_TRUE(OpenWalkDirectory(&root, "sub", child));
  // Inode numbers are unique only within one device, so an identity needs both values.
  EXPECT_EQ(child.id.device, root.id.device);
  EXPECT_NE(child.id.inode, root.id.inode);
  uint64_t device = 0;
  ASSERT_TRUE(WalkEntryStatus(root, "sub", kind, device));
  EXPECT_EQ(kind, EntryKind::Directory);
  EXPECT_EQ(device, root.id.device);
  ASSERT_TRUE(WalkEntryStatus(root, "link-to-dir", kind, device));
  EXPECT_EQ(kind, EntryKind::Other);
  EXPECT_FALSE(WalkEntryStatus(root, "missing", kind, device));

  // The same directory through its link has the same identity.
  FileIdentity a, b;
  // Unlike the walk calls, IdentityOfPath follows links, which lets a caller recognise one
  // directory reached by two paths.
  ASSERT_TRUE(IdentityOfPath(dir / "sub", a));
  ASSERT_TRUE(IdentityOfPath(dir / "link-to-dir", b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, child.id);
  CloseWalkDirectory(child);
  CloseWalkDirectory(root);
  EXPECT_EQ(root.dir, nullptr);
  CloseWalkDirectory(root);  // twice: nothing happens
}

// A link is refused even though its target is a regular file, and so is a directory. The result
// holds the permission bits alone, 0640, without the file type bits.
TEST(DirectoryWalkTest, RegularFileModeLooksAtTheNameItself) {
  test::TempDir dir;
  test::WriteWholeFile(dir / "data", "x");
  ::chmod((dir / "data").c_str(), 0640);
  fs::create_symlink(dir / "data", dir / "link");
  unsigned permissions = 0;
  ASSERT_TRUE(RegularFileModeOf(dir / "data", permissions));
  EXPECT_EQ(permissions, 0640u);
  EXPECT_FALSE(RegularFileModeOf(dir / "link", permissions));
  EXPECT_FALSE(RegularFileModeOf(dir.path(), permissions));
  std::string text;
  // Files under /proc report a size of 0, so this read succeeds only if the text is read to its
  // end and not by the reported size.
  ASSERT_TRUE(ReadSystemFile("/proc/self/mounts", text));
  EXPECT_NE(text.find(' '), std::string::npos);
  EXPECT_FALSE(ReadSystemFile(dir / "missing", text));
}

TEST(RunAndWaitTest, ArgumentsReachTheProgramAsTheyAre) {
  test::TempDir dir;
  const std::string out = dir / "out";
  // A blank, a semicolon and a quote stay parts of one argument: there is no shell.
  EXPECT_EQ(RunAndWait("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"; exit 3", out, "a b", "x;y", "'q"}), 3);
  // With -c, sh takes the first argument after the script as $0, here the output path, and the
  // other three as "$@". printf repeats its format for each argument, so three bars prove that
  // none was split.
  EXPECT_EQ(test::ReadWholeFile(out), "a b|x;y|'q|");
  // A program that cannot be started gives 127, the shell's own convention, so a caller cannot
  // tell it from a program that exits with 127.
  EXPECT_EQ(RunAndWait(dir / "no-such-program", {}), 127);
}

}  // namespace
}  // namespace qs
