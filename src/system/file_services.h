// File and path services: opening with sharing locks, directory search, paths,
// short names, and the buffered line writer. Every primitive reports an IoStatus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "system/io_status.h"

namespace qs {

// An open operating-system file. Two File values denote the same file when
// their descriptors are equal.
struct File {
  int fd = -1;
  std::string name;  // the path it was opened under
  bool IsOpen() const { return fd >= 0; }
};

enum OpenMode : uint8_t {
  OpenRead = 0,    // read; shared lock (others may read, not write)
  OpenUpdate = 1,  // read and write; exclusive lock
  OpenCreate = 2,  // as OpenUpdate, the file created or emptied (after the lock is held)
};

// Options that the configuration sets for the file layer.
struct FileOptions {
  bool use_long_names = true;  // USELONGNAMES
};

IoStatus OpenFile(File& f, std::string_view name, OpenMode mode,
                  const FileOptions& options = {});
IoStatus CloseFile(File& f);
IoStatus DeleteFile(std::string_view name);
// Renames; never replaces an existing new_name (kIoExists). Use ReplaceFile for that.
IoStatus RenameFile(std::string_view old_name, std::string_view new_name);
bool FileExists(std::string_view name);
int64_t FileSizeOf(std::string_view name);  // 0 when the file cannot be opened

// Raw primitives on an open file.
IoStatus SeekFile(File& f, int64_t pos);
IoStatus ReadFile(File& f, void* buffer, size_t count, size_t* got = nullptr);   // short read = failure unless got given
IoStatus WriteFile(File& f, const void* buffer, size_t count);                     // short write = failure
// At a position, in one call each; the file offset that ReadFile and WriteFile
// use does not move.
IoStatus ReadFileAt(File& f, int64_t pos, void* buffer, size_t count, size_t* got = nullptr);
IoStatus WriteFileAt(File& f, int64_t pos, const void* buffer, size_t count);
IoStatus TruncateFile(File& f, int64_t size);
IoStatus FileSize(File& f, int64_t* size);
IoStatus FilePosition(File& f, int64_t* pos);
IoStatus SyncFile(File& f);

// Safe creation (never through a symbolic link, never truncating what exists).
// Creates a new file exclusively with the given permission bits; kIoExists when the name is taken.
IoStatus CreateExclusive(File& f, std::string_view name, unsigned permissions = 0600);
// Renames tmp over target in one atomic step (target may exist).
IoStatus ReplaceFile(std::string_view tmp, std::string_view target);
// Gives tmp the name final_name only when that name is free (never replaces); tmp is gone after success.
// kIoExists when final_name is taken (tmp then stays).
// With sync_directory false the caller syncs the directory later (SyncDirectory),
// before anything that relies on the new name being durable.
IoStatus PublishFile(std::string_view tmp, std::string_view final_name, bool sync_directory = true);
// Flushes a directory's entries to disk (after links or renames); best effort.
void SyncDirectory(std::string_view directory);
// Copies `count` bytes of `from`, starting at `position`, to `to` at its current
// offset (which advances), inside the kernel where the file systems allow it.
// A source that ends early is kIoShortTransfer.
IoStatus CopyFileBytes(File& from, int64_t position, File& to, size_t count);
// PublishFile's fallback for file systems without hard links (rename that never
// replaces); public so that it can be tested on any file system.
IoStatus PublishFileByRename(std::string_view tmp, std::string_view final_name);
// Sets exact permission bits (the process umask does not apply).
IoStatus SetPermissions(File& f, unsigned permissions);
// Sets an open file's access and modification times.
IoStatus SetFileTimes(File& f, const struct timespec& accessed, const struct timespec& modified);
// Sets the modification time from a DOS packed date/time (local time); invalid dates are ignored.
IoStatus SetFileTime(std::string_view name, uint32_t packed_time);
// DOS packed date/time (date in the high word) of a Unix time, in local time;
// 0 for a time outside 1980..2107.
uint32_t DosTimeFromUnix(int64_t unix_time);
// Unix time of a DOS packed date/time; false for an invalid date or time.
bool UnixTimeFromDos(uint32_t packed_time, int64_t* unix_time);
// "Exists" as lstat sees it (a link counts, whatever it points to).
bool PathExists(std::string_view name);
// The name itself is a symbolic link (lstat).
bool IsSymbolicLink(std::string_view name);

// What the callers use of a file's status.
struct FileStatus {
  bool regular = false;    // a regular file
  int64_t size = 0;
  unsigned permissions = 0;  // the permission bits (mode & 07777)
  struct timespec accessed {};  // last access and modification
  struct timespec modified {};
};
// The status of an open file (fstat). False when it cannot be had.
bool StatusOf(File& f, FileStatus& status);
// The status of a named file, through symbolic links (stat). False when it
// cannot be had.
bool StatusOfPath(std::string_view name, FileStatus& status);
// The bits an ordinary new file gets: 0666 less the process umask.
unsigned NewFilePermissions();
// The id of this process, for names of temporary files.
long ProcessId();
// Runs `program` with `arguments` (no shell: nothing in them is interpreted)
// and waits for it. Its exit code, or -1 when it could not be started or did
// not end normally (127 when it could not be executed).
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

// An exclusive lock on a directory, held as long as the descriptor that took
// it stays open.
enum class DirectoryLock : uint8_t {
  Taken,          // fd holds the lock
  HeldElsewhere,  // another process holds it
  Unavailable,    // the directory cannot be opened or locked
};
// Takes the lock without waiting; on Taken, `fd` is the descriptor to release.
DirectoryLock LockDirectoryExclusive(std::string_view directory, int& fd);
// Closes the descriptor, which releases the lock; fd becomes -1. Nothing
// happens when fd is -1.
void ReleaseDirectoryLock(int& fd);

// Directory search.
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrAll = 0x37;

struct DirSearch;  // platform search handle

// A search's handle lives in its DirEntry: do not copy an entry while its
// search runs.
struct DirEntry {
  std::string name;     // at most 80 characters, no directory part
  uint8_t marker = 0;
  DirSearch* handle = nullptr;
  uint8_t attr = 0;
  uint32_t time = 0;    // DOS packed date/time of last change
  int64_t size = 0;
};

// SearchStatus when the search has no (more) entries.
inline constexpr int kSearchNoMoreEntries = 18;

// Returns the SearchStatus: 0 = an entry was delivered. The wildcards ("*", "?")
// apply to the last path component only; "." and ".." are never delivered,
// dot files count as hidden (delivered only with kAttrHidden in the mask),
// directories only with kAttrDirectory, and entries that are neither regular
// files nor directories (links included) never. A search that ends frees its
// handle; FindCloseEntry frees it earlier.
int FindFirstEntry(std::string_view pattern, uint16_t attr_mask, DirEntry& entry,
                   bool ignore_case = false);
int FindNextEntry(DirEntry& entry);
void FindCloseEntry(DirEntry& entry);
// DOS-style wildcard match of one name ("*", "?", "*.*", "*."); case-sensitive unless told.
bool WildcardNameMatch(std::string_view pattern, std::string_view name, bool ignore_case = false);

bool DirectoryExists(std::string_view path);  // false for an empty path
// Creates the directory and every missing parent. The path may be shortened to
// 8.3 names where the file system takes no long names.
IoStatus CreateDirectoryPath(std::string& path);
// True when the directory exists afterwards (created with its parents if missing).
bool ProvideDirectory(std::string& path);
// Free bytes for unprivileged users on the file system holding path (or its
// nearest existing parent); 0 when that cannot be asked.
uint64_t DiskFreeOf(std::string_view path);
// Whether the file system holding path (or its nearest existing parent) takes
// long names: not msdos and not iso9660; network file systems are probed.
bool LongNamesAvailable(std::string_view path);
enum class LongNameSupport { kYes, kNo, kProbe };
LongNameSupport LongNameSupportOf(std::string_view fs_type);  // by mount type name
// The probe: creates and deletes "long filename access check.tmp" in dir;
// true when that worked (a probe file locked by another program answers false).
bool ProbeLongNames(std::string_view dir);
// Absolute against the current directory; "." and ".." resolved textually,
// letter case kept, links not followed. A trailing "/" is kept.
std::string FullPath(std::string_view name);
// Turns a name (at most 80 characters are used) into a valid 8.3 name.
void MakeShortName(std::string& name);
// Every directory component made 8.3 ("." and ".." kept); ends with "/".
void ShortenPath(std::string& path);
// Only the components that do not exist yet made 8.3; the existing directories
// in front keep their names (they may lie on another file system). What
// CreateDirectoryPath and ProvideDirectory do where long names are not taken.
void ShortenMissingDirectories(std::string& path);
// Cleans the last path component of name: NUL and "/" removed there; the
// directory part in front of it is left alone.
void CleanLongName(std::string& name);
bool IsShortNameChar(unsigned char c);

std::string AddBackslash(std::string_view s);
std::string RemoveBackslash(std::string_view s);
std::string ExtractDirectory(std::string_view s);
std::string ExtractFileName(std::string_view s);
std::string ExtractExtension(std::string_view s);  // of the last component

// Directory of the running program file, ending with "/"; empty when unknown.
std::string ProgramDirectory();

// Buffered line writer: every line ends with CR LF. OpenUpdate appends
// (creating the file when it does not exist), OpenCreate starts empty.
struct LineFile {
  File file;
  char buffer[2048];
  uint16_t count = 0;
  uint16_t free = 2048;
  IoStatus status = 0;  // first failure since open
};

IoStatus OpenLineFile(LineFile& lf, std::string_view name, OpenMode mode,
                      const FileOptions& options = {});
IoStatus WriteLine(LineFile& lf, std::string_view text);  // returns the first failure since open
int64_t LineFilePos(LineFile& lf);
IoStatus CloseLineFile(LineFile& lf);

}  // namespace qs
