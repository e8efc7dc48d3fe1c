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

}  // namespace qs::test
