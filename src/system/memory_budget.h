// Memory budget of the block cache: how much memory the buffered file table
// may use, and the start-up check of available memory. The memory stage that
// prints the budget and sets the table up is run/memory_stage.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qs {

// Memory the program needs available at start, in bytes.
inline constexpr int64_t kStartMemoryNeeded = 249082;
// Memory always left to the rest of the program, in kilobytes.
inline constexpr uint32_t kReservedKb = 384;
// Smallest budget worth a cache, and the largest budget, in kilobytes.
inline constexpr uint32_t kMinCacheKb = 128;
inline constexpr uint32_t kMaxCacheKb = 32768;

// The memory the system reports as available (MemAvailable), in bytes; -1
// when it cannot be read.
int64_t AvailableMemoryBytes();
// MemAvailable of a /proc/meminfo text, in bytes; -1 when it is not there.
int64_t ParseMemAvailable(std::string_view meminfo);

// Start-up check: false when less than kStartMemoryNeeded bytes are available
// (an unknown amount, -1, counts as enough).
bool EnoughMemoryToStart(int64_t available_bytes);
// "N bytes conventional memory missing!" for the amount available.
std::string MemoryShortfallText(int64_t available_bytes);

// What the budget gives for a MEMSIZE setting and an amount of available memory.
struct MemoryPlan {
  uint8_t cache_state = 1;     // 1 = file table without cache memory, 2 = with cache
  uint16_t block_total = 0;    // 32768-byte cache blocks
  uint32_t budget_kb = 0;      // budget printed (0 without cache)
};
// memsize_kb is MEMSIZE (2047 = AUTO, taken as 2048); available_bytes -1 = unknown
// (the setting is then taken as it is).
MemoryPlan PlanMemory(uint16_t memsize_kb, int64_t available_bytes);

struct MemoryBudget {
  // Where the available memory comes from; tests put a fixed amount here.
  std::function<int64_t()> available = AvailableMemoryBytes;
  MemoryPlan plan;         // the plan of this run (after the memory stage)
  bool line_open = false;  // the budget line waits for ReportMemoryUse
};

}  // namespace qs
