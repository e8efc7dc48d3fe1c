// File and path services: opening with sharing locks, directory search, paths,
// short names, and the buffered line writer. Every primitive reports an IoStatus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
IoStatus RenameFile(std::string_view old_name, std::string_view new_name);
bool FileExists(std::string_view name);
int64_t FileSizeOf(std::string_view name);  // 0 when the file cannot be opened

// Raw primitives on an open file.
IoStatus SeekFile(File& f, int64_t pos);
IoStatus ReadFile(File& f, void* buffer, size_t count, size_t* got = nullptr);   // short read = failure unless got given
IoStatus WriteFile(File& f, const void* buffer, size_t count);                     // short write = failure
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
IoStatus PublishFile(std::string_view tmp, std::string_view final_name);
// Sets the modification time from a DOS packed date/time (local time); invalid dates are ignored.
IoStatus SetFileTime(std::string_view name, uint32_t packed_time);
// "Exists" as lstat sees it (a link counts, whatever it points to).
bool PathExists(std::string_view name);

// Directory search.
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrAll = 0x37;

struct DirSearch;  // platform search handle

struct DirEntry {
  std::string name;     // at most 80 characters, no directory part
  uint8_t marker = 0;
  DirSearch* handle = nullptr;
  uint8_t attr = 0;
  uint32_t time = 0;    // DOS packed date/time of last change
  int64_t size = 0;
};

// Returns the SearchStatus: 0 = an entry was delivered.
int FindFirstEntry(std::string_view pattern, uint16_t attr_mask, DirEntry& entry);
int FindNextEntry(DirEntry& entry);
void FindCloseEntry(DirEntry& entry);
// DOS-style wildcard match of one name ("*", "?", "*.*", "*."); case-sensitive unless told.
bool WildcardNameMatch(std::string_view pattern, std::string_view name, bool ignore_case = false);

bool DirectoryExists(std::string_view path);
IoStatus CreateDirectoryPath(std::string& path);
bool ProvideDirectory(std::string& path);
uint64_t DiskFreeOf(std::string_view path);
bool LongNamesAvailable(std::string_view path);
std::string FullPath(std::string_view name);
void MakeShortName(std::string& name);
void ShortenPath(std::string& path);
void CleanLongName(std::string& name);

std::string AddBackslash(std::string_view s);
std::string RemoveBackslash(std::string_view s);
std::string ExtractDirectory(std::string_view s);
std::string ExtractFileName(std::string_view s);
std::string ExtractExtension(std::string_view s);

// Directory of the running program file, ending with "/".
std::string ProgramDirectory();

// Buffered line writer: every line ends with CR LF.
struct LineFile {
  File file;
  char buffer[2048];
  uint16_t count = 0;
  uint16_t free = 2048;
  IoStatus status = 0;  // first failure since open
};

IoStatus OpenLineFile(LineFile& lf, std::string_view name, OpenMode mode,
                      const FileOptions& options = {});
IoStatus WriteLine(LineFile& lf, std::string_view text);
int64_t LineFilePos(LineFile& lf);
IoStatus CloseLineFile(LineFile& lf);

}  // namespace qs
