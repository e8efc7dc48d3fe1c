/*
 * Reads files whole into memory and replaces files by way of a temporary file. Both writers share
 * one path: CreateTemp opens the temporary file, the writer fills it, and FinishTemp takes over
 * the status so far and either publishes the file or removes it. The status is handed from step to
 * step, so the first failure is the one returned. As the temporary name is fixed, two replacements
 * in the same directory must run one after the other.
 */
#include "installer/installer_files.h"


#include <cerrno>

#include "system/directory_walk.h"
#include "system/file_services.h"

namespace qs {

namespace {

constexpr size_t kCopyPiece = 2048;

// Beside the target, because a rename cannot cross file systems.
std::string TempNameBeside(std::string_view target) {
  return ExtractDirectory(FullPath(target)) + kInstallerTempName;
}

// Creates the temporary file afresh (a leftover of an earlier attempt, or a
// link planted under its name, is removed first, never followed).
IoStatus CreateTemp(File& file, const std::string& temp) {
  if (PathExists(temp)) DeleteFile(temp);
  // Only the owner may read the half-written file; FinishTemp sets the final mode.
  return CreateExclusive(file, temp, 0600);
}

// Syncs, sets the mode, closes and renames; removes the temporary file on failure.
IoStatus FinishTemp(File& file, const std::string& temp, std::string_view target,
                    unsigned permissions, IoStatus status) {
  // A failed write passed in as `status` skips to the close and the delete. Syncing before the
  // rename keeps the new name from pointing at data not yet on disk.
  if (status == kIoOk) status = SetPermissions(file, permissions);
  if (status == kIoOk) status = SyncFile(file);
  IoStatus closed = CloseFile(file);
  if (status == kIoOk) status = closed;
  if (status == kIoOk) status = ReplaceFile(temp, target);
  if (status != kIoOk) DeleteFile(temp);
  return status;
}

}  // namespace

IoStatus ReadTextFile(std::string_view path, std::string& text, size_t max_size) {
  text.clear();
  File file;
  IoStatus status = OpenFile(file, path, OpenRead);
  if (status != kIoOk) return status;
  int64_t size = 0;
  status = FileSize(file, &size);
  // Tested before the resize, so an oversized file costs no memory.
  if (status == kIoOk && (size < 0 || static_cast<uint64_t>(size) > max_size)) status = kIoTooLarge;
  if (status == kIoOk) {
    text.resize(static_cast<size_t>(size));
    size_t got = 0;
    status = ReadFile(file, text.data(), text.size(), &got);
    // Keeps only the bytes really read, should the file have shrunk meanwhile.
    text.resize(got);
  }
  IoStatus closed = CloseFile(file);
  return status != kIoOk ? status : closed;
}

IoStatus ReplaceWithText(std::string_view target, std::string_view text, unsigned permissions,
                         bool keep_old_mode) {
  unsigned old_permissions = 0;
  if (keep_old_mode && RegularFileModeOf(target, old_permissions)) permissions = old_permissions;
  const std::string temp = TempNameBeside(target);
  File file;
  IoStatus status = CreateTemp(file, temp);
  if (status != kIoOk) return status;
  status = WriteFile(file, text.data(), text.size());
  return FinishTemp(file, temp, target, permissions, status);
}

IoStatus CopyFileReplacing(std::string_view from, std::string_view to) {
  FileStatus source;
  if (!StatusOfPath(from, source)) return StatusFromErrno(errno, std::string(from));
  if (!source.regular) return kIoNotRegularFile;
  FileIdentity from_id, to_id;
  if (IdentityOfPath(from, from_id) && IdentityOfPath(to, to_id) && from_id == to_id)
    return kIoOk;  // the setup directory is the target: nothing to copy
  File in;
  IoStatus status = OpenFile(in, from, OpenRead);
  if (status != kIoOk) return status;
  const std::string temp = TempNameBeside(to);
  File out;
  status = CreateTemp(out, temp);
  if (status != kIoOk) {
    CloseFile(in);
    return status;
  }
  char piece[kCopyPiece];
  for (;;) {
    size_t got = 0;
    status = ReadFile(in, piece, sizeof piece, &got);
    if (status != kIoOk || got == 0) break;
    status = WriteFile(out, piece, got);
    if (status != kIoOk) break;
  }
  IoStatus closed = CloseFile(in);
  if (status == kIoOk) status = closed;
  // After the last write, which would change the modification time again.
  if (status == kIoOk) status = SetFileTimes(out, source.accessed, source.modified);
  return FinishTemp(out, temp, to, source.permissions, status);
}

}  // namespace qs
