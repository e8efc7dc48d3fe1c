/*
 * Exercises the file layer on real files, links, FIFOs and locks in temporary directories, from
 * path strings through opening, raw transfers, publishing and directory search to the buffered
 * line writer and directory locks. Most operations answer with an IoStatus, and a File or LineFile
 * goes from an open call through its transfers to a close, which can fail as well. Locks that must
 * look foreign are held by a forked child, and permission failures are provoked in a child that
 * has given up root. The current directory belongs to the whole process, so tests that change it
 * do so through a scoped object.
 */
#include "system/file_services.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Runs the body in a child process that holds a flock on path until the
// parent lets it go; the parent sees the lock as another process's.
class LockingChild {
 public:
  // Two pipes order the processes. The child sends one byte once its lock attempt is decided, and
  // the constructor blocks on that byte, so locked() is final when it returns. The child then
  // waits on the second pipe with the lock still held.
  LockingChild(const std::string& path, int operation) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The child must drop its copy of the release write end. Otherwise its own read below would
      // not see end-of-file when the parent closes the other copy, and the child would not exit.
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDONLY);
      char ok = (fd >= 0 && flock(fd, operation | LOCK_NB) == 0) ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    // With this copy of the write end left open, the read below would hang if the child died
    // before answering, because the pipe would still have a writer.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 'n';
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    locked_ = ok == 'y';
  }
  // Closing the write end ends the child's read with 0 bytes, and its exit frees the lock. Waiting
  // for it means the lock is gone when the destructor returns.
  ~LockingChild() {
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Runs check as an unprivileged user (in a child process when the tests run
// as root, since root passes every permission test); true when it held.
bool AsUnprivilegedUser(const std::function<bool()>& check) {
  // Without root the check runs right here. As root it runs in a child, because the identity
  // cannot be taken back and the remaining tests still need it.
  if (geteuid() != 0) return check();
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to go first: after setuid has given up root, setgid would no longer be
    // permitted. Exit code 2 marks an identity that could not be dropped, and the parent counts it
    // as a failed check.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so WIFEXITED is tested first and a crash counts as
  // false. The exit code is all that comes back; an EXPECT failing inside check would be lost with
  // the child.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Changes the current directory for the lifetime of the object.
class ScopedChdir {
 public:
  // With a null buffer getcwd allocates its result, which is freed after the copy into old_. If
  // getcwd fails, the destructor goes to / instead.
  explicit ScopedChdir(const std::string& dir) {
    char* cwd = getcwd(nullptr, 0);
    old_ = cwd ? cwd : "/";
    free(cwd);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedChdir() { (void)!chdir(old_.c_str()); }

 private:
  std::string old_;
};

std::string Cwd() {
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd;
  free(cwd);
  return s;
}

// ---------------------------------------------------------------------------
// Names and paths

TEST(PathStrings, SplitAndJoin) {
  // The separator is / in spite of the function names. An empty path gains one and becomes the
  // root, and the root keeps its slash when one is removed, since it would otherwise turn into an
  // empty path.
  EXPECT_EQ(AddBackslash(""), "/");
  EXPECT_EQ(AddBackslash("/data"), "/data/");
  EXPECT_EQ(AddBackslash("/data/"), "/data/");
  EXPECT_EQ(RemoveBackslash("/"), "/");
  EXPECT_EQ(RemoveBackslash("/data/dir/"), "/data/dir");
  EXPECT_EQ(RemoveBackslash("/data/dir"), "/data/dir");
  EXPECT_EQ(RemoveBackslash(""), "");
  EXPECT_EQ(ExtractDirectory("/in/mail.pkt"), "/in/");
  EXPECT_EQ(ExtractDirectory("mail.pkt"), "");
  EXPECT_EQ(ExtractDirectory("/"), "/");
  EXPECT_EQ(ExtractFileName("/in/mail.pkt"), "mail.pkt");
  EXPECT_EQ(ExtractFileName("mail.pkt"), "mail.pkt");
  EXPECT_EQ(ExtractFileName("/in/"), "");
  EXPECT_EQ(ExtractExtension("ARCHIVE"), "");
  EXPECT_EQ(ExtractExtension("A.B.ZIP"), "ZIP");
  EXPECT_EQ(ExtractExtension("/dir.d/README"), "");  // a dot in a directory is no extension
  EXPECT_EQ(ExtractExtension("name."), "");
}

TEST(MakeShortNameTest, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"my.long.file.name.txt", "MYLONGFI.TXT"},  // only the last dot stays
      {"report2024.text", "REPO2024.TEX"},        // the digit run stays at the end
      {"VERYLONGNAME12", "VERYLO12"},
      {"ABCDEFGHI12345678", "ABCDEFGH"},  // a run of 8 digits is not kept
      {".profile", "UNKNOWN.PRO"},
      {"a b?c", "ABC"},
      {"readme", "README"},
      {"x.tar.gz", "XTAR.GZ"},
      {"", "UNKNOWN"},
      {"???", "UNKNOWN"},
      {"name.", "NAME."},
      {"(c)~1{x}.z#", "(C)~1{X}.Z#"},
      {"a+b,c;d=e[f]g.htm", "ABCDEFG.HTM"},
      {"\x84\x94\x81.txt", "\x84\x94\x81.TXT"},  // bytes from 0x80 stay as they are
      {"file\x7f\x01.doc", "FILE.DOC"},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    MakeShortName(name);
    EXPECT_EQ(name, c.out) << "from \"" << c.in << "\"";
  }
  std::string long_name(100, 'a');
  long_name += ".zip";  // the extension lies beyond the 80 characters looked at
  MakeShortName(long_name);
  EXPECT_EQ(long_name, "AAAAAAAA");
}

// Collecting the accepted characters in code order lets one comparison catch an extra character as
// well as a lost one. Lower case letters are not in the class, although MakeShortName turns readme
// into README.
TEST(MakeShortNameTest, CharacterClass) {
  std::string allowed;
  for (int c = 1; c < 0x80; ++c)
    if (IsShortNameChar(static_cast<unsigned char>(c))) allowed.push_back(static_cast<char>(c));
  EXPECT_EQ(allowed, "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~");
  EXPECT_FALSE(IsShortNameChar(0));
  EXPECT_TRUE(IsShortNameChar(0x80));
  EXPECT_TRUE(IsShortNameChar(0xFF));
}

// The components are shortened one by one, while . and .. are kept as path steps. The result gains
// a final slash, except that an empty path stays empty and does not become the root.
TEST(ShortenPathTest, EveryDirectoryBecomesShortAndEndsWithSlash) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"", ""},
      {"/long directory/another.name.dir", "/LONGDIRE/ANOTHERN.DIR/"},
      {"/files/", "/FILES/"},
      {"relative dir/sub", "RELATIVE/SUB/"},
      {"/a/../b/./c", "/A/../B/./C/"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    ShortenPath(path);
    EXPECT_EQ(path, c.out) << "from \"" << c.in << "\"";
  }
}

