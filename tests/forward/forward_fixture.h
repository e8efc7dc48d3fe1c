// Shared pieces of the forwarding tests: fixed clocks, netmail tables, and
// small mounts for the faults that root does not see otherwise.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/netmail_tables.h"
#include "system/dates.h"

namespace qs::test {

inline ClockSource FixedClock(int year, int month, int day, int hour = 21, int minute = 7, int second = 33) {
  return [=] {
    ClockReading r;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    return r;
  };
}

inline NetmailTables ForwardTables() {
  NetmailTables t;
  NetmailFilterEntry entry;
  entry.Address = FidoAddress{2, 240, 1234, 0, false};
  t.filter.push_back(entry);
  t.akas.push_back(FidoAddress{2, 240, 1234, 0, false});
  t.akas.push_back(FidoAddress{21, 1, 100, 7, true});
  t.ShortText = {"The file ($TYPE, $SIZE bytes) waits at $NODE."};
  t.SendText = {"File for you: $FILENAME", "Hello $USERNAME,", "$FILENAME ($FILESIZE bytes) is held",
                "at $NODE for $HOLDDAYS days."};
  return t;
}

// A directory on a tmpfs of `bytes` bytes (or mounted read-only over an
// existing directory), unmounted again at the end. Only root can mount:
// `reason` says why not otherwise.
class TestMount {
 public:
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  static std::string Tmpfs(TestMount& m, const std::string& path, size_t bytes) {
    std::filesystem::create_directories(path);
    m.path_ = path;
    if (::geteuid() != 0) return "not root: no tmpfs for a full disk";
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return "tmpfs mount failed";
    m.mounted_ = true;
    return {};
  }
  static std::string ReadOnly(TestMount& m, const std::string& path) {
    m.path_ = path;
    if (::geteuid() != 0) return "not root: no read-only bind mount";
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount failed";
    m.mounted_ = true;
    if (::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return "read-only remount failed";
    }
    return {};
  }
  TestMount() = default;

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace qs::test
