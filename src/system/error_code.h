// The program's error code and its texts.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace qs {

inline constexpr uint8_t kErrNone = 0;
inline constexpr uint8_t kErrIndexRead = 100;
inline constexpr uint8_t kErrIndexWrite = 101;
inline constexpr uint8_t kErrCacheOverflow = 102;
inline constexpr uint8_t kErrDatabase = 103;
inline constexpr uint8_t kErrCompress = 104;
inline constexpr uint8_t kErrFileRead = 105;
inline constexpr uint8_t kErrFileWrite = 106;
inline constexpr uint8_t kErrDiskFull = 107;
inline constexpr uint8_t kErrMemoryAccess = 109;
inline constexpr uint8_t kErrStop = 254;     // stop; the reason was already shown
inline constexpr uint8_t kErrAborted = 255;  // Ctrl+C, SIGTERM, SIGHUP

// One byte, written by the main flow and by the signal handler; every loop tests it.
class ErrorCode {
 public:
  uint8_t Get() const noexcept { return value_.load(std::memory_order_relaxed); }
  void Set(uint8_t code) noexcept { value_.store(code, std::memory_order_relaxed); }
  // Sets code only while no other error is recorded.
  void SetIfClear(uint8_t code) noexcept {
    uint8_t expected = 0;
    value_.compare_exchange_strong(expected, code, std::memory_order_relaxed);
  }
  bool Ok() const noexcept { return Get() == 0; }
  std::atomic<uint8_t>& Cell() noexcept { return value_; }

 private:
  std::atomic<uint8_t> value_{0};
};

// "aborted by user", "a critical error occurred: ..." or "invalid error code";
// empty for 0 and 254.
std::string ErrorText(uint8_t code);

}  // namespace qs
