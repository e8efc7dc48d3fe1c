/*
 * Wraps POSIX file, lock, directory and path calls behind IoStatus results, DOS-style attributes
 * and packed times, with a buffered line writer on top. OpenFile yields a File whose descriptor
 * carries an advisory flock; reading, writing and seeking work on that descriptor until CloseFile
 * gives up both. To replace a file, a caller fills one made by CreateExclusive, syncs it, then
 * hands it to PublishFile, which refuses an existing target, or ReplaceFile, which overwrites it.
 * A search keeps its state in a heap-allocated DirSearch hung on the DirEntry, freed at the last
 * entry or by FindCloseEntry. LongNamesAvailable decides whether new names are cut to 8.3 form.
 */
#include "system/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qs {

namespace {

// Has spaces and more than eight characters before the dot, so a file system limited to 8.3 names
// cannot store it as it stands.
constexpr char kProbeName[] = "long filename access check.tmp";

// c_str() ends at the first NUL, so the kernel would see a shortened name, that is another file.
// Callers refuse such names before the system call.
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Closes a descriptor, keeping errno of an earlier failure intact.
void CloseQuietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// A bare file name gives an empty directory, which SyncDirectory takes as ".".
void SyncDirectoryOf(const std::string& path) { SyncDirectory(ExtractDirectory(path)); }

// The nearest directory that exists, starting with path itself.
std::string NearestExistingDirectory(std::string_view path) {
  // An absolute path makes the climb end at "/". With only /srv present, "/srv/a/b" is tried as
  // "/srv/a/b", "/srv/a/" and "/srv/", and the last is returned.
  std::string p = FullPath(path.empty() ? std::string_view(".") : path);
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
    if (p == "/" || p.empty()) return "/";
    // The trailing slash has to go first: ExtractDirectory("/srv/a/") returns its argument, and
    // the loop would never move up.
    p = ExtractDirectory(RemoveBackslash(p));
    // Reached only if FullPath found no current directory and left the name relative; the climb
    // then runs out of slashes.
    if (p.empty()) return "/";
  }
}

// Files in /proc report no useful size, so the text is appended in chunks until read returns
// nothing.
bool ReadProcFile(const char* path, std::string* text) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// File-system type name of the mount that holds the device, from the mount
// table; empty when it is not listed there.
std::string MountTypeOfDevice(dev_t dev) {
  std::string table;
  if (!ReadProcFile("/proc/self/mountinfo", &table)) return {};
  char wanted[32];
  // The mount table writes device numbers in decimal, for example "8:1".
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(dev), minor(dev));
  std::string found;
  size_t pos = 0;
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    if (end == std::string::npos) end = table.size();
    std::string_view line(table.data() + pos, end - pos);
    pos = end + 1;
    // "id parent major:minor root mountpoint options [optional...] - type source super"
    size_t f1 = line.find(' ');
    if (f1 == std::string_view::npos) continue;
    size_t f2 = line.find(' ', f1 + 1);
    if (f2 == std::string_view::npos) continue;
    size_t f3 = line.find(' ', f2 + 1);
    if (f3 == std::string_view::npos) continue;
    // In "36 25 8:1 / /home rw - ext4 ..." the spaces f1, f2 and f3 are at 2, 5 and 9, so the
    // field taken is substr(6, 3), "8:1".
    if (line.substr(f2 + 1, f3 - f2 - 1) != wanted) continue;
    // The number of optional fields varies from line to line, so the type is located by the
    // separator and not by counting fields.
    size_t sep = line.find(" - ");
    if (sep == std::string_view::npos) continue;
    std::string_view rest = line.substr(sep + 3);
    found = std::string(rest.substr(0, rest.find(' ')));  // the last match wins (over-mounts)
  }
  return found;
}

// Type name by the statfs magic, for file systems whose device the mount table
// does not list (btrfs subvolumes and the like).
std::string MountTypeByMagic(const std::string& dir) {
  struct statfs sf {};
  // An empty result means the query failed; LongNamesAvailable then answers false.
  if (::statfs(dir.c_str(), &sf) != 0) return {};
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x9660: return "iso9660";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0xFE534D42: return "smb3";
    case 0x517B: return "smbfs";
    case 0x4d44: return "vfat";  // msdos and vfat share the magic; vfat is the usual one
    // Not a name LongNameSupportOf lists, so an unlisted magic counts as a file system with long
    // names.
    default: return "other";
  }
}

// Matches the whole name, with '*' for any run and '?' for one character. Instead of recursing it
// remembers the latest star and returns there on a mismatch. With "a*c" and "abcbc" the first 'c'
// matches too early, so the star is stretched until the final 'c' closes the name.
bool MatchGlob(std::string_view pattern, std::string_view name, bool ignore_case) {
  auto same = [ignore_case](char a, char b) {
    if (a == b) return true;
    if (!ignore_case) return false;
    // Folds ASCII letters only; bytes from 0x80 up have to be equal.
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return up(a) == up(b);
  };
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Going back to the latest star is enough, because whatever an earlier star could take, this
      // one can take as well.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Let the star swallow one more character and retry the pattern behind it.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing; any other pattern character left over means no match.
  return p == pattern.size();
}

