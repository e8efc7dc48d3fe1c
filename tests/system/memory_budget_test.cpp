/*
 * Checks the memory arithmetic at its limits, using fixed inputs except for one query of the
 * running machine. The tests share one convention: -1 is an unknown amount, which leaves the
 * setting uncut and lets the start go ahead, while 0 is a known amount that gives no cache and
 * refuses the start. They keep no common state, so their order doesn't matter.
 */
#include "system/memory_budget.h"

#include <gtest/gtest.h>

#include <string>


namespace qs {
namespace {

constexpr int64_t kKb = 1024;
// 64 GB, so that only memsize limits the plan; the int64_t operand keeps the product from
// overflowing int.
constexpr int64_t kPlenty = int64_t{64} * 1024 * 1024 * 1024;

TEST(PlanMemoryTest, BudgetFromSettingAndAvailableMemory) {
  const struct {
    uint16_t memsize;
    // In bytes, whereas memsize and budget are in KB.
    int64_t available;
    uint8_t state;
    // Blocks of 32 KB: 10240 KB less 384 leaves 9856, which is 308 blocks.
    uint16_t blocks;
    uint32_t budget;
  } cases[] = {
      {2047, kPlenty, 2, 64, 2048},               // AUTO
      {2048, kPlenty, 2, 64, 2048},
      {100, kPlenty, 1, 0, 0},                    // below 128: no cache
      {127, kPlenty, 1, 0, 0},
      {128, kPlenty, 2, 4, 128},
      {1000, kPlenty, 2, 31, 992},                // whole blocks only
      {0, kPlenty, 1, 0, 0},
      {32768, kPlenty, 2, 1024, 32768},           // the largest cache
      {32768, 10240 * kKb, 2, 308, 9856},         // 384 KB stay with the program
      {2047, 400 * kKb, 1, 0, 0},                 // 16 KB left: below 128
      {2047, 384 * kKb, 1, 0, 0},
      {2047, 385 * kKb, 1, 0, 0},
      {2047, (384 + 128) * kKb, 2, 4, 128},
      {2047, (384 + 159) * kKb + 1023, 2, 4, 128},  // rounded down to a block
      {2047, 0, 1, 0, 0},
      {1000, -1, 2, 31, 992},                     // unknown: the setting as it is
  };
  for (const auto& c : cases) {
    MemoryPlan plan = PlanMemory(c.memsize, c.available);
    EXPECT_EQ(plan.cache_state, c.state) << c.memsize << " / " << c.available;
    EXPECT_EQ(plan.block_total, c.blocks) << c.memsize << " / " << c.available;
    EXPECT_EQ(plan.budget_kb, c.budget) << c.memsize << " / " << c.available;
  }
}

TEST(AvailableMemoryTest, MemAvailableFromMeminfo) {
  const struct {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"MemTotal:       16318480 kB\nMemFree:  1 kB\nMemAvailable:   12345 kB\n", 12345 * kKb},
      {"MemAvailable: 0 kB\n", 0},
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", -1},     // an old kernel without the line
      {"MemAvailable:   kB\n", -1},
      {"XMemAvailable: 5 kB\n", -1},                   // only a whole key counts
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.text;
  // Depends on the host: an unknown amount (-1) fails here too.
  EXPECT_GT(AvailableMemoryBytes(), 0);
}

TEST(AvailableMemoryTest, StartCheck) {
  EXPECT_TRUE(EnoughMemoryToStart(249082));
  EXPECT_TRUE(EnoughMemoryToStart(kPlenty));
  EXPECT_TRUE(EnoughMemoryToStart(-1));  // unknown: go on
  // One byte under the smallest accepted amount, so the shortfall text below reports 249082 -
  // 249081 = 1.
  EXPECT_FALSE(EnoughMemoryToStart(249081));
  EXPECT_FALSE(EnoughMemoryToStart(0));
  EXPECT_EQ(MemoryShortfallText(249081), "1 bytes conventional memory missing!");
  EXPECT_EQ(MemoryShortfallText(0), "249082 bytes conventional memory missing!");
  EXPECT_EQ(MemoryShortfallText(100000), "149082 bytes conventional memory missing!");
}

}  // namespace
}  // namespace qs
