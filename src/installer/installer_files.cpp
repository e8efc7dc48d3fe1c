#include "installer/installer_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "system/file_services.h"

namespace qs {

namespace {

constexpr size_t kCopyPiece = 2048;

std::string TempNameBeside(std::string_view target) {
  return ExtractDirectory(FullPath(target)) + kInstallerTempName;
}

// Creates the temporary file afresh (a leftover of an earlier attempt, or a
// link planted under its name, is removed first, never followed).
IoStatus CreateTemp(File& file, const std::string& temp) {
  if (PathExists(temp)) DeleteFile(temp);
  return CreateExclusive(file, temp, 0600);
}

// Syncs, sets the mode, closes and renames; removes the temporary file on failure.
IoStatus FinishTemp(File& file, const std::string& temp, std::string_view target,
                    unsigned permissions, IoStatus status) {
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
  if (status == kIoOk && (size < 0 || static_cast<uint64_t>(size) > max_size)) status = kIoTooLarge;
  if (status == kIoOk) {
    text.resize(static_cast<size_t>(size));
    size_t got = 0;
    status = ReadFile(file, text.data(), text.size(), &got);
    text.resize(got);
  }
  IoStatus closed = CloseFile(file);
  return status != kIoOk ? status : closed;
}

IoStatus ReplaceWithText(std::string_view target, std::string_view text, unsigned permissions,
                         bool keep_old_mode) {
  std::string target_name(target);
  struct stat old {};
  if (keep_old_mode && ::lstat(target_name.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    permissions = old.st_mode & 07777;
  const std::string temp = TempNameBeside(target);
  File file;
  IoStatus status = CreateTemp(file, temp);
  if (status != kIoOk) return status;
  status = WriteFile(file, text.data(), text.size());
  return FinishTemp(file, temp, target, permissions, status);
}

IoStatus CopyFileReplacing(std::string_view from, std::string_view to) {
  std::string from_name(from), to_name(to);
  struct stat source {}, existing {};
  if (::stat(from_name.c_str(), &source) != 0) return StatusFromErrno(errno, from_name);
  if (!S_ISREG(source.st_mode)) return kIoNotRegularFile;
  if (::stat(to_name.c_str(), &existing) == 0 && existing.st_dev == source.st_dev &&
      existing.st_ino == source.st_ino)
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
  if (status == kIoOk) {
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out.fd, times) != 0) status = StatusFromErrno(errno);
  }
  return FinishTemp(out, temp, to, source.st_mode & 07777, status);
}

}  // namespace qs
