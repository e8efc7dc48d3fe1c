/*
 * Decides from the system's available memory whether the program may start and how large the block
 * cache gets. The text of /proc/meminfo is read whole and then parsed, and the byte count feeds
 * the start check, the shortfall message and the cache plan. An amount of -1 means unknown along
 * this path: the start check lets it pass and the plan relies on the setting alone.
 */
#include "system/memory_budget.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "system/file_services.h"

namespace qs {

int64_t ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = 0;
  for (;;) {
    at = meminfo.find(kKey, at);
    if (at == std::string_view::npos) return -1;
    if (at == 0 || meminfo[at - 1] == '\n') break;  // the key starts a line
    at += kKey.size();
  }
  size_t pos = at + kKey.size();
  while (pos < meminfo.size() && (meminfo[pos] == ' ' || meminfo[pos] == '\t')) ++pos;
  int64_t kib = 0;
  size_t digits = 0;
  while (pos < meminfo.size() && meminfo[pos] >= '0' && meminfo[pos] <= '9') {
    // Past this test kib * 10 + 9 is at most INT64_MAX / 1024, so neither the next step nor the
    // final multiplication by 1024 can overflow.
    if (kib > (INT64_MAX / 1024 - 9) / 10) return -1;  // absurd; treat as unknown
    kib = kib * 10 + (meminfo[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) return -1;
  return kib * 1024;
}

int64_t AvailableMemoryBytes() {
  File f;
  if (OpenFile(f, "/proc/meminfo", OpenRead) != kIoOk) return -1;
  std::string text;
  char buf[4096];
  for (;;) {
    size_t got = 0;
    // Passing got makes a short read a success, so the end of the file shows as zero bytes.
    if (ReadFile(f, buf, sizeof buf, &got) != kIoOk || got == 0) break;
    text.append(buf, got);
    if (text.size() > (1u << 20)) break;
  }
  CloseFile(f);
  return ParseMemAvailable(text);
}

bool EnoughMemoryToStart(int64_t available_bytes) {
  return available_bytes < 0 || available_bytes >= kStartMemoryNeeded;
}

std::string MemoryShortfallText(int64_t available_bytes) {
  int64_t missing = kStartMemoryNeeded - std::max<int64_t>(available_bytes, 0);
  return std::to_string(std::max<int64_t>(missing, 0)) + " bytes conventional memory missing!";
}

MemoryPlan PlanMemory(uint16_t memsize_kb, int64_t available_bytes) {
  MemoryPlan plan;  // without cache memory
  uint32_t memsize = memsize_kb == 2047 ? 2048 : memsize_kb;
  uint64_t budget = memsize;
  if (available_bytes >= 0) {
    uint64_t avail_kb = static_cast<uint64_t>(available_bytes) / 1024;
    if (avail_kb <= kReservedKb) return plan;
    budget = std::min<uint64_t>(memsize, avail_kb - kReservedKb);
  }
  if (budget < kMinCacheKb) return plan;
  // Whole 32 KB blocks only: with 1000 KB available and MEMSIZE 2047, 1000 - 384 = 616 is rounded
  // down to 608, which is 19 blocks.
  budget = std::min<uint64_t>(budget / 32 * 32, kMaxCacheKb);
  plan.cache_state = 2;
  plan.budget_kb = static_cast<uint32_t>(budget);
  plan.block_total = static_cast<uint16_t>(budget / 32);
  return plan;
}

}  // namespace qs
