#include "system/io_status.h"

#include <cerrno>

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
    case EPERM:
    case EROFS: return kIoPermissionDenied;
    case EEXIST: return kIoExists;
    case ENOSPC:
    case EDQUOT: return kIoDiskFull;
    case EISDIR: return kIoNotRegularFile;
    case EINVAL: return kIoInvalid;
    case EFBIG:
    case EOVERFLOW: return kIoTooLarge;
    default: return kIoOther;
  }
}

}  // namespace qs
