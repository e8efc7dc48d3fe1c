/*
 * Gives tests a scratch directory, whole-file reads and writes, shell commands and mounts that
 * provoke file system errors. The two classes undo their work in their destructors, so cleanup
 * also happens when a test returns early. A scratch directory that cannot be created throws,
 * whereas a failed mount is only recorded for the test to query.
 */
#include "support/test_support.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qs::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "qorvsift-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

CommandResult RunCommand(const std::string& command_line) {
  CommandResult result;
  std::string full = command_line + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  int status = pclose(pipe);
  // A shell ended by a signal has no exit code and gives -1, as a failed popen does.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

FaultMount::FaultMount(const std::string& directory, Kind kind, int kilobytes)
    : directory_(directory) {
  if (::geteuid() != 0) {
    reason_ = "mounting a test file system needs root";
    return;
  }
  int result = -1;
  if (kind == kReadOnlyBind) {
    result = ::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr);
    if (result == 0) {
      mounted_ = true;
      // A new bind mount ignores MS_RDONLY, so a second call remounts it read-only. mounted_ is
      // already set, so a failure here is undone below.
      result = ::mount(nullptr, directory.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                       nullptr);
    }
  } else {
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    result = ::mount("tmpfs", directory.c_str(), "tmpfs", kind == kReadOnlyTmpfs ? MS_RDONLY : 0,
                     options.c_str());
    mounted_ = result == 0;
  }
  if (result != 0) reason_ = std::string("cannot mount a test file system: ") + std::strerror(errno);
  if (result != 0 && mounted_) {
    ::umount2(directory.c_str(), MNT_DETACH);
    mounted_ = false;
  }
}

FaultMount::~FaultMount() {
  // A plain unmount fails while files on it are still open; the lazy detach then removes it from
  // the tree anyway.
  if (mounted_ && ::umount2(directory_.c_str(), 0) != 0) ::umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace qs::test