// Directories found on disk keep their names, and the missing ones are shortened: below Long
// Existing Dir, new long dir/sub.dir.x/ becomes NEWLONGD/SUBDIR.X/. Unlike ShortenPath this adds
// no final slash, and a relative path is looked up from the current directory.
TEST(ShortenPathTest, OnlyMissingDirectoriesAreShortened) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "Long Existing Dir").c_str(), 0777), 0);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {tmp / "Long Existing Dir/new long dir/sub.dir.x/", tmp / "Long Existing Dir/NEWLONGD/SUBDIR.X/"},
      {tmp / "Long Existing Dir/new long dir", tmp / "Long Existing Dir/NEWLONGD"},
      {tmp / "Long Existing Dir/", tmp / "Long Existing Dir/"},
      {tmp / "Long Existing Dir/../x y/./z", tmp / "Long Existing Dir/../XY/./Z"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    ShortenMissingDirectories(path);
    EXPECT_EQ(path, c.out) << "from \"" << c.in << "\"";
  }
  ScopedChdir cd(tmp.path());
  std::string relative = "Long Existing Dir/a long one";
  ShortenMissingDirectories(relative);
  EXPECT_EQ(relative, "Long Existing Dir/ALONGONE");
  relative = "not here/either";
  ShortenMissingDirectories(relative);
  EXPECT_EQ(relative, "NOTHERE/EITHER");
}

TEST(CleanLongNameTest, CleansOnlyTheLastComponent) {
  std::string name("/dir:x/a?b*<c>\"d", 16);
  CleanLongName(name);
  EXPECT_EQ(name, "/dir:x/a?b*<c>\"d");  // all of these are legal in POSIX names
  // The explicit lengths keep the embedded zero bytes, at which a plain C string would end. The
  // zero after the last slash is removed, taking 11 bytes to 10, and the one in the directory part
  // stays.
  name = std::string("/di\0r/na\0me", 11);
  CleanLongName(name);
  EXPECT_EQ(name, std::string("/di\0r/name", 10));
  name = std::string("\0\0", 2);
  CleanLongName(name);
  EXPECT_EQ(name, "");
}

TEST(FullPathTest, ResolvesTextuallyAgainstTheCurrentDirectory) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "work").c_str(), 0777), 0);
  ScopedChdir cd(tmp / "work");
  // The expected values are built from getcwd and not from tmp, because the path of tmp may itself
  // run through a link that the kernel has resolved.
  std::string root = Cwd();  // the real path of the temporary directory + "/work"
  std::string parent = root.substr(0, root.rfind('/'));
  // The rule works on text alone: doubled slashes and dots are folded, .. at the root stays there,
  // so /x/../../y gives /y, and a final slash survives. Nothing has to exist, which lets a pattern
  // such as *.PKT pass, and an empty path means the current directory.
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"../IN/*.PKT", parent + "/IN/*.PKT"},
      {"some file.zip", root + "/some file.zip"},
      {"./Mixed/Case.Zip", root + "/Mixed/Case.Zip"},
      {"a/./b/../c", root + "/a/c"},
      {"/x/../../y", "/y"},
      {"//double//slash/", "/double/slash/"},
      {"dir/", root + "/dir/"},
      {".", root},
      {"", root},
      {"/", "/"},
      {"/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << "from \"" << c.in << "\"";
}

TEST(FullPathTest, DoesNotFollowLinks) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "real").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((tmp / "real/deep").c_str(), 0777), 0);
  ASSERT_EQ(symlink((tmp / "real/deep").c_str(), (tmp / "link").c_str()), 0);
  // The kernel would take link/.. to real/; the textual rule stays in tmp.
  EXPECT_EQ(FullPath(tmp / "link/../x"), tmp / "x");
  EXPECT_EQ(FullPath(tmp / "link/x"), tmp / "link/x");
}

// The DOS special cases matter here: *.* also matches a name without a dot, *. matches a name
// without an extension, and FOO.* matches FOO itself but not FOOD. Letter case counts unless the
// third argument is true.
TEST(WildcardTest, DosPatterns) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "anything", true},     {"*.*", "a.b.c", true},       {"*", ".hidden", true},
      {"*.", "noext", true},         {"*.", "has.ext", false},     {"*.PKT", "0001.PKT", true},
      {"*.PKT", "0001.pkt", false},  {"*.PKT", "0001.PKTX", false}, {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},    {"A*B*C", "AxxBxxC", true},   {"A*B*C", "AxxBxxD", false},
      {"FOO.*", "FOO", true},        {"FOO.*", "FOO.BAR", true},   {"FOO.*", "FOOD", false},
      {"FOO", "FOO", true},          {"FOO", "foo", false},        {"*MSG", "12.MSG", true},
      {"", "", true},                {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardNameMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  EXPECT_TRUE(WildcardNameMatch("*.BFG", "point.bfg", true));
  EXPECT_TRUE(WildcardNameMatch("XP.EXE", "xp.exe", true));
  EXPECT_FALSE(WildcardNameMatch("*.BFG", "point.bfg", false));
}

// ---------------------------------------------------------------------------
// Opening and locks