// Packs a broken-down local time; 0 outside 1980..2107.
uint32_t PackDosTime(const tm& t) {
  int year = t.tm_year + 1900;
  // The year has seven bits, 0 to 127 counted from 1980.
  if (year < 1980 || year > 2107) return 0;
  // Year, month and day take 7, 4 and 5 bits. 15 March 2024 is (44 << 9) | (3 << 5) | 15 = 0x586F.
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  // Seconds are stored halved, so an odd second is lost. 12:30:10 is (12 << 11) | (30 << 5) | 5 =
  // 0x63C5.
  uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return (date << 16) | time;
}

// February has its common-year length; UnixTimeFromDos raises it to 29 in leap years.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

// ---------------------------------------------------------------------------
// Opening, closing, deleting, renaming

IoStatus OpenFile(File& f, std::string_view name, OpenMode mode, const FileOptions& options) {
  // A failed open leaves f closed. The old descriptor is overwritten, not closed, so f must not be
  // open on entry.
  f.fd = -1;
  f.name.clear();
  if (name.empty()) return kIoInvalid;
  std::string n = FullPath(name);
  if (mode == OpenCreate) {
    std::string dir = ExtractDirectory(n);
    // Only a file about to be created gets a short name; existing files are opened under the name
    // given. The directory part stays as it is. On network mounts this test creates and removes a
    // probe file.
    if (!options.use_long_names || !LongNamesAvailable(dir)) {
      std::string base = ExtractFileName(n);
      MakeShortName(base);
      n = dir + base;
    }
  }
  CleanLongName(n);
  // CleanLongName has removed NULs from the last component, so this catches one in the directory
  // part.
  if (HasNul(n)) return kIoInvalid;

  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // O_NONBLOCK: never hang on a FIFO
  flags |= mode == OpenRead ? O_RDONLY : O_RDWR;
  if (mode == OpenCreate) flags |= O_CREAT | O_NOFOLLOW;  // no truncation before the lock
  int fd;
  do {
    fd = ::open(n.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return StatusFromErrno(errno, n);

  // Asking the descriptor and not the path means the file checked is the file opened. Directories
  // can be opened for reading, so they are turned away here too.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    IoStatus s = StatusFromErrno(errno);
    CloseQuietly(fd);
    return s;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return kIoNotRegularFile;
  }
  // Non-blocking mode was needed only for the open itself.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  // Readers share the lock, the other modes hold it alone. LOCK_NB reports kIoLocked at once and
  // does not wait. flock belongs to the open file description, so a second open in the same
  // process conflicts as well.
  if (::flock(fd, (mode == OpenRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    IoStatus s = (errno == EWOULDBLOCK) ? kIoLocked : StatusFromErrno(errno);
    CloseQuietly(fd);
    return s;
  }
  // Emptying waits for the lock; O_TRUNC in the open would wipe a file that another process holds.
  if (mode == OpenCreate && ::ftruncate(fd, 0) != 0) {
    IoStatus s = StatusFromErrno(errno);
    CloseQuietly(fd);
    return s;
  }
  // f is filled in only now, so callers never see a descriptor that failed a check or has no lock.
  f.fd = fd;
  f.name = std::move(n);
  return kIoOk;
}

IoStatus CloseFile(File& f) {
  if (f.fd < 0) return kIoInvalid;
  // Closing also gives up the flock. The descriptor is forgotten even on an error, since Linux has
  // released it by then and a second close could hit an unrelated file that got the same number.
  int r = ::close(f.fd);
  f.fd = -1;
  return r == 0 ? kIoOk : StatusFromErrno(errno);
}

// Removes the name, and a symbolic link itself, not its target. Locks are not consulted; a process
// that has the file open keeps its data.
IoStatus DeleteFile(std::string_view name) {
  if (name.empty() || HasNul(name)) return kIoInvalid;
  std::string n(name);
  return ::unlink(n.c_str()) == 0 ? kIoOk : StatusFromErrno(errno, n);
}

IoStatus RenameFile(std::string_view old_name, std::string_view new_name) {
  std::string from(old_name);
  std::string to(new_name);
  CleanLongName(to);
  if (from.empty() || to.empty() || HasNul(from) || HasNul(to)) return kIoInvalid;
  // RENAME_NOREPLACE makes the existence test and the rename one step in the kernel.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kIoOk;
  // These three codes mean that the kernel or the file system does not support the flag; any other
  // error is the real result.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return StatusFromErrno(errno, from);
  // The file system cannot refuse the replacement itself.
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link also counts as an existing target.
  if (::lstat(to.c_str(), &st) == 0) return kIoExists;
  return ::rename(from.c_str(), to.c_str()) == 0 ? kIoOk : StatusFromErrno(errno, from);
}

// Decides by opening for reading. A locked or unreadable file still exists and gives true;
// directories, devices and FIFOs give false. PathExists covers entries of any kind.
bool FileExists(std::string_view name) {
  File f;
  IoStatus s = OpenFile(f, name, OpenRead);
  if (s == kIoOk) {
    CloseFile(f);
    return true;
  }
  return s == kIoLocked || s == kIoPermissionDenied;
}

// Returns 0 for an empty file and also for one that is missing, unreadable or locked exclusively;
// callers cannot tell these apart.
int64_t FileSizeOf(std::string_view name) {
  File f;
  if (OpenFile(f, name, OpenRead) != kIoOk) return 0;
  int64_t size = 0;
  if (FileSize(f, &size) != kIoOk) size = 0;
  CloseFile(f);
  return size;
}

// ---------------------------------------------------------------------------
// Raw primitives

IoStatus SeekFile(File& f, int64_t pos) {
  // Positions past the end are accepted; a write there leaves a gap that reads as zeros.
  if (f.fd < 0 || pos < 0) return kIoInvalid;
  return ::lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0 ? StatusFromErrno(errno) : kIoOk;
}

namespace {

// Repeats `read_some(buffer, count, done)` until `count` bytes arrived or the
// file ended. A short read is a failure unless `got` takes the count.
template <typename ReadSome>
IoStatus ReadFully(ReadSome read_some, void* buffer, size_t count, size_t* got) {
  if (got) *got = 0;
  char* p = static_cast<char*>(buffer);
  size_t total = 0;
  IoStatus status = kIoOk;
  while (total < count) {
    // The running total is passed along so that positioned reads can advance their offset; plain
    // reads ignore it.
    ssize_t n = read_some(p + total, count - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = StatusFromErrno(errno);
      break;
    }
    if (n == 0) break;  // end of file
    total += static_cast<size_t>(n);
  }
  if (got) *got = total;
  // With `got` the caller can see a short count, so reaching the end of the file is no error.
  if (status == kIoOk && !got && total < count) status = kIoShortTransfer;
  return status;
}

// Continues after partial writes until all bytes are out. On an error the bytes already written
// stay in the file, and their number is not reported.
template <typename WriteSome>
IoStatus WriteFully(WriteSome write_some, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  size_t total = 0;
  while (total < count) {
    ssize_t n = write_some(p + total, count - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    // No progress on a non-empty request; going on could loop forever.
    if (n == 0) return kIoShortTransfer;
    total += static_cast<size_t>(n);
  }
  return kIoOk;
}

}  // namespace

// Starts at the file position and moves it on by the bytes read.
IoStatus ReadFile(File& f, void* buffer, size_t count, size_t* got) {
  if (got) *got = 0;
  if (f.fd < 0) return kIoInvalid;
  return ReadFully([&f](char* p, size_t n, size_t) { return ::read(f.fd, p, n); }, buffer, count, got);
}

IoStatus WriteFile(File& f, const void* buffer, size_t count) {
  if (f.fd < 0) return kIoInvalid;
  return WriteFully([&f](const char* p, size_t n, size_t) { return ::write(f.fd, p, n); }, buffer, count);
}

// pread leaves the file position alone, so this can be mixed with ReadFile and WriteFile.
IoStatus ReadFileAt(File& f, int64_t pos, void* buffer, size_t count, size_t* got) {
  if (got) *got = 0;
  if (f.fd < 0 || pos < 0) return kIoInvalid;
  return ReadFully(
      [&f, pos](char* p, size_t n, size_t done) { return ::pread(f.fd, p, n, static_cast<off_t>(pos + done)); },
      buffer, count, got);
}

// Like ReadFileAt, does not move the file position.
IoStatus WriteFileAt(File& f, int64_t pos, const void* buffer, size_t count) {
  if (f.fd < 0 || pos < 0) return kIoInvalid;
  return WriteFully(
      [&f, pos](const char* p, size_t n, size_t done) { return ::pwrite(f.fd, p, n, static_cast<off_t>(pos + done)); },
      buffer, count);
}

// A size beyond the end extends the file with zeros. The position does not move, so after a cut it
// may lie past the end.
IoStatus TruncateFile(File& f, int64_t size) {
  if (f.fd < 0 || size < 0) return kIoInvalid;
  return ::ftruncate(f.fd, static_cast<off_t>(size)) == 0 ? kIoOk : StatusFromErrno(errno);
}

IoStatus FileSize(File& f, int64_t* size) {
  *size = 0;
  if (f.fd < 0) return kIoInvalid;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return StatusFromErrno(errno);
  *size = static_cast<int64_t>(st.st_size);
  return kIoOk;
}

IoStatus FilePosition(File& f, int64_t* pos) {
  *pos = 0;
  if (f.fd < 0) return kIoInvalid;
  off_t p = ::lseek(f.fd, 0, SEEK_CUR);
  if (p < 0) return StatusFromErrno(errno);
  *pos = static_cast<int64_t>(p);
  return kIoOk;
}

// Makes the contents durable, but not the directory entry of a new or renamed file; SyncDirectory
// does that.
IoStatus SyncFile(File& f) {
  if (f.fd < 0) return kIoInvalid;
  return ::fsync(f.fd) == 0 ? kIoOk : StatusFromErrno(errno);
}

// ---------------------------------------------------------------------------
// Safe creation and replacement

IoStatus CreateExclusive(File& f, std::string_view name, unsigned permissions) {
  // As in OpenFile, f must be closed on entry. The name is used as given, neither made absolute
  // nor shortened.
  f.fd = -1;
  f.name.clear();
  if (name.empty() || HasNul(name)) return kIoInvalid;
  std::string n(name);
  int fd;
  do {
    // O_EXCL fails if the name exists in any form, even as a dangling link, so the file is new and
    // needs no truncation. The umask still reduces the permissions.
    fd = ::open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return StatusFromErrno(errno, n);
  // Another process may open and lock the new file between the two calls, so the lock can fail
  // even here.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    IoStatus s = (errno == EWOULDBLOCK) ? kIoLocked : StatusFromErrno(errno);
    CloseQuietly(fd);
    return s;
  }
  f.fd = fd;
  f.name = std::move(n);
  return kIoOk;
}

IoStatus SetPermissions(File& f, unsigned permissions) {
  if (f.fd < 0) return kIoInvalid;
  // fchmod ignores the umask, unlike the permissions given to CreateExclusive.
  return ::fchmod(f.fd, static_cast<mode_t>(permissions)) == 0 ? kIoOk : StatusFromErrno(errno);
}

IoStatus SetFileTimes(File& f, const struct timespec& accessed, const struct timespec& modified) {
  if (f.fd < 0) return kIoInvalid;
  // futimens expects the access time first, then the modification time.
  const struct timespec times[2] = {accessed, modified};
  return ::futimens(f.fd, times) == 0 ? kIoOk : StatusFromErrno(errno);
}

bool IsSymbolicLink(std::string_view name) {
  struct stat st {};
  return ::lstat(std::string(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {
void FillStatus(const struct stat& st, FileStatus& status) {
  status.regular = S_ISREG(st.st_mode);
  status.size = static_cast<int64_t>(st.st_size);
  // Keeps the rwx bits with set-user-ID, set-group-ID and sticky, and drops the file type.
  status.permissions = static_cast<unsigned>(st.st_mode & 07777);
  status.accessed = st.st_atim;
  status.modified = st.st_mtim;
}
}  // namespace

// On failure the caller's status is left untouched. A closed File gives false, because fstat
// rejects descriptor -1.
bool StatusOf(File& f, FileStatus& status) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return false;
  FillStatus(st, status);
  return true;
}

// Follows symbolic links and so describes the target; IsSymbolicLink tells whether the name itself
// is a link.
bool StatusOfPath(std::string_view name, FileStatus& status) {
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return false;
  FillStatus(st, status);
  return true;
}

unsigned NewFilePermissions() {
  // umask can only be read by setting it: set it back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A umask of 022 gives 0666 & ~022 = 0644.
  return 0666 & ~static_cast<unsigned>(mask);
}

long ProcessId() { return static_cast<long>(::getpid()); }

// Runs the program without a shell and without a PATH search, arguments passed unchanged. Returns
// its exit code, or -1 if fork or wait failed or a signal ended it.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the exec.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // If execv returns, it failed. _exit skips exit handlers and the stdio buffers copied from the
  // parent, which would otherwise be written twice. The parent then sees 127, the shell's code for
  // a command not found.
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal to the parent only interrupts the wait; giving up here would leave the child
    // unreaped.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Locks the directory itself, so no lock file is needed. The lock lasts as long as the descriptor
// stays open, and fd is set only when the result is Taken.
DirectoryLock LockDirectoryExclusive(std::string_view directory, int& fd) {
  const int d = ::open(std::string(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return DirectoryLock::Unavailable;
  if (::flock(d, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so it is saved before the two failures are told apart.
    const int err = errno;
    ::close(d);
    return err == EWOULDBLOCK ? DirectoryLock::HeldElsewhere : DirectoryLock::Unavailable;
  }
  fd = d;
  return DirectoryLock::Taken;
}

// Closing drops the lock. fd becomes -1, so a second call does nothing.
void ReleaseDirectoryLock(int& fd) {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
}

// rename swaps the name in one step: others see either the old file or the new one. Both names
// must be on the same file system. The contents are not synced here, so call SyncFile on the
// temporary file first.
IoStatus ReplaceFile(std::string_view tmp, std::string_view target) {
  if (tmp.empty() || target.empty() || HasNul(tmp) || HasNul(target)) return kIoInvalid;
  std::string from(tmp), to(target);
  if (::rename(from.c_str(), to.c_str()) != 0) return StatusFromErrno(errno, from);
  // The new name survives a crash only once its directory has been written.
  SyncDirectoryOf(to);
  return kIoOk;
}

IoStatus PublishFileByRename(std::string_view tmp, std::string_view final_name) {
  if (tmp.empty() || final_name.empty() || HasNul(tmp) || HasNul(final_name)) return kIoInvalid;
  std::string from(tmp), to(final_name);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return StatusFromErrno(errno, from);
    // Neither links nor a refusing rename on this file system: test, then rename.
    struct stat st {};
    // A link of this name, even a dangling one, counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return kIoExists;
    if (::rename(from.c_str(), to.c_str()) != 0) return StatusFromErrno(errno, from);
  }
  SyncDirectoryOf(to);
  return kIoOk;
}

// Best effort: no failure is reported, as the rename or link before it has already succeeded.
void SyncDirectory(std::string_view directory) {
  std::string dir(directory.empty() ? std::string_view(".") : directory);
  if (HasNul(dir)) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies count bytes from `position` in `from` to the current position of `to`. Only the position
// of `to` moves.
IoStatus CopyFileBytes(File& from, int64_t position, File& to, size_t count) {
  if (from.fd < 0 || to.fd < 0 || position < 0) return kIoInvalid;
  off_t in_pos = static_cast<off_t>(position);
  size_t done = 0;
  while (done < count) {
    // The kernel advances in_pos itself; the null output offset makes it use and advance the
    // position of `to`. It may copy less than asked, hence the loop.
    ssize_t n = ::copy_file_range(from.fd, &in_pos, to.fd, nullptr, count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // The source ended before count bytes were copied.
    if (n == 0) return kIoShortTransfer;
    if (errno == EINTR) continue;
    // EBADF is in the list because the kernel also reports it for an append-mode target. A
    // descriptor that is really unusable fails again in the buffered copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF)
      return StatusFromErrno(errno);
    // The kernel cannot copy between these files: through a buffer.
    std::vector<char> buffer(std::min<size_t>(count - done, 1 << 16));
    // Carries on from in_pos and done, so bytes the kernel has already copied are not repeated.
    // When it ends, done equals count and the outer loop ends too.
    while (done < count) {
      size_t want = std::min(buffer.size(), count - done);
      ssize_t got = ::pread(from.fd, buffer.data(), want, in_pos);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return StatusFromErrno(errno);
      if (got == 0) return kIoShortTransfer;
      // WriteFile writes at the position of `to`, the same place the kernel copy was using.
      IoStatus st = WriteFile(to, buffer.data(), static_cast<size_t>(got));
      if (st != kIoOk) return st;
      in_pos += got;
      done += static_cast<size_t>(got);
    }
  }
  return kIoOk;
}

IoStatus PublishFile(std::string_view tmp, std::string_view final_name, bool sync_directory) {
  if (tmp.empty() || final_name.empty() || HasNul(tmp) || HasNul(final_name)) return kIoInvalid;
  std::string from(tmp), to(final_name);
  // link fails if the final name exists, so an existing file is never replaced, and the name
  // appears with the file complete.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // The file has its final name; a temporary name left over only costs a link.
    ::unlink(from.c_str());
    if (sync_directory) SyncDirectoryOf(to);
    return kIoOk;
  }
  switch (errno) {
    case EPERM:
    case EOPNOTSUPP:
    case ENOSYS:
    case EMLINK:
      // This route syncs the directory whatever sync_directory says.
      return PublishFileByRename(tmp, final_name);  // no hard links here
    default:
      return StatusFromErrno(errno, from);
  }
}

// Reverses PackDosTime. 0x586F63C5 splits into date 0x586F, which is day 15, month 3, year 1980 +
// 44, and time 0x63C5, which is 12:30 and 5 * 2 = 10 seconds. On failure *unix_time is not
// written.
bool UnixTimeFromDos(uint32_t packed_time, int64_t* unix_time) {
  uint32_t date = packed_time >> 16;
  uint32_t time = packed_time & 0xFFFF;
  int day = static_cast<int>(date & 31);
  int month = static_cast<int>((date >> 5) & 15);
  int year = 1980 + static_cast<int>(date >> 9);
  int second = static_cast<int>(time & 31) * 2;
  int minute = static_cast<int>((time >> 5) & 63);
  int hour = static_cast<int>(time >> 11);
  // The month has to be checked before it indexes kMonthDays. A packed value of 0 has month 0 and
  // is refused here.
  if (month < 1 || month > 12 || day < 1) return false;
  int month_length = kMonthDays[month - 1];
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) month_length = 29;
  // The bit fields can hold more than a clock shows: hour 31, minute 63, second 62.
  if (day > month_length || hour > 23 || minute > 59 || second > 59) return false;
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime find out whether daylight saving time applied on that date.
  t.tm_isdst = -1;
  time_t result = mktime(&t);
  // -1 is one second before 1970, which no date from 1980 on can produce, so it can only mean
  // failure.
  if (result == static_cast<time_t>(-1)) return false;
  *unix_time = static_cast<int64_t>(result);
  return true;
}

// Returns 0 for a time that cannot be packed; UnixTimeFromDos refuses 0, so it never comes back as
// a date.
uint32_t DosTimeFromUnix(int64_t unix_time) {
  time_t t = static_cast<time_t>(unix_time);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return PackDosTime(local);
}

IoStatus SetFileTime(std::string_view name, uint32_t packed_time) {
  if (name.empty() || HasNul(name)) return kIoInvalid;
  int64_t when = 0;
  if (!UnixTimeFromDos(packed_time, &when)) return kIoOk;  // an invalid date is ignored
  std::string n(name);
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(when);
  times[1].tv_nsec = 0;
  // For a symbolic link, the link itself gets the time.
  return ::utimensat(AT_FDCWD, n.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0
             ? kIoOk
             : StatusFromErrno(errno, n);
}

// True for an entry of any kind, dangling links included, and needs no read permission on the
// file.
bool PathExists(std::string_view name) {
  if (name.empty() || HasNul(name)) return false;
  std::string n(name);
  struct stat st {};
  return ::lstat(n.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// Directory search

struct DirSearch {
  // Owned by the search; EndSearch closes it.
  DIR* dir = nullptr;
  std::string pattern;
  // The special attributes the caller is willing to receive.
  uint16_t mask = 0;
  bool ignore_case = false;
};

namespace {

// Clearing the handle makes repeated calls harmless and lets NextMatch see that the search is
// over.
void EndSearch(DirEntry& entry) {
  if (!entry.handle) return;
  if (entry.handle->dir) ::closedir(entry.handle->dir);
  delete entry.handle;
  entry.handle = nullptr;
}

int NextMatch(DirEntry& entry) {
  DirSearch* search = entry.handle;
  if (!search) return kSearchNoMoreEntries;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(search->dir);
    if (!d) {
      // The search frees itself at the end, so a caller who reads to the last entry need not close
      // it.
      EndSearch(entry);
      return kSearchNoMoreEntries;
    }
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    // The name is tested first, which spares a system call for entries that do not match.
    if (!WildcardNameMatch(search->pattern, name, search->ignore_case)) continue;
    struct stat st {};
    // An entry deleted since readdir returned it is skipped. Links are not followed, so they fall
    // out in the type test below.
    if (::fstatat(::dirfd(search->dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
      attr |= kAttrDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      continue;  // links, devices, FIFOs, sockets
    }
    if (name[0] == '.') attr |= kAttrHidden;
    uint8_t special = attr & (kAttrHidden | 0x04 | kAttrDirectory);
    // An entry is dropped if it has a special attribute the mask lacks. A directory named ".cfg"
    // needs both kAttrHidden and kAttrDirectory in the mask.
    if (special & ~search->mask) continue;
    // Set after the mask test, so read-only files are returned whatever the mask. It reflects the
    // owner's write bit, not whether this process may write.
    if (!(st.st_mode & S_IWUSR)) attr |= 0x01;  // read-only
    entry.name = std::string(name);
    entry.marker = 1;
    entry.attr = attr;
    entry.time = DosTimeFromUnix(static_cast<int64_t>(st.st_mtime));
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return 0;
  }
}

}  // namespace

bool WildcardNameMatch(std::string_view pattern, std::string_view name, bool ignore_case) {
  // By DOS custom "*.*" means every name, including those without a dot.
  if (pattern == "*.*" || pattern == "*") return true;
  bool name_has_dot = name.find('.') != std::string_view::npos;
  // "README." takes "README" but not "README.TXT". The check of the character before the dot keeps
  // patterns ending in ".." out of this rule.
  if (pattern.size() >= 2 && pattern.back() == '.' && pattern[pattern.size() - 2] != '.') {
    // "NAME." asks for names without an extension.
    return !name_has_dot && MatchGlob(pattern.substr(0, pattern.size() - 1), name, ignore_case);
  }
  if (MatchGlob(pattern, name, ignore_case)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && !name_has_dot)
    return MatchGlob(pattern.substr(0, pattern.size() - 2), name, ignore_case);  // "X.*" takes "X"
  return false;
}

int FindFirstEntry(std::string_view pattern, uint16_t attr_mask, DirEntry& entry, bool ignore_case) {
  // An earlier search in this entry must be closed first, because its handle is overwritten here.
  entry.handle = nullptr;
  entry.marker = 1;
  entry.name.clear();
  entry.attr = 0;
  entry.time = 0;
  entry.size = 0;
  if (pattern.empty() || HasNul(pattern)) return kIoPathNotFound;
  std::string dir = ExtractDirectory(pattern);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  // ENOENT from opendir concerns the directory, so it is reported as a missing path, not as a
  // search without matches.
  if (!d) return errno == ENOENT ? kIoPathNotFound : StatusFromErrno(errno);
  auto* search = new DirSearch;
  search->dir = d;
  // Wildcards work only in the last component; the directory part is taken literally.
  search->pattern = ExtractFileName(pattern);
  search->mask = attr_mask;
  search->ignore_case = ignore_case;
  entry.handle = search;
  return NextMatch(entry);
}

int FindNextEntry(DirEntry& entry) {
  entry.marker = 1;
  return NextMatch(entry);
}

// Needed when a caller stops before the last entry; otherwise it does nothing.
void FindCloseEntry(DirEntry& entry) { EndSearch(entry); }

// ---------------------------------------------------------------------------
// Directories and file systems

bool DirectoryExists(std::string_view path) {
  if (path.empty() || HasNul(path)) return false;
  std::string p(path);
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

}  // namespace

// Shortens only the components that do not exist yet, since changing an existing one would point
// to a different directory. With only /srv present, "/srv/Long Directory/sub/" becomes
// "/srv/LONGDIRE/SUB/".
void ShortenMissingDirectories(std::string& path) {
  std::string p = RemoveBackslash(path);
  std::string existing = p;
  while (!existing.empty() && existing != "/" && !DirectoryExists(existing))
    existing = RemoveBackslash(ExtractDirectory(existing));
  // Everything exists; path keeps its exact form, trailing slash included.
  if (existing == p) return;
  std::string rest = existing.empty() ? p : p.substr(existing.size());
  std::string prefix = existing;
  // Moves the separating slash to the prefix. If the existing part is "/", rest has no leading
  // slash and nothing is moved.
  if (!prefix.empty() && !rest.empty() && rest[0] == '/') {
    prefix += '/';
    rest.erase(0, 1);
  }
  bool trailing = !path.empty() && path.back() == '/';
  std::string out = prefix;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) slash = rest.size();
    std::string part = rest.substr(pos, slash - pos);
    if (!part.empty()) {
      // MakeShortName would turn ".." into "UNKNOWN.".
      if (part != "." && part != "..") MakeShortName(part);
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    pos = slash + 1;
  }
  if (trailing) out = AddBackslash(out);
  path = out;
}

namespace {

// Creates the missing parents first by recursion, which stops at the first directory that exists.
// If a deeper level fails, the parents already made remain.
IoStatus MakeDirectories(const std::string& path) {
  if (DirectoryExists(path)) return kIoOk;
  std::string p = RemoveBackslash(path);
  if (p.empty() || p == "/") return kIoPathNotFound;
  std::string parent = ExtractDirectory(p);
  if (!parent.empty() && parent != "/") {
    IoStatus s = MakeDirectories(parent);
    if (s != kIoOk) return s;
  }
  if (::mkdir(p.c_str(), 0777) == 0) return kIoOk;
  // A regular file in the way also gives EEXIST and has to remain an error.
  if (errno == EEXIST && DirectoryExists(p)) return kIoOk;  // made meanwhile
  return StatusFromErrno(errno, p);
}

}  // namespace

// path is changed in place, so the caller learns the name that was really created.
IoStatus CreateDirectoryPath(std::string& path) {
  if (path.empty()) return kIoPathNotFound;
  if (!LongNamesAvailable(path)) ShortenMissingDirectories(path);
  CleanLongName(path);
  if (HasNul(path)) return kIoInvalid;
  return MakeDirectories(path);
}

bool ProvideDirectory(std::string& path) {
  if (path.empty()) return false;
  if (!LongNamesAvailable(path)) ShortenMissingDirectories(path);
  CleanLongName(path);
  if (DirectoryExists(path)) return true;
  CreateDirectoryPath(path);
  // Success is judged by the directory being there, so the status of the creation is not needed.
  return DirectoryExists(path);
}

uint64_t DiskFreeOf(std::string_view path) {
  std::string dir = NearestExistingDirectory(path);
  struct statvfs sv {};
  if (::statvfs(dir.c_str(), &sv) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening before the
  // product avoids overflow where these types have 32 bits.
  return static_cast<uint64_t>(sv.f_bavail) * static_cast<uint64_t>(sv.f_frsize);
}

LongNameSupport LongNameSupportOf(std::string_view fs_type) {
  if (fs_type == "msdos" || fs_type == "iso9660") return LongNameSupport::kNo;
  // On network mounts the server decides about long names, so only a trial can tell.
  if (fs_type == "nfs" || fs_type == "nfs4" || fs_type == "cifs" || fs_type == "smb3" ||
      fs_type == "smbfs" || fs_type == "smb")
    return LongNameSupport::kProbe;
  return LongNameSupport::kYes;
}

bool ProbeLongNames(std::string_view dir) {
  if (HasNul(dir)) return false;
  std::string probe = AddBackslash(dir) + kProbeName;
  // Without O_EXCL a probe left over from an interrupted run is used again. O_NOFOLLOW and
  // O_NONBLOCK keep a link or a FIFO of that name from being followed or hanging the call.
  int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Removed only if it is a regular file locked by this call, and while the lock is still held.
  if (ok) ::unlink(probe.c_str());
  ::close(fd);
  return ok;
}

// path need not exist: the nearest existing directory above it decides. A failed query counts as
// no long names.
bool LongNamesAvailable(std::string_view path) {
  if (HasNul(path)) return false;
  std::string dir = NearestExistingDirectory(path);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  std::string type = MountTypeOfDevice(st.st_dev);
  if (type.empty()) type = MountTypeByMagic(dir);
  if (type.empty()) return false;  // the query failed
  switch (LongNameSupportOf(type)) {
    case LongNameSupport::kYes: return true;
    case LongNameSupport::kNo: return false;
    case LongNameSupport::kProbe: return ProbeLongNames(dir);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Paths and names

std::string FullPath(std::string_view name) {
  // Works on the text alone and resolves no links. In the directory /srv, "mail/../in/" becomes
  // "/srv/in/", keeping the trailing slash.
  std::string joined;
  if (name.empty() || name[0] != '/') {
    // With a null buffer getcwd allocates one of the right size, which has to be freed.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::string(name);  // no current directory to resolve against
    joined = cwd;
    std::free(cwd);
    joined += '/';
  }
  joined.append(name);
  bool trailing = !name.empty() && name.back() == '/';
  // The parts are views into joined, which must not change while they are in use.
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  // Returned before the trailing slash is added, which would give "//".
  if (out.empty()) return "/";
  if (trailing) out += '/';
  return out;
}

bool IsShortNameChar(unsigned char c) {
  // Bytes of national character sets or UTF-8 are kept unchanged. Lower case is missing below
  // because MakeShortName converts it first.
  if (c >= 0x80) return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  // strchr also finds the terminating NUL, hence the extra test.
  return std::strchr("!#$%&'()-^_{}~@`", c) != nullptr && c != 0;
}

// Builds an upper-case 8.3 name from a bare file name. "my.long file12345.text" is filtered to
// "MYLONGFILE12345.TEXT" and ends as "MYL12345.TEX".
void MakeShortName(std::string& name) {
  std::string_view s(name);
  // Only the first 80 bytes count, so an extension beyond them is lost.
  if (s.size() > 80) s = s.substr(0, 80);
  std::string kept;
  bool dot_kept = false;
  // Running backwards makes the last dot the first one met; it is kept as the extension dot and
  // all others are dropped.
  for (size_t i = s.size(); i-- > 0;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == '.') {
      if (!dot_kept) kept.push_back('.');
      dot_kept = true;
      continue;
    }
    if (IsShortNameChar(c)) kept.push_back(static_cast<char>(c));
  }
  std::reverse(kept.begin(), kept.end());
  size_t dot = kept.find('.');
  std::string base = kept.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : "." + kept.substr(dot + 1, 3);
  if (base.size() > 8) {
    size_t digits = 0;
    while (digits < base.size() && base[base.size() - 1 - digits] >= '0' &&
           base[base.size() - 1 - digits] <= '9')
      ++digits;
    // Digits at the end are kept so that numbered files stay distinct: five digits leave room for
    // three letters. With eight or more digits the first eight characters are taken.
    if (digits > 0 && digits < 8)
      base = base.substr(0, 8 - digits) + base.substr(base.size() - digits);
    else
      base.resize(8);
  }
  // No usable character came before the dot, as in ".txt", which becomes "UNKNOWN.TXT".
  if (base.empty()) base = "UNKNOWN";
  name = base + ext;
}

// Shortens every component, existing or not, and ends the result with a slash: "/srv/Long
// Directory" becomes "/SRV/LONGDIRE/".
void ShortenPath(std::string& path) {
  if (path.empty() || path == "/") return;
  std::string p = RemoveBackslash(path);
  std::string name = ExtractFileName(p);
  std::string parent = ExtractDirectory(p);
  // RemoveBackslash takes off one slash only, so a path ending in two still has no last name here.
  if (name.empty()) {
    path = AddBackslash(p);
    return;
  }
  if (name != "." && name != "..") MakeShortName(name);
  if (!parent.empty()) ShortenPath(parent);
  path = AddBackslash(parent + name);
}

// Only the part behind the last slash is cleaned; a NUL in a directory stays and is refused by the
// callers that check for it.
void CleanLongName(std::string& name) {
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  name.erase(std::remove(name.begin() + static_cast<std::ptrdiff_t>(start), name.end(), '\0'),
             name.end());
}

// An empty string becomes "/", the root, so callers have to treat "no directory" themselves.
std::string AddBackslash(std::string_view s) {
  std::string out(s);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string RemoveBackslash(std::string_view s) {
  // The root keeps its slash; elsewhere just one is removed.
  if (s == "/" || s.empty() || s.back() != '/') return std::string(s);
  return std::string(s.substr(0, s.size() - 1));
}

// Keeps the slash, so directory plus ExtractFileName gives the original string again. Without a
// slash the result is empty.
std::string ExtractDirectory(std::string_view s) {
  size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(s.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view s) {
  size_t slash = s.rfind('/');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

// Counts from the last dot: "a.tar.gz" gives "gz", and ".profile" gives "profile".
std::string ExtractExtension(std::string_view s) {
  std::string name = ExtractFileName(s);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ProgramDirectory() {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts silently and adds no NUL, so a completely full buffer may hold only part of
    // the path. It is then doubled, up to 65536 bytes.
    if (static_cast<size_t>(n) < buf.size()) return ExtractDirectory(std::string_view(buf.data(), n));
    if (buf.size() >= 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

// ---------------------------------------------------------------------------
// Line writer

namespace {

// Keeps count + free equal to the buffer size. The buffer is emptied even after a failed write,
// and the first error stays in lf.status.
void FlushLineBuffer(LineFile& lf) {
  if (lf.count == 0) return;
  IoStatus s = WriteFile(lf.file, lf.buffer, lf.count);
  if (s != kIoOk && lf.status == kIoOk) lf.status = s;
  lf.count = 0;
  lf.free = sizeof lf.buffer;
}

}  // namespace

IoStatus OpenLineFile(LineFile& lf, std::string_view name, OpenMode mode, const FileOptions& options) {
  lf.count = 0;
  lf.free = sizeof lf.buffer;
  IoStatus s = OpenFile(lf.file, name, mode, options);
  // Update mode appends: writing starts at the end of an existing file, and a missing file is
  // created.
  if (mode == OpenUpdate) {
    if (s == kIoOk) {
      int64_t size = 0;
      s = FileSize(lf.file, &size);
      if (s == kIoOk) s = SeekFile(lf.file, size);
      if (s != kIoOk) CloseFile(lf.file);
    } else if (s == kIoFileNotFound) {
      s = OpenFile(lf.file, name, OpenCreate, options);
    }
  }
  // WriteLine checks this status, so after a failed open every line is refused with the same
  // error.
  lf.status = s;
  return s;
}

// Once an error is recorded it is returned for all later lines. Success may only mean the line is
// in the buffer; a write error can show up in a later line or in CloseLineFile.
IoStatus WriteLine(LineFile& lf, std::string_view text) {
  if (lf.status != kIoOk) return lf.status;
  if (!lf.file.IsOpen()) return lf.status = kIoInvalid;
  auto put = [&lf](std::string_view bytes) {
    while (!bytes.empty()) {
      // Text longer than the free space is split, with a flush whenever the buffer is full.
      size_t n = std::min<size_t>(bytes.size(), lf.free);
      std::memcpy(lf.buffer + lf.count, bytes.data(), n);
      lf.count = static_cast<uint16_t>(lf.count + n);
      lf.free = static_cast<uint16_t>(lf.free - n);
      bytes.remove_prefix(n);
      if (lf.free == 0) FlushLineBuffer(lf);
      if (lf.status != kIoOk) return;  // nothing more after a failed write
    }
  };
  put(text);
  put("\r\n");
  return lf.status;
}

int64_t LineFilePos(LineFile& lf) {
  int64_t pos = 0;
  FilePosition(lf.file, &pos);
  // Adds what is still buffered: file position 1000 with 24 bytes waiting gives 1024, where the
  // next line will start.
  return pos + lf.count;
}

IoStatus CloseLineFile(LineFile& lf) {
  // After a failed open this returns the error of the open.
  if (!lf.file.IsOpen()) return lf.status != kIoOk ? lf.status : kIoInvalid;
  // After a failed write the remaining text is dropped, so nothing lands behind a gap.
  if (lf.status == kIoOk) FlushLineBuffer(lf);
  lf.count = 0;
  lf.free = sizeof lf.buffer;
  IoStatus s = CloseFile(lf.file);
  // An earlier write error takes precedence over the result of the close.
  if (lf.status == kIoOk) lf.status = s;
  return lf.status;
}

}  // namespace qs
