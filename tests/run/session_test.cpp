#include "run/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/stages.h"
#include "support/test_support.h"

namespace qs {
namespace {

constexpr size_t kBlk = 32768;

// In a run, the file table's flushing notice is a small window that stays
// open while the blocks are written back, and is gone afterwards.
TEST(SessionTest, FlushNoticeIsAWindowOfTheRun) {
  test::TempDir dir;
  Session s;
  SetUpFileTable(s.files, 16);
  const std::string path = dir / "f";
  test::WriteWholeFile(path, "");
  File f;
  ASSERT_EQ(OpenFile(f, path, OpenUpdate), kIoOk);
  std::vector<uint8_t> tail(36864);
  uint32_t count = 0;
  ASSERT_EQ(OpenBuffered(s.files, f, ModeSequential, tail.data(), count), kIoOk);
  std::memset(tail.data(), 'n', kBlk);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(WriteBlock(s.files, f, tail.data()), kIoOk);
  std::vector<size_t> windows_during_writes;
  s.files.fault = [&](FileOp op, const File&, int64_t, size_t) -> IoStatus {
    if (op == FileOp::Write) windows_during_writes.push_back(OpenWindowCount(s.screen));
    return kIoOk;
  };
  ASSERT_EQ(CloseBuffered(s.files, f, tail.data(), count), kIoOk);
  EXPECT_EQ(windows_during_writes, std::vector<size_t>(9, 1));
  EXPECT_EQ(OpenWindowCount(s.screen), 0u);
  CloseFile(f);
  ReleaseFileTable(s.files);
}

// The file table's own faults land in the run's error code.
TEST(SessionTest, FileTableFaultsGoToTheRunErrorCode) {
  Session s;
  EXPECT_EQ(s.files.error, &s.error);
}

// The closing sequence of every run frees the area tables.
TEST(SessionTest, TheClosingSequenceFreesTheAreaTables) {
  Session session;
  session.areas.DecodeAreaTable.push_back({true, "A"});
  session.areas.ModifyAreaTable.push_back({"A", ModifyShorten, KindFidoPacket});
  session.areas.ExtractPathTable.push_back({"/x/", 0, false, "", false, ""});
  CloseRun(session);
  EXPECT_TRUE(session.areas.DecodeAreaTable.empty());
  EXPECT_TRUE(session.areas.ModifyAreaTable.empty());
  EXPECT_TRUE(session.areas.ExtractPathTable.empty());
}

}  // namespace
}  // namespace qs