TEST(OpenFileTest, ModesAndFailures) {
  TempDir tmp;
  File f;
  // A missing file has two results: kIoFileNotFound when its directory exists, and kIoPathNotFound
  // when a directory on the way to it is missing.
  EXPECT_EQ(OpenFile(f, tmp / "missing", OpenRead), kIoFileNotFound);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(OpenFile(f, tmp / "no/dir/file", OpenRead), kIoPathNotFound);
  EXPECT_EQ(OpenFile(f, tmp / "no/dir/file", OpenCreate), kIoPathNotFound);
  EXPECT_EQ(OpenFile(f, tmp / "missing", OpenUpdate), kIoFileNotFound);
  EXPECT_EQ(OpenFile(f, tmp.path(), OpenRead), kIoNotRegularFile);
  EXPECT_EQ(OpenFile(f, "", OpenRead), kIoInvalid);
  // A plain open of a FIFO for reading blocks until a writer appears, so the kind of file has to
  // be found out without waiting.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenFile(f, tmp / "fifo", OpenRead), kIoNotRegularFile);  // and does not hang
  EXPECT_EQ(OpenFile(f, tmp / "fifo", OpenCreate), kIoNotRegularFile);

  // OpenCreate makes a file and empties an existing one; OpenUpdate keeps the content.
  WriteWholeFile(tmp / "data", "old content");
  ASSERT_EQ(OpenFile(f, tmp / "data", OpenUpdate), kIoOk);
  EXPECT_EQ(f.name, tmp / "data");
  char buf[3];
  EXPECT_EQ(ReadFile(f, buf, 3), kIoOk);
  EXPECT_EQ(std::string(buf, 3), "old");
  EXPECT_EQ(CloseFile(f), kIoOk);
  ASSERT_EQ(OpenFile(f, tmp / "data", OpenCreate), kIoOk);
  EXPECT_EQ(WriteFile(f, "new", 3), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "data"), "new");
  ASSERT_EQ(OpenFile(f, tmp / "made", OpenCreate), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_TRUE(FileExists(tmp / "made"));
}

TEST(OpenFileTest, CreateNeverGoesThroughALink) {
  TempDir tmp;
  WriteWholeFile(tmp / "target", "keep me");
  ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  File f;
  // OpenCreate empties what it opens, so following the link would destroy the target. The content
  // check below shows that the refusal came before any truncation.
  EXPECT_NE(OpenFile(f, tmp / "link", OpenCreate), kIoOk);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadWholeFile(tmp / "target"), "keep me");
  // Reading through a link is allowed.
  ASSERT_EQ(OpenFile(f, tmp / "link", OpenRead), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
}

TEST(OpenFileTest, ShortNamesOnCreateWhenLongNamesAreOff) {
  TempDir tmp;
  ScopedChdir cd(tmp.path());
  File f;
  // FileOptions{false} turns long names off. The file is then created under the shortened name,
  // and f.name holds the full path really used, so later steps must take the name from there and
  // not from the request.
  ASSERT_EQ(OpenFile(f, "Some long name.zip", OpenCreate, FileOptions{false}), kIoOk);
  EXPECT_EQ(f.name, Cwd() + "/SOMELONG.ZIP");
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_TRUE(PathExists(tmp / "SOMELONG.ZIP"));
  ASSERT_EQ(OpenFile(f, "Some long name.zip", OpenCreate, FileOptions{true}), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_TRUE(PathExists(tmp / "Some long name.zip"));
  // Reading and updating never shorten.
  EXPECT_EQ(OpenFile(f, "Another long name.zip", OpenUpdate, FileOptions{false}), kIoFileNotFound);
}

TEST(LockTest, ExclusiveLockOfAnotherProcess) {
  TempDir tmp;
  const std::string path = tmp / "QORVSIFT.IDX";
  WriteWholeFile(path, "index bytes");
  LockingChild child(path, LOCK_EX);
  ASSERT_TRUE(child.locked());
  File f;
  // An exclusive lock elsewhere denies all three modes. OpenCreate has to obtain the lock before
  // it truncates, or a refused open would still wipe the owner's data.
  EXPECT_EQ(OpenFile(f, path, OpenUpdate), kIoLocked);
  EXPECT_EQ(OpenFile(f, path, OpenRead), kIoLocked);
  EXPECT_EQ(OpenFile(f, path, OpenCreate), kIoLocked);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadWholeFile(path), "index bytes");  // OpenCreate did not empty it
  // A locked file still counts as existing, but its size is given as 0, so a size of 0 does not
  // prove that a file is empty.
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(FileSizeOf(path), 0);
  LineFile lf;
  EXPECT_EQ(OpenLineFile(lf, path, OpenUpdate), kIoLocked);
  EXPECT_EQ(WriteLine(lf, "x"), kIoLocked);
  EXPECT_EQ(ReadWholeFile(path), "index bytes");
}

TEST(LockTest, SharedLockOfAnotherProcess) {
  TempDir tmp;
  const std::string path = tmp / "shared";
  WriteWholeFile(path, "12345");
  LockingChild child(path, LOCK_SH);
  ASSERT_TRUE(child.locked());
  File f;
  ASSERT_EQ(OpenFile(f, path, OpenRead), kIoOk);  // readers share
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_EQ(OpenFile(f, path, OpenUpdate), kIoLocked);
  EXPECT_EQ(FileSizeOf(path), 5);
}

TEST(LockTest, OwnLocksHoldAgainstTheNextOpen) {
  TempDir tmp;
  const std::string path = tmp / "own";
  WriteWholeFile(path, "x");
  // A flock belongs to the open file description and not to the process, so two opens in one
  // program conflict just like those of two programs. Code that writes a file must close it before
  // reading it through a second File.
  File writer, reader;
  ASSERT_EQ(OpenFile(writer, path, OpenUpdate), kIoOk);
  EXPECT_EQ(OpenFile(reader, path, OpenRead), kIoLocked);
  EXPECT_EQ(CloseFile(writer), kIoOk);
  EXPECT_EQ(OpenFile(reader, path, OpenRead), kIoOk);  // released by the close
  EXPECT_EQ(CloseFile(reader), kIoOk);
}

TEST(FileExistsTest, ExistenceAndSize) {
  TempDir tmp;
  EXPECT_FALSE(FileExists(tmp / "none"));
  EXPECT_FALSE(FileExists(tmp.path()));  // a directory is no file
  EXPECT_EQ(FileSizeOf(tmp / "none"), 0);
  WriteWholeFile(tmp / "five", "12345");
  EXPECT_TRUE(FileExists(tmp / "five"));
  EXPECT_EQ(FileSizeOf(tmp / "five"), 5);
  // Mode 0755 on the directory lets another user look names up, while mode 0 on the file forbids
  // opening it. That separates a file without access from a missing one.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((tmp / "five").c_str(), 0), 0);
  // A permission error still means the file is there; its size cannot be had.
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    return FileExists(tmp / "five") && FileSizeOf(tmp / "five") == 0 &&
           !FileExists(tmp / "none");
  }));
}

// ---------------------------------------------------------------------------
// Raw primitives

