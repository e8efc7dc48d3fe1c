/*
 * Opens directories, steps through their entries and reports what kind of file each one is and
 * where it lies. A walk opens a directory, calls NextWalkEntry until it returns false, and then
 * closes it. Subdirectories and entries are looked up relative to the open parent's descriptor, so
 * the parent must stay open meanwhile, and renaming it does not redirect the lookup. The remaining
 * functions work on plain path names and need no walk.
 */
#include "system/directory_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qs {

namespace {

EntryKind KindOf(mode_t mode) {
  return S_ISDIR(mode) ? EntryKind::Directory : S_ISREG(mode) ? EntryKind::Regular : EntryKind::Other;
}

}  // namespace

bool OpenWalkDirectory(const WalkDirectory* parent, const std::string& name, WalkDirectory& out) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = parent ? ::openat(::dirfd(parent->dir), name.c_str(), flags) : ::open(name.c_str(), flags);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // On success the stream owns the descriptor and closedir releases both; only on failure must fd
  // be closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  out.dir = dir;
  out.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

void CloseWalkDirectory(WalkDirectory& directory) {
  if (directory.dir != nullptr) ::closedir(directory.dir);
  directory.dir = nullptr;
}

bool NextWalkEntry(WalkDirectory& directory, std::string& name, EntryKind& kind) {
  // readdir returns null both at the end and on an error, and only an error changes errno.
  errno = 0;
  const dirent* entry = ::readdir(directory.dir);
  if (entry == nullptr) return false;
  name = entry->d_name;
  switch (entry->d_type) {
    case DT_DIR: kind = EntryKind::Directory; break;
    case DT_REG: kind = EntryKind::Regular; break;
    // Some file systems do not report a type in the entry, so the inode has to be asked. An entry
    // that has vanished by then becomes Other.
    case DT_UNKNOWN: {
      struct stat st {};
      kind = ::fstatat(::dirfd(directory.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(st.st_mode)
                                                                                           : EntryKind::Other;
      break;
    }
    default: kind = EntryKind::Other; break;
  }
  return true;
}

bool WalkEntryStatus(const WalkDirectory& directory, const std::string& name, EntryKind& kind,
                     uint64_t& device) {
  struct stat st {};
  if (::fstatat(::dirfd(directory.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
    return false;
  }
  kind = KindOf(st.st_mode);
  device = static_cast<uint64_t>(st.st_dev);
  return true;
}

bool IdentityOfPath(std::string_view name, FileIdentity& id) {
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool RegularFileModeOf(std::string_view name, unsigned& permissions) {
  struct stat st {};
  if (::lstat(std::string(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Drops the file type bits but keeps set-user-ID, set-group-ID and sticky: 0100644 becomes 0644.
  permissions = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

bool ReadSystemFile(std::string_view name, std::string& text) {
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  // Reads until read returns 0 instead of relying on a size. The bytes are added behind whatever
  // text already holds.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace qs
