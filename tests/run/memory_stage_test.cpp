/*
 * Checks how the block cache is sized, announced, reported and released, and above all when the
 * console line is ended. Each test sets the command set, and where needed the memory limits,
 * before SetUpMemory; ReportMemoryUse may follow, and ReleaseMemory comes last.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/session.h"
#include "run/memory_stage.h"

namespace qs {
namespace {

constexpr int64_t kKb = 1024;
constexpr int64_t kPlenty = int64_t{64} * 1024 * 1024 * 1024;

class MemoryStageTest : public ::testing::Test {
 protected:
  MemoryStageTest() {
    s.out.capture = &printed;
    // Reads the member at call time, so a test can still change the amount before SetUpMemory.
    s.memory.available = [this] { return available; };
  }
  Session s;
  std::string printed;
  int64_t available = kPlenty;
};

TEST_F(MemoryStageTest, DecodingRunLeavesTheLineOpenForTheUse) {
  s.run.command_set = 0x2C39 | CmdDecodeInput;  // the file expansion found input
  SetUpMemory(s);
  EXPECT_EQ(printed, "Using up to 2048 kb RAM");
  // State 2 means set up with blocks, 1 set up without blocks, and 0 released.
  EXPECT_EQ(s.files.cache_state, 2);
  // 2048 kb divided into 32 kb blocks.
  EXPECT_EQ(s.files.cache_block_total, 64);
  ASSERT_EQ(s.files.blocks.size(), 64u);
  for (const CacheBlock& b : s.files.blocks) {
    EXPECT_FALSE(b.in_use);
    EXPECT_EQ(b.next, kNoBlock);
  }
  for (const FileSlot& slot : s.files.slots) EXPECT_FALSE(slot.in_use);
  EXPECT_EQ(s.files.cache_blocks_used, 0);

  s.files.cache_blocks_used = 3;  // block number 2 was the highest handed out
  ReportMemoryUse(s);
  // Three blocks of 32 kb make 96 kb.
  EXPECT_EQ(printed, "Using up to 2048 kb RAM -> 96 kb used\n");

  ReleaseMemory(s);
  EXPECT_EQ(s.files.cache_state, 0);
  // The report has already ended the line, so releasing must not add another newline.
  EXPECT_EQ(printed, "Using up to 2048 kb RAM -> 96 kb used\n");
  ReleaseMemory(s);  // nothing left to free
  EXPECT_EQ(s.files.cache_state, 0);
}

TEST_F(MemoryStageTest, OtherRunsEndTheLineAtOnce) {
  s.run.command_set = 0x0131;  // -L
  s.settings.MEMSIZE = 1000;
  SetUpMemory(s);
  EXPECT_EQ(printed, "Using up to 992 kb RAM\n");
  // 1000 / 32 is 31.25; only whole blocks count, and 31 * 32 gives the 992 kb printed.
  EXPECT_EQ(s.files.cache_block_total, 31);
  ReleaseMemory(s);
  EXPECT_EQ(printed, "Using up to 992 kb RAM\n");
}

TEST_F(MemoryStageTest, NoCacheMemoryPrintsNothing) {
  s.run.command_set = 0x2C39 | CmdDecodeInput;
  available = 400 * kKb;
  SetUpMemory(s);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(s.files.cache_state, 1);
  EXPECT_EQ(s.files.cache_block_total, 0);
  EXPECT_TRUE(s.files.blocks.empty());
  ReportMemoryUse(s);
  EXPECT_EQ(printed, "");
  ReleaseMemory(s);
  EXPECT_EQ(s.files.cache_state, 0);
}

TEST_F(MemoryStageTest, SetUpOnlyOnce) {
  s.run.command_set = 0x0131;
  SetUpMemory(s);
  // Would give 4 blocks if the second call took effect.
  s.settings.MEMSIZE = 128;
  SetUpMemory(s);
  EXPECT_EQ(printed, "Using up to 2048 kb RAM\n");
  EXPECT_EQ(s.files.cache_block_total, 64);
  ReleaseMemory(s);
}

TEST_F(MemoryStageTest, RunEndingBeforeTheReportStillEndsTheLine) {
  s.run.command_set = 0x2C39 | CmdDecodeInput;
  SetUpMemory(s);
  ReleaseMemory(s);  // the database never opened: no report
  // The release supplies the newline that the missing report would have printed.
  EXPECT_EQ(printed, "Using up to 2048 kb RAM\n");
}

}  // namespace
}  // namespace qs