TEST(IoStatusTest, ErrnoMapping) {
  // EWOULDBLOCK is how a non-blocking flock reports a lock held elsewhere. ELOOP is how an open
  // that refuses links reports one, which is why a link comes out as kIoNotRegularFile.
  const struct {
    int err;
    IoStatus status;
  } cases[] = {
      {0, kIoOk},
      {ENOENT, kIoFileNotFound},
      {ENOTDIR, kIoPathNotFound},
      {EWOULDBLOCK, kIoLocked},
      {EACCES, kIoPermissionDenied},
      {EPERM, kIoPermissionDenied},
      {EROFS, kIoReadOnly},
      {EEXIST, kIoExists},
      {ENOSPC, kIoDiskFull},
      {EDQUOT, kIoDiskFull},
      {EISDIR, kIoNotRegularFile},
      {ELOOP, kIoNotRegularFile},
      {EMFILE, kIoTooManyOpen},
      {EFBIG, kIoTooLarge},
      {EIO, kIoOther},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusFromErrno(c.err), c.status) << c.err;
  TempDir tmp;
  // ENOENT does not say which part of the path is missing, so the directory is examined when a
  // path is given: tmp exists, tmp/no does not. For EACCES the path makes no difference.
  EXPECT_EQ(StatusFromErrno(ENOENT, tmp / "missing"), kIoFileNotFound);
  EXPECT_EQ(StatusFromErrno(ENOENT, tmp / "no/missing"), kIoPathNotFound);
  EXPECT_EQ(StatusFromErrno(ENOENT, "missing"), kIoFileNotFound);
  EXPECT_EQ(StatusFromErrno(EACCES, tmp / "no/missing"), kIoPermissionDenied);
}

TEST(PrimitivesTest, ReadWriteSeekTruncate) {
  TempDir tmp;
  File f;
  ASSERT_EQ(OpenFile(f, tmp / "raw", OpenCreate), kIoOk);
  EXPECT_EQ(WriteFile(f, "0123456789", 10), kIoOk);
  EXPECT_EQ(WriteFileAt(f, 20, "AB", 2), kIoOk);  // leaves a hole of zeros
  int64_t size = 0, pos = 0;
  EXPECT_EQ(FileSize(f, &size), kIoOk);
  EXPECT_EQ(size, 22);
  EXPECT_EQ(FilePosition(f, &pos), kIoOk);
  EXPECT_EQ(pos, 10);  // writing at a position leaves the sequential offset alone
  char buf[16] = {};
  // Offsets 8 to 11 straddle the end of the digits and give 8, 9 and two zeros from the gap. The
  // length 4 keeps those zeros in the expected string.
  EXPECT_EQ(ReadFileAt(f, 8, buf, 4), kIoOk);
  EXPECT_EQ(std::string(buf, 4), std::string("89\0\0", 4));
  size_t got = 99;
  // The file ends at 22, so from offset 18 just 4 of the 10 bytes exist. A caller that passes a
  // count gets kIoOk and must compare the count itself.
  EXPECT_EQ(ReadFileAt(f, 18, buf, 10, &got), kIoOk);  // a short read with a count given
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(ReadFileAt(f, 18, buf, 10), kIoShortTransfer);  // and without one
  EXPECT_EQ(SeekFile(f, -1), kIoInvalid);
  EXPECT_EQ(TruncateFile(f, 5), kIoOk);
  EXPECT_EQ(FileSize(f, &size), kIoOk);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(SyncFile(f), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "raw"), "01234");
  // On a closed file everything fails.
  EXPECT_EQ(ReadFile(f, buf, 1), kIoInvalid);
  EXPECT_EQ(WriteFile(f, buf, 1), kIoInvalid);
  EXPECT_EQ(CloseFile(f), kIoInvalid);
  File readonly;
  ASSERT_EQ(OpenFile(readonly, tmp / "raw", OpenRead), kIoOk);
  EXPECT_NE(WriteFile(readonly, "x", 1), kIoOk);
  EXPECT_EQ(CloseFile(readonly), kIoOk);
}

TEST(PrimitivesTest, DiskFullAndFailedClose) {
  File full;
  // Writes to the Linux device /dev/full fail with ENOSPC, which gives a full disk without filling
  // one. The descriptor is put into the File directly, past the check for regular files in
  // OpenFile.
  full.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full.fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(WriteFile(full, "data", 4), kIoDiskFull);
  EXPECT_TRUE(IsDiskFull(WriteFile(full, "data", 4)));
  LineFile lf;
  // Both objects now hold the same descriptor, so one of them alone may close it; from here on the
  // test works through lf.
  lf.file = full;
  // A line that fits into the buffer would be accepted here and would fail later, when the buffer
  // is written out. This one forces a write to the device inside WriteLine.
  std::string line(3000, 'x');  // more than the buffer holds
  EXPECT_EQ(WriteLine(lf, line), kIoDiskFull);
  EXPECT_EQ(WriteLine(lf, "more"), kIoDiskFull);  // the first failure stays
  EXPECT_EQ(CloseLineFile(lf), kIoDiskFull);

  // A close that fails is reported (the descriptor is already gone).
  TempDir tmp;
  File f;
  ASSERT_EQ(OpenFile(f, tmp / "c", OpenCreate), kIoOk);
  // Closing the descriptor behind the File's back makes CloseFile fail. The File must forget the
  // number even then, because a second close could hit a descriptor that has since been given the
  // same number.
  close(f.fd);
  EXPECT_NE(CloseFile(f), kIoOk);
  EXPECT_FALSE(f.IsOpen());
}

// ---------------------------------------------------------------------------
// Creating, renaming, replacing, publishing

