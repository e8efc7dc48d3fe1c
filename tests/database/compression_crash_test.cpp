// A compression killed at a random moment: the next open finds either the
// old pair or the new one, never a mixture, and every live part's data and
// links are intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include "database/maintenance.h"
#include "database/maintenance_fixture.h"

namespace qs {
namespace {

using test::DatabaseFixture;
using test::ReadWholeFile;
using test::TestPart;
using test::WriteWholeFile;

class CompressionCrashTest : public DatabaseFixture {
 protected:
  // Opens the database in a fresh process image of the session and closes it
  // after a change, so that the close compresses both files.
  [[noreturn]] void CompressInChild() {
    Session run;
    std::string ignored;
    run.out.capture = &ignored;
    run.clock.source = test::TestNow;
    run.clock.RecordStart();
    run.settings = s->settings;
    SetUpFileTable(run.files, 4);
    OpenDatabase(run);
    run.db.index_changed = true;
    CloseDatabase(run);
    _exit(run.error.Get());
  }

  pid_t StartChild() {
    pid_t child = fork();
    if (child == 0) CompressInChild();
    return child;
  }
};

TEST_F(CompressionCrashTest, KilledCompressionLeavesEveryLivePartIntact) {
  // 240 parts of 2..40 kB; two of three are deleted, so the close rewrites
  // both files. Live parts are chained in pairs.
  std::vector<TestPart> parts;
  std::mt19937 rng(20261216);
  for (int i = 0; i < 240; ++i) {
    TestPart p{"part" + std::to_string(i), 0, 2048 + static_cast<int>(rng() % 38000)};
    if (i % 3 != 0) p.marks = MarkDeleted;
    parts.push_back(p);
  }
  std::map<std::string, std::string> successor;
  for (int i = 0; i + 3 < 240; i += 6) {
    parts[i].next = i + 3 + 1;  // record numbers start at 1
    parts[i].marks |= MarkBegin;
    parts[i + 3].marks |= MarkSuccessor | MarkEnd | MarkChainEnd;
    successor[parts[i].subject] = parts[i + 3].subject;
  }
  Build(parts);
  std::set<std::string> live;
  for (const TestPart& p : parts) {
    if (!(p.marks & MarkDeleted)) live.insert(p.subject);
  }
  const std::string pristine_idx = ReadWholeFile(dir() / "QORVSIFT.IDX");
  const std::string pristine_dat = ReadWholeFile(dir() / "QORVSIFT.DAT");

  // How long an uninterrupted run of the child takes.
  auto started = std::chrono::steady_clock::now();
  pid_t child = StartChild();
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto full = std::chrono::steady_clock::now() - started;
  const int64_t full_us = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
  ASSERT_NE(ReadWholeFile(dir() / "QORVSIFT.IDX"), pristine_idx);

  int old_pairs = 0, new_pairs = 0;
  for (int iteration = 0; iteration < 30; ++iteration) {
    WriteWholeFile(dir() / "QORVSIFT.IDX", pristine_idx);
    WriteWholeFile(dir() / "QORVSIFT.DAT", pristine_dat);
    child = StartChild();
    ASSERT_GT(child, 0);
    std::uniform_int_distribution<int64_t> delay(0, full_us * 3 / 2);
    int64_t us = delay(rng);
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);

    // The next open finishes or discards what the killed run left.
    console.clear();
    Open();
    ASSERT_EQ(s->error.Get(), kErrNone) << "iteration " << iteration;
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.ID_"));
    EXPECT_FALSE(PathExists(dir() / "QORVSIFT.DA_"));
    std::vector<PartRecord> records = RecordsOpen();
    ASSERT_EQ(static_cast<int32_t>(records.size()), s->db.last_record);
    std::set<std::string> seen;
    for (const PartRecord& r : records) {
      if (r.marks & MarkDeleted) continue;
      ASSERT_TRUE(live.count(r.subject)) << r.subject;
      EXPECT_TRUE(seen.insert(r.subject).second) << r.subject;
      std::string bytes(static_cast<size_t>(r.data_size), '\0');
      ReadData(*s, r.data_offset, bytes.size(), reinterpret_cast<uint8_t*>(bytes.data()));
      ASSERT_EQ(s->error.Get(), kErrNone);
      EXPECT_EQ(bytes, Data(r.subject)) << "iteration " << iteration << " " << r.subject;
      auto follows = successor.find(r.subject);
      if (follows != successor.end()) {
        ASSERT_GT(r.next, 0);
        ASSERT_LE(r.next, s->db.last_record);
        EXPECT_EQ(records[static_cast<size_t>(r.next - 1)].subject, follows->second)
            << "iteration " << iteration;
      }
    }
    EXPECT_EQ(seen, live) << "iteration " << iteration;
    (s->db.last_record == static_cast<int32_t>(parts.size()) ? old_pairs : new_pairs)++;
    Close();
    ASSERT_EQ(s->error.Get(), kErrNone);
  }
  // The kills fell on both sides of the swap.
  EXPECT_GT(old_pairs, 0);
  EXPECT_GT(new_pairs, 0);
}

}  // namespace
}  // namespace qs
