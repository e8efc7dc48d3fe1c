/*
 * Turns errno values into the program's own status codes, and those codes into text for messages.
 * The mapping by number alone is a plain switch with a catch-all; the mapping with a path builds
 * on it and asks the file system again only after a not-found result. That second look calls stat,
 * which may overwrite errno, so a caller that still needs errno keeps its own copy.
 */
#include "system/io_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qs {

IoStatus StatusFromErrno(int err) {
  switch (err) {
    case 0: return kIoOk;
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR: return kIoPathNotFound;
    case EMFILE:
    case ENFILE: return kIoTooManyOpen;
    case EWOULDBLOCK: return kIoLocked;
    case EACCES:
    case EPERM: return kIoPermissionDenied;
    case EROFS: return kIoReadOnly;
    case EEXIST: return kIoExists;
    case ENOSPC:
    case EDQUOT: return kIoDiskFull;
    case EISDIR:
    case ELOOP: return kIoNotRegularFile;  // a directory, or a link where none may be followed
    case EINVAL: return kIoInvalid;
    case EFBIG:
    case EOVERFLOW: return kIoTooLarge;
    default: return kIoOther;
  }
}

std::string_view IoStatusText(IoStatus s) {
  switch (s) {
    case kIoOk: return "Success";
    case kIoFileNotFound:
    case kIoPathNotFound: return "No such file or directory";
    case kIoTooManyOpen: return "Too many open files";
    case kIoLocked: return "Locked by another process";
    case kIoPermissionDenied: return "Permission denied";
    case kIoReadOnly: return "Read-only file system";
    case kIoExists: return "File exists";
    case kIoDiskFull: return "No space left on device";
    case kIoNotRegularFile: return "Not a regular file";
    case kIoShortTransfer: return "Fewer bytes read or written than asked";
    case kIoInvalid: return "Invalid argument";
    case kIoTooLarge: return "File too large";
    default: return "Input/output error";
  }
}

// ENOENT does not tell whether the file or its directory is missing. For "a/b/c.txt" this looks at
// "a/b/": a directory there keeps kIoFileNotFound, anything else gives kIoPathNotFound.
IoStatus StatusFromErrno(int err, std::string_view path) {
  IoStatus status = StatusFromErrno(err);
  if (status != kIoFileNotFound) return status;
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return status;  // in the current directory
  // Keeping the slash makes "/x" check "/" instead of an empty path, which stat refuses.
  std::string dir(path.substr(0, slash + 1));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kIoPathNotFound;
  return status;
}

}  // namespace qs