TEST(CreateExclusiveTest, RefusesExistingNamesAndLinks) {
  TempDir tmp;
  File f;
  // The new file is private from its creation on and is opened to others by SetPermissions after
  // the data is written. That call works on the open file and gives exactly 0644, whatever the
  // umask is.
  ASSERT_EQ(CreateExclusive(f, tmp / "new.tmp", 0600), kIoOk);
  struct stat st {};
  ASSERT_EQ(fstat(f.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(WriteFile(f, "abc", 3), kIoOk);
  EXPECT_EQ(SetPermissions(f, 0644), kIoOk);
  EXPECT_EQ(CloseFile(f), kIoOk);
  ASSERT_EQ(stat((tmp / "new.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_EQ(CreateExclusive(f, tmp / "new.tmp"), kIoExists);
  EXPECT_EQ(ReadWholeFile(tmp / "new.tmp"), "abc");
  // A check that follows links would find nothing behind this one and call the name free, and
  // creating through it would make the file elsewhere. The name itself counts as taken.
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "dangling").c_str()), 0);
  EXPECT_EQ(CreateExclusive(f, tmp / "dangling"), kIoExists);
  EXPECT_FALSE(PathExists(tmp / "elsewhere"));
  EXPECT_EQ(CreateExclusive(f, tmp / "no/dir/x"), kIoPathNotFound);
  EXPECT_FALSE(f.IsOpen());
}

TEST(RenameTest, RenameNeverReplacesReplaceFileDoes) {
  TempDir tmp;
  WriteWholeFile(tmp / "a", "A");
  WriteWholeFile(tmp / "b", "B");
  // POSIX rename replaces an existing target without asking, so RenameFile has to rule that out
  // itself. Callers who want the replacement must ask for it with ReplaceFile.
  EXPECT_EQ(RenameFile(tmp / "a", tmp / "b"), kIoExists);
  EXPECT_EQ(ReadWholeFile(tmp / "b"), "B");
  EXPECT_EQ(RenameFile(tmp / "a", tmp / "c"), kIoOk);
  EXPECT_FALSE(PathExists(tmp / "a"));
  EXPECT_EQ(ReadWholeFile(tmp / "c"), "A");
  EXPECT_EQ(RenameFile(tmp / "missing", tmp / "d"), kIoFileNotFound);

  EXPECT_EQ(ReplaceFile(tmp / "c", tmp / "b"), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "b"), "A");
  EXPECT_FALSE(PathExists(tmp / "c"));
  EXPECT_EQ(ReplaceFile(tmp / "c", tmp / "b"), kIoFileNotFound);

  EXPECT_EQ(DeleteFile(tmp / "b"), kIoOk);
  EXPECT_EQ(DeleteFile(tmp / "b"), kIoFileNotFound);
}

TEST(PublishTest, NeverReplacesAnExistingName) {
  using Publish = IoStatus (*)(std::string_view, std::string_view);
  // Three routes to the same promise share one set of checks. The lambdas are needed because a
  // function pointer cannot supply PublishFile's default third argument.
  const struct {
    const char* label;
    Publish publish;
  } ways[] = {{"link", [](std::string_view a, std::string_view b) { return PublishFile(a, b); }},
              {"link, directory synced later",
               [](std::string_view a, std::string_view b) { return PublishFile(a, b, false); }},
              {"rename", PublishFileByRename}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    TempDir tmp;
    WriteWholeFile(tmp / ".out.tmp", "complete file");
    EXPECT_EQ(way.publish(tmp / ".out.tmp", tmp / "prog.zip"), kIoOk);
    EXPECT_EQ(ReadWholeFile(tmp / "prog.zip"), "complete file");
    EXPECT_FALSE(PathExists(tmp / ".out.tmp"));

    WriteWholeFile(tmp / ".out.tmp", "second");
    // A refusal leaves both files complete, so the caller still has .out.tmp and can publish it
    // under another name or delete it.
    EXPECT_EQ(way.publish(tmp / ".out.tmp", tmp / "prog.zip"), kIoExists);
    EXPECT_EQ(ReadWholeFile(tmp / "prog.zip"), "complete file");
    EXPECT_EQ(ReadWholeFile(tmp / ".out.tmp"), "second");

    ASSERT_EQ(symlink((tmp / "nowhere").c_str(), (tmp / "link.zip").c_str()), 0);
    EXPECT_EQ(way.publish(tmp / ".out.tmp", tmp / "link.zip"), kIoExists);
    EXPECT_FALSE(PathExists(tmp / "nowhere"));
    EXPECT_EQ(way.publish(tmp / "missing.tmp", tmp / "x.zip"), kIoFileNotFound);
  }
}

// The packed form holds the year since 1980 from bit 25, then month from 21, day from 16, hour
// from 11, minute from 5 and, lowest, the seconds in units of two. So 28 means 56 seconds, and an
// odd second cannot be stored.
TEST(FileTimeTest, SetsLocalModificationTime) {
  TempDir tmp;
  WriteWholeFile(tmp / "f", "x");
  // 15 March 2024, 12:34:56 local time.
  uint32_t packed = ((2024u - 1980) << 25) | (3u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;
  EXPECT_EQ(SetFileTime(tmp / "f", packed), kIoOk);
  struct stat st {};
  ASSERT_EQ(stat((tmp / "f").c_str(), &st), 0);
  tm local{};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  // The tm fields count years from 1900 and months from 0, hence 124 for 2024 and 2 for March.
  EXPECT_EQ(local.tm_year, 124);
  EXPECT_EQ(local.tm_mon, 2);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 34);
  EXPECT_EQ(local.tm_sec, 56);
  EXPECT_EQ(DosTimeFromUnix(static_cast<int64_t>(st.st_mtime)), packed);

  // Invalid dates leave the file alone.
  const uint32_t invalid[] = {
      (44u << 25) | (13u << 21) | (1u << 16),           // month 13
      (44u << 25) | (2u << 21) | (30u << 16),           // 30 February
      (45u << 25) | (2u << 21) | (29u << 16),           // 29 February 2025
      (44u << 25) | (1u << 21) | (0u << 16),            // day 0
      (44u << 25) | (1u << 21) | (1u << 16) | (24u << 11),  // hour 24
      (44u << 25) | (1u << 21) | (1u << 16) | (60u << 5),   // minute 60
      0u,
  };
  // UnixTimeFromDos refuses a value that is no calendar date, yet SetFileTime answers kIoOk and
  // changes nothing. Its status therefore does not tell a caller whether a time was set.
  for (uint32_t bad : invalid) {
    int64_t t = 0;
    EXPECT_FALSE(UnixTimeFromDos(bad, &t)) << std::hex << bad;
    EXPECT_EQ(SetFileTime(tmp / "f", bad), kIoOk);
  }
  ASSERT_EQ(stat((tmp / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, mtime);
  int64_t t = 0;
  EXPECT_TRUE(UnixTimeFromDos((44u << 25) | (2u << 21) | (29u << 16), &t));  // 29 Feb 2024
  EXPECT_EQ(SetFileTime(tmp / "missing", packed), kIoFileNotFound);
  EXPECT_EQ(DosTimeFromUnix(0), 0u);  // 1970 does not fit
}

// ---------------------------------------------------------------------------
// Directory search

std::vector<std::string> Search(const std::string& pattern, uint16_t mask, bool ignore_case = false) {
  // Runs a whole search in the required order: first entry, next entries until the status is not
  // 0, then the close, which is also allowed after the end or a failed start. Directories list
  // names in no fixed order, so the result is sorted before it is compared.
  std::vector<std::string> names;
  DirEntry entry;
  for (int s = FindFirstEntry(pattern, mask, entry, ignore_case); s == 0; s = FindNextEntry(entry)) {
    EXPECT_EQ(entry.marker, 1);
    names.push_back(entry.name);
  }
  FindCloseEntry(entry);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectorySearchTest, PatternsAndAttributeMask) {
  TempDir tmp;
  WriteWholeFile(tmp / "a.txt", "1");
  WriteWholeFile(tmp / "b.TXT", "22");
  WriteWholeFile(tmp / "noext", "333");
  WriteWholeFile(tmp / ".hidden", "");
  ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((tmp / ".git").c_str(), 0777), 0);
  ASSERT_EQ(symlink((tmp / "a.txt").c_str(), (tmp / "link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  using V = std::vector<std::string>;
  // The mask adds kinds to the result and does not select them: ordinary files come with mask 0
  // too, directories and dot names need their own bit, and .git needs both. The link and the FIFO
  // stay out even with kAttrAll.
  const struct {
    const char* pattern;
    uint16_t mask;
    V names;
  } cases[] = {
      {"*.*", 0, V{"a.txt", "b.TXT", "noext"}},
      {"*.*", kAttrDirectory, V{"a.txt", "b.TXT", "noext", "sub"}},
      {"*.*", kAttrHidden, V{".hidden", "a.txt", "b.TXT", "noext"}},
      {"*.*", kAttrAll, V{".git", ".hidden", "a.txt", "b.TXT", "noext", "sub"}},
      {"*.txt", kAttrAll, V{"a.txt"}},
      {"*.", kAttrDirectory, V{"noext", "sub"}},
      {"?.*", 0, V{"a.txt", "b.TXT"}},
      {"sub", kAttrDirectory, V{"sub"}},
      {"sub", 0, V{}},
      {"nothing*", kAttrAll, V{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Search(tmp / c.pattern, c.mask), c.names) << c.pattern << " mask " << c.mask;
  EXPECT_EQ(Search(tmp / "*.TXT", 0, true), (V{"a.txt", "b.TXT"}));
}

TEST(DirectorySearchTest, EntryFieldsAndEndOfSearch) {
  TempDir tmp;
  WriteWholeFile(tmp / "file.bin", std::string(1234, 'z'));
  ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0777), 0);
  uint32_t packed = ((2020u - 1980) << 25) | (6u << 21) | (1u << 16) | (8u << 11);
  ASSERT_EQ(SetFileTime(tmp / "file.bin", packed), kIoOk);

  DirEntry entry;
  ASSERT_EQ(FindFirstEntry(tmp / "file.bin", 0, entry), 0);
  EXPECT_EQ(entry.name, "file.bin");
  EXPECT_EQ(entry.size, 1234);
  EXPECT_EQ(entry.attr & kAttrDirectory, 0);
  EXPECT_EQ(entry.time, packed);
  EXPECT_NE(entry.handle, nullptr);
  EXPECT_EQ(FindNextEntry(entry), kSearchNoMoreEntries);
  EXPECT_EQ(entry.handle, nullptr);  // an ended search has freed its handle
  EXPECT_EQ(FindNextEntry(entry), kSearchNoMoreEntries);
  FindCloseEntry(entry);

  // This search stops with its handle still held, so FindCloseEntry is what frees it; after an
  // ended search the same call finds nothing left to free.
  ASSERT_EQ(FindFirstEntry(tmp / "d*", kAttrDirectory, entry), 0);
  EXPECT_EQ(entry.attr & kAttrDirectory, kAttrDirectory);
  FindCloseEntry(entry);  // closed before the end
  EXPECT_EQ(entry.handle, nullptr);

  // A missing directory and a plain file in the place of a directory give the same status, and the
  // entry may be closed after such a failed start.
  EXPECT_EQ(FindFirstEntry(tmp / "missing/*.*", kAttrAll, entry), kIoPathNotFound);
  FindCloseEntry(entry);
  EXPECT_EQ(FindFirstEntry(tmp / "file.bin/*.*", kAttrAll, entry), kIoPathNotFound);
  FindCloseEntry(entry);

  // A pattern without a directory searches the current one.
  ScopedChdir cd(tmp.path());
  EXPECT_EQ(Search("*.bin", 0), std::vector<std::string>{"file.bin"});
}

// ---------------------------------------------------------------------------
// Directories and file systems

TEST(DirectoryTest, CreateDirectoryPathMakesMissingParents) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "A").c_str(), 0777), 0);
  std::string path = tmp / "A/B/C";
  EXPECT_EQ(CreateDirectoryPath(path), kIoOk);
  EXPECT_EQ(path, tmp / "A/B/C");  // long names are kept here
  EXPECT_TRUE(DirectoryExists(tmp / "A/B"));
  EXPECT_TRUE(DirectoryExists(tmp / "A/B/C"));
  EXPECT_EQ(CreateDirectoryPath(path), kIoOk);  // exists already

  std::string with_slash = tmp / "X/Y/";
  EXPECT_EQ(CreateDirectoryPath(with_slash), kIoOk);
  EXPECT_TRUE(DirectoryExists(tmp / "X/Y"));

  // A plain file blocks the path as a parent and also as the last component: a name that exists is
  // not enough, it has to be a directory.
  WriteWholeFile(tmp / "file", "");
  std::string blocked = tmp / "file/sub";
  EXPECT_NE(CreateDirectoryPath(blocked), kIoOk);
  std::string blocked2 = tmp / "file";
  EXPECT_NE(CreateDirectoryPath(blocked2), kIoOk);
  std::string empty;
  EXPECT_EQ(CreateDirectoryPath(empty), kIoPathNotFound);
}

TEST(DirectoryTest, ProvideDirectoryAndExists) {
  TempDir tmp;
  EXPECT_TRUE(DirectoryExists(tmp.path()));
  EXPECT_TRUE(DirectoryExists("/"));
  EXPECT_FALSE(DirectoryExists(""));  // an empty setting is never the root
  std::string path = tmp / "Files/Extract here/";
  EXPECT_TRUE(ProvideDirectory(path));
  EXPECT_EQ(path, tmp / "Files/Extract here/");  // no letter case changed
  EXPECT_TRUE(DirectoryExists(path));
  EXPECT_TRUE(ProvideDirectory(path));
  WriteWholeFile(tmp / "plain", "");
  std::string not_dir = tmp / "plain";
  EXPECT_FALSE(DirectoryExists(not_dir));
  EXPECT_FALSE(ProvideDirectory(not_dir));
  std::string empty;
  EXPECT_FALSE(ProvideDirectory(empty));
  ASSERT_EQ(symlink((tmp / "Files").c_str(), (tmp / "dirlink").c_str()), 0);
  EXPECT_TRUE(DirectoryExists(tmp / "dirlink"));
}

TEST(FileSystemTest, LongNamesAndFreeSpace) {
  // For the network file systems the type says nothing about the disk on the server, so they give
  // kProbe: a trial like that of ProbeLongNames has to decide.
  const struct {
    const char* type;
    LongNameSupport support;
  } cases[] = {
      {"msdos", LongNameSupport::kNo},  {"iso9660", LongNameSupport::kNo},
      {"vfat", LongNameSupport::kYes},  {"ext4", LongNameSupport::kYes},
      {"tmpfs", LongNameSupport::kYes}, {"nfs", LongNameSupport::kProbe},
      {"nfs4", LongNameSupport::kProbe}, {"cifs", LongNameSupport::kProbe},
      {"smb3", LongNameSupport::kProbe},
  };
  for (const auto& c : cases) EXPECT_EQ(LongNameSupportOf(c.type), c.support) << c.type;

  TempDir tmp;
  EXPECT_TRUE(LongNamesAvailable(tmp.path()));
  EXPECT_TRUE(LongNamesAvailable(tmp / "not/yet/made"));  // asks the nearest existing parent
  EXPECT_FALSE(PathExists(tmp / "long filename access check.tmp"));
  EXPECT_GT(DiskFreeOf(tmp.path()), 0u);
  EXPECT_EQ(DiskFreeOf(tmp / "missing/dir"), DiskFreeOf(tmp.path()));
}

TEST(FileSystemTest, ProbeCreatesAndRemovesItsFile) {
  TempDir tmp;
  const std::string probe = tmp / "long filename access check.tmp";
  EXPECT_TRUE(ProbeLongNames(tmp.path()));
  EXPECT_FALSE(PathExists(probe));
  EXPECT_FALSE(ProbeLongNames(tmp / "missing"));
  {
    // The child plays a second program in the middle of its own probe. ProbeLongNames may then
    // neither report success nor delete a file it does not own. The braces end the child, and with
    // it the lock, before the file is removed.
    WriteWholeFile(probe, "");
    LockingChild child(probe, LOCK_EX);  // another program probes right now
    ASSERT_TRUE(child.locked());
    EXPECT_FALSE(ProbeLongNames(tmp.path()));
    EXPECT_TRUE(PathExists(probe));  // its file is left alone
  }
  ASSERT_EQ(unlink(probe.c_str()), 0);
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), probe.c_str()), 0);
  EXPECT_FALSE(ProbeLongNames(tmp.path()));  // never through a link
  EXPECT_FALSE(PathExists(tmp / "elsewhere"));
  ASSERT_EQ(unlink(probe.c_str()), 0);
  // Mode 0555 still allows entering and listing the directory but not creating in it. It is put
  // back to 0755 below so that entries can be removed again.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0555), 0);
  // No right to create: no long names.
  EXPECT_TRUE(AsUnprivilegedUser([&] { return !ProbeLongNames(tmp.path()); }));
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
}

