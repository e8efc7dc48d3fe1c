// For tests that run the program without any configuration: while one holds
// a NoSystemConfiguration, the package test (tests/package, in any work tree
// of this machine) does not install /etc/qorvsift/QORVSIFT.INI, which the
// program would read then.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace qs::test {

inline constexpr const char* kSystemConfigurationLock = "/tmp/qorvsift-system-ini.lock";

class NoSystemConfiguration {
 public:
  NoSystemConfiguration() {
    fd_ = ::open(kSystemConfigurationLock, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_SH);
    present_ = std::filesystem::exists("/etc/qorvsift/QORVSIFT.INI");
  }
  ~NoSystemConfiguration() {
    if (fd_ >= 0) ::close(fd_);
  }
  NoSystemConfiguration(const NoSystemConfiguration&) = delete;
  NoSystemConfiguration& operator=(const NoSystemConfiguration&) = delete;
  // The system file is there all the same (installed by hand): skip.
  bool present() const { return present_; }

 private:
  int fd_ = -1;
  bool present_ = false;
};

}  // namespace qs::test
