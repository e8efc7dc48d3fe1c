// Small helpers shared by the tests: temporary directories and whole-file I/O.
#pragma once
#include <string>
#include <vector>

namespace qs::test {

// A fresh directory below the system temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // ends with "/"
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command line and collects its output.
CommandResult RunCommand(const std::string& command_line);

// A file system mounted on an existing directory for the life of the object,
// for the faults root cannot otherwise see: a small tmpfs that fills up, a
// read-only tmpfs, or the directory itself bound read-only over itself.
// Mounting needs root; when it cannot be done, mounted() is false and
// reason() says why (the test skips with it). Declare it after the TempDir
// that holds the directory, so that it is unmounted first.
class FaultMount {
 public:
  enum Kind { kSmallTmpfs, kReadOnlyTmpfs, kReadOnlyBind };
  FaultMount(const std::string& directory, Kind kind, int kilobytes = 200);
  ~FaultMount();
  FaultMount(const FaultMount&) = delete;
  FaultMount& operator=(const FaultMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace qs::test