TEST(ProgramDirectoryTest, HoldsTheRunningProgram) {
  std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  // The name appended here is that of the test binary, so renaming the build target breaks this
  // line. The final slash of the directory lets a file name be added directly.
  EXPECT_TRUE(FileExists(dir + "test_system"));
}

// ---------------------------------------------------------------------------
// Line writer

TEST(LineFileTest, WritesCrLfLinesThroughTheBuffer) {
  TempDir tmp;
  LineFile lf;
  ASSERT_EQ(OpenLineFile(lf, tmp / "out.txt", OpenCreate), kIoOk);
  EXPECT_EQ(WriteLine(lf, "first"), kIoOk);
  EXPECT_EQ(WriteLine(lf, ""), kIoOk);
  // The first line takes 5 + 2 bytes and the empty one 2, which makes 9. The position counts bytes
  // accepted, including those not yet on disk.
  EXPECT_EQ(LineFilePos(lf), 9);
  EXPECT_EQ(ReadWholeFile(tmp / "out.txt"), "");  // still in the buffer
  std::string long_line(2043, 'L');  // 9 + 2043 + 2 = 2054: crosses the 2048-byte buffer
  EXPECT_EQ(WriteLine(lf, long_line), kIoOk);
  // A full buffer is written out even in the middle of a line: 2048 bytes are on disk, and the
  // other 2054 - 2048 = 6 wait for a later write or the close.
  EXPECT_EQ(ReadWholeFile(tmp / "out.txt").size(), 2048u);
  EXPECT_EQ(LineFilePos(lf), 2054);
  std::string huge(5000, 'H');  // longer than the buffer itself
  EXPECT_EQ(WriteLine(lf, huge), kIoOk);
  EXPECT_EQ(CloseLineFile(lf), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "out.txt"),
            "first\r\n\r\n" + long_line + "\r\n" + huge + "\r\n");
}

TEST(LineFileTest, UpdateAppendsAndCreatesWhenMissing) {
  TempDir tmp;
  LineFile lf;
  // For a line file OpenUpdate creates what is missing, where OpenFile would report
  // kIoFileNotFound, and it starts at the end of what exists. The second open therefore begins at
  // position 5, after one and its line end.
  ASSERT_EQ(OpenLineFile(lf, tmp / "QORVSIFT.LOG", OpenUpdate), kIoOk);  // created
  EXPECT_EQ(WriteLine(lf, "one"), kIoOk);
  EXPECT_EQ(CloseLineFile(lf), kIoOk);
  ASSERT_EQ(OpenLineFile(lf, tmp / "QORVSIFT.LOG", OpenUpdate), kIoOk);  // appended
  EXPECT_EQ(LineFilePos(lf), 5);
  EXPECT_EQ(WriteLine(lf, "two"), kIoOk);
  EXPECT_EQ(CloseLineFile(lf), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "QORVSIFT.LOG"), "one\r\ntwo\r\n");
  ASSERT_EQ(OpenLineFile(lf, tmp / "QORVSIFT.LOG", OpenCreate), kIoOk);  // emptied
  EXPECT_EQ(CloseLineFile(lf), kIoOk);
  EXPECT_EQ(ReadWholeFile(tmp / "QORVSIFT.LOG"), "");

  // A missing directory is no reason to create anything.
  EXPECT_EQ(OpenLineFile(lf, tmp / "no/such/QORVSIFT.LOG", OpenUpdate), kIoPathNotFound);
  // The failure of the open stays in lf: the line is dropped, and both the write and the close
  // repeat the status, so checking the close alone still reveals it.
  EXPECT_EQ(WriteLine(lf, "lost"), kIoPathNotFound);
  EXPECT_EQ(CloseLineFile(lf), kIoPathNotFound);
  // A directory in the way is not replaced by a file.
  ASSERT_EQ(mkdir((tmp / "isdir").c_str(), 0777), 0);
  EXPECT_EQ(OpenLineFile(lf, tmp / "isdir", OpenUpdate), kIoNotRegularFile);
}

}  // namespace
}  // namespace qs

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Copies between files: the output's offset advances, the source is read at
// the given position, and a source that ends early is a failure, also when the
// two files lie on different file systems.
TEST(CopyFileBytesTest, CopiesRangesAndReportsShortSources) {
  // The empty entry stands for the temporary directory itself. Where /dev/shm exists it is
  // normally a memory file system of its own, so the second round copies across file systems.
  std::vector<std::string> other_dirs = {""};
  if (PathExists("/dev/shm")) other_dirs.push_back("/dev/shm");
  for (const std::string& other : other_dirs) {
    SCOPED_TRACE(other.empty() ? "same file system" : other);
    TempDir tmp;
    std::string data(300000, '\0');
    // With i * 7 alone the bytes would repeat every 256 positions, and a copy shifted by that much
    // would go unnoticed. The slow term i / 251 breaks that period.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    WriteWholeFile(tmp / "data", data);
    // This output can lie outside tmp in a directory shared with other programs, so the process id
    // keeps parallel runs apart and the file is unlinked at the end.
    std::string out_path = other.empty() ? std::string(tmp / "out") : other + "/qs-copy-test-" + std::to_string(getpid());
    File in, out;
    ASSERT_EQ(OpenFile(in, tmp / "data", OpenRead), kIoOk);
    ASSERT_EQ(CreateExclusive(out, out_path), kIoOk);
    ASSERT_EQ(WriteFile(out, "head:", 5), kIoOk);
    EXPECT_EQ(CopyFileBytes(in, 1000, out, 200000), kIoOk);
    EXPECT_EQ(CopyFileBytes(in, 0, out, 10), kIoOk);
    // Just 300000 - 299990 = 10 of the 20 bytes exist. They may reach the output before the
    // shortage shows, so the size below is checked as a minimum and the comparison stops after the
    // first 200015 bytes.
    EXPECT_EQ(CopyFileBytes(in, 299990, out, 20), kIoShortTransfer);
    EXPECT_EQ(CopyFileBytes(in, -1, out, 20), kIoInvalid);
    CloseFile(out);
    CloseFile(in);
    std::string got = ReadWholeFile(out_path);
    ASSERT_GE(got.size(), 5u + 200000 + 10);
    EXPECT_EQ(got.substr(0, 5 + 200000 + 10), "head:" + data.substr(1000, 200000) + data.substr(0, 10));
    ::unlink(out_path.c_str());
  }
}

// The status the callers use: regular or not, size and permission bits, the
// open file's and the named file's (through a link); a link seen as such.
TEST(FileStatusTest, RegularFilesDirectoriesAndLinks) {
  TempDir dir;
  const std::string file = dir.path() + "f.txt";
  WriteWholeFile(file, "12345");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(file.c_str(), (dir.path() + "link").c_str()), 0);

  File f;
  ASSERT_EQ(OpenFile(f, file, OpenRead), kIoOk);
  FileStatus open_status;
  ASSERT_TRUE(StatusOf(f, open_status));
  EXPECT_TRUE(open_status.regular);
  EXPECT_EQ(open_status.size, 5);
  EXPECT_EQ(open_status.permissions, 0640u);
  CloseFile(f);

  FileStatus through_link;
  // The size 5 is that of the target; the link's own size would be the length of the path it
  // holds.
  ASSERT_TRUE(StatusOfPath(dir.path() + "link", through_link));
  EXPECT_TRUE(through_link.regular);
  EXPECT_EQ(through_link.size, 5);
  // The return value tells whether the name could be found, and regular tells what it is: a
  // directory gives true with regular false, a missing name gives false.
  FileStatus directory;
  ASSERT_TRUE(StatusOfPath(dir.path(), directory));
  EXPECT_FALSE(directory.regular);
  FileStatus missing;
  EXPECT_FALSE(StatusOfPath(dir.path() + "none", missing));

  EXPECT_TRUE(IsSymbolicLink(dir.path() + "link"));
  EXPECT_FALSE(IsSymbolicLink(file));
  EXPECT_FALSE(IsSymbolicLink(dir.path() + "none"));
}

TEST(FileStatusTest, NewFilesGetTheBitsTheUmaskLeaves) {
  // New files start from 0666, and the mask 027 takes away group write and all rights of others,
  // which leaves 0640. The old mask is kept because it applies to the whole process.
  const mode_t old = ::umask(027);
  EXPECT_EQ(NewFilePermissions(), 0640u);
  EXPECT_EQ(::umask(old), 027u);  // reading it left it as it was
}

// The lock is per open directory: a second attempt, even of this process,
// finds it held until the first descriptor is released.
TEST(DirectoryLockTest, TakenHeldReleased) {
  TempDir dir;
  // The descriptor is the handle of the lock, with -1 for none. It is filled when the lock is
  // taken, left at -1 by the failed attempts here, and set back to -1 by the release.
  int first = -1;
  ASSERT_EQ(LockDirectoryExclusive(dir.path(), first), DirectoryLock::Taken);
  EXPECT_GE(first, 0);
  int second = -1;
  EXPECT_EQ(LockDirectoryExclusive(dir.path(), second), DirectoryLock::HeldElsewhere);
  EXPECT_EQ(second, -1);
  ReleaseDirectoryLock(first);
  EXPECT_EQ(first, -1);
  ReleaseDirectoryLock(first);  // nothing to release: no effect
  ASSERT_EQ(LockDirectoryExclusive(dir.path(), second), DirectoryLock::Taken);
  ReleaseDirectoryLock(second);

  int none = -1;
  // Unavailable means there is no directory to lock, as with a missing path or a plain file, while
  // HeldElsewhere can pass once the holder lets go.
  EXPECT_EQ(LockDirectoryExclusive(dir.path() + "missing/", none), DirectoryLock::Unavailable);
  const std::string file = dir.path() + "plain";
  WriteWholeFile(file, "x");
  EXPECT_EQ(LockDirectoryExclusive(file, none), DirectoryLock::Unavailable);
  EXPECT_EQ(none, -1);
}

}  // namespace
}  // namespace qs
