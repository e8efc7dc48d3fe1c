/*
 * Runs the database through opening, storing, closing and reopening in a temporary directory, and
 * compares the bytes on disk with the state in the Session. OpenDatabase takes the directory lock,
 * settles an interrupted swap, and starts a check when header and file sizes disagree. Parts are
 * stored between BeginDataAppend and EndDataAppend, and CloseDatabase then writes the header and
 * trims the index. The lock outlives the close until UnlockDatabaseDirectory, which is why tests
 * with two sessions release it separately. Those tests steer the wait for the lock through the
 * sleeper and key hooks of the screen.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <memory>

#include "console/screen.h"
#include "database_fixture.h"
#include "system/error_code.h"

namespace qs {
namespace {

using test::Bytes;
using test::DatabaseTest;
using test::Le32;
using test::StorePart;

TEST_P(DatabaseTest, FirstRunCreatesAnEmptyDatabase) {
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_TRUE(s.db.open);
  EXPECT_EQ(s.db.last_record, 0);
  EXPECT_EQ(s.db.data_end, 0);
  CloseDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_FALSE(s.db.open);
  // After a close the count is -1, which differs from the 0 of an open but empty database.
  EXPECT_EQ(s.db.last_record, -1);

  std::string want(512, '\0');
  want.replace(0, 10, "QorvIdx120");
  want[22] = 16;
  want[23] = 12;
  // The year takes two bytes, low byte first: 2026 is 0x07EA, so byte 24 is 0xEA and byte 25 is
  // 0x07.
  want[24] = static_cast<char>(2026 & 0xFF);
  want[25] = static_cast<char>(2026 >> 8);
  // The whole block is compared, so any stray value in the unused rest of the header fails as
  // well.
  EXPECT_EQ(Index(), want);
  EXPECT_EQ(Data(), "");
  EXPECT_EQ(out, "");
}

TEST_P(DatabaseTest, PartsSurviveCloseAndReopen) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  const std::string a = Bytes(40000, 1), b = Bytes(100, 2), c = Bytes(70000, 3);
  StorePart(s, a, true, "a");
  // The middle part is appended and then given up. Its 100 bytes must be taken back, so the next
  // part starts at 40000 and gets record number 2.
  StorePart(s, b, false, "dropped");
  StorePart(s, c, true, "c");
  EndDataAppend(s.db, s.files, s.error);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(s.db.last_record, 2);
  CloseDatabase(s);
  ASSERT_TRUE(s.error.Ok());

  const std::string index = Index();
  ASSERT_EQ(index.size(), 3u * 512);  // exactly (LastRecord + 1) * 512
  // The header holds LastRecord at 10, DataEnd at 14 and LiveBytes at 18. Both sizes are 40000 +
  // 70000 = 110000, as nothing stored here has been deleted.
  EXPECT_EQ(Le32(index, 10), 2u);
  EXPECT_EQ(Le32(index, 14), 110000u);
  EXPECT_EQ(Le32(index, 18), 110000u);
  EXPECT_EQ(Data(), a + c);

  // The session still holds the directory lock from its first open, and that does not keep it from
  // opening again.
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(s.db.data_end, 110000);
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 2, r));
  EXPECT_EQ(r.file_name, "c");
  EXPECT_EQ(r.data_offset, 40000);
  EXPECT_EQ(r.data_size, 70000);
  EXPECT_EQ(r.marks, MarkBegin);
  std::string back(70000, '\0');
  ASSERT_EQ(ReadData(s, r.data_offset, back.size(), reinterpret_cast<uint8_t*>(back.data())), kIoOk);
  EXPECT_EQ(back, c);
  EXPECT_EQ(out, "");  // nothing to check or repair
}

TEST_P(DatabaseTest, WrongMagicIsReplacedByAnEmptyIndex) {
  // The length is that of a sound index with two records, so the magic alone gives the reason to
  // reject it.
  std::string old(3 * 512, 'z');
  old.replace(0, 10, "QorvIdx110");
  test::WriteWholeFile(dir / "QORVSIFT.IDX", old);
  test::WriteWholeFile(dir / "QORVSIFT.DAT", "old data");
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(s.db.last_record, 0);
  // The bytes of the old data file no longer belong to any entry, so counting starts again at 0
  // whatever its length.
  EXPECT_EQ(s.db.data_end, 0);
  PartRecord r;
  EXPECT_FALSE(ReadPartRecord(s, 1, r));
  // A record number beyond last_record is refused with an error and not read from whatever the
  // file may hold there.
  EXPECT_EQ(s.error.Get(), kErrCacheOverflow);
  // The failed read was intended, so the error it left in the session is cleared before the close.
  s.error.Set(0);
  CloseDatabase(s);
  const std::string index = Index();
  ASSERT_EQ(index.size(), 512u);
  EXPECT_EQ(index.substr(0, 10), "QorvIdx120");
  EXPECT_EQ(Le32(index, 10), 0u);
  EXPECT_EQ(out, "");  // no question, no check
}

// A 0-byte index is new (no check); one that is shorter than its header's
// LastRecord says is checked.
TEST_P(DatabaseTest, ShortIndexStartsTheCheckButAnEmptyOneDoesNot) {
  test::WriteWholeFile(dir / "QORVSIFT.IDX", "");
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  CloseDatabase(s);
  EXPECT_EQ(out.find("checking database"), std::string::npos);
  EXPECT_EQ(Index().size(), 512u);

  // LastRecord 1 asks for 1024 bytes, and the file has 513: the header and a single byte of the
  // record. The check brings the count down to 0.
  std::string index(513, '\0');
  index.replace(0, 10, "QorvIdx120");
  index[10] = 1;  // LastRecord 1, but only one byte of record 1
  test::WriteWholeFile(dir / "QORVSIFT.IDX", index);
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_NE(out.find("checking database"), std::string::npos);
  EXPECT_EQ(s.db.last_record, 0);
}

TEST_P(DatabaseTest, DataFileShorterThanDataEndStartsTheCheck) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  StorePart(s, Bytes(5000, 1));
  EndDataAppend(s.db, s.files, s.error);
  CloseDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  // The header still says 5000 while the file ends at 4000, and this difference is what starts the
  // check.
  ASSERT_EQ(truncate((dir / "QORVSIFT.DAT").c_str(), 4000), 0);
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_NE(out.find("checking database"), std::string::npos);
  EXPECT_LE(s.db.data_end, 4000);
}

// Header values that cannot be right are not followed: the check runs and
// the counts end up inside the files.
TEST_P(DatabaseTest, ImpossibleHeaderValuesStartTheCheck) {
  // Negative counts and a LastRecord that the file cannot hold are damage. The largest 32-bit
  // value also overflows when the header block is added to it, so the size comparison needs wider
  // arithmetic. LiveBytes is only a statistic for the compression, so too large a value is lowered
  // to DataEnd without a check.
  const struct {
    int32_t last_record, data_end, live_bytes;
    bool check;
  } cases[] = {
      {-5, 0, 0, true},
      {0, -1, 0, true},
      {0x7FFFFFFF, 0, 0, true},
      {0, 0, 1000, false},  // LiveBytes above DataEnd: only clamped
  };
  for (const auto& c : cases) {
    std::string index(512, '\0');
    index.replace(0, 10, "QorvIdx120");
    // The values are stored low byte first. The unsigned cast gives negative ones their two's
    // complement pattern, so -5 becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i) {
      index[10 + i] = static_cast<char>(static_cast<uint32_t>(c.last_record) >> (8 * i));
      index[14 + i] = static_cast<char>(static_cast<uint32_t>(c.data_end) >> (8 * i));
      index[18 + i] = static_cast<char>(static_cast<uint32_t>(c.live_bytes) >> (8 * i));
    }
    test::WriteWholeFile(dir / "QORVSIFT.IDX", index);
    test::WriteWholeFile(dir / "QORVSIFT.DAT", "");
    // Each case must see its own output only, otherwise the check message of an earlier row would
    // count for the last one.
    out.clear();
    OpenDatabase(s);
    ASSERT_TRUE(s.error.Ok()) << c.last_record;
    EXPECT_EQ(out.find("checking database") != std::string::npos, c.check) << c.last_record;
    EXPECT_EQ(s.db.last_record, 0);
    EXPECT_EQ(s.db.data_end, 0);
    EXPECT_EQ(s.db.live_bytes, 0);
    CloseDatabase(s);
    ASSERT_TRUE(s.error.Ok());
    EXPECT_EQ(Index().size(), 512u);
  }
}

TEST_P(DatabaseTest, CloseCutsTheIndexAfterLastRecord) {
  OpenDatabase(s);
  BeginDataAppend(s.db, s.files, s.error);
  for (int i = 0; i < 70; ++i) StorePart(s, Bytes(10, i));
  EndDataAppend(s.db, s.files, s.error);
  ASSERT_EQ(s.db.last_record, 70);
  // Slack behind the last record (as a whole cached block leaves it) goes.
  CloseDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  // One header block and 70 records make 71 * 512 = 36352 bytes.
  EXPECT_EQ(Index().size(), 71u * 512);
}

// The interrupted replacement of the pair: QORVSIFT.DA_ alone finishes the
// swap; both temporary files, or the index one alone, are deleted.
TEST_P(DatabaseTest, OpenFinishesOrDropsAnInterruptedSwap) {
  const struct {
    bool id_tmp, da_tmp;
    std::string data_after;
  } cases[] = {
      {false, true, "new data"},
      {true, true, "old data"},
      {true, false, "old data"},
  };
  for (const auto& c : cases) {
    // The case before may have replaced the data file, so its old content is written again each
    // time.
    test::WriteWholeFile(dir / "QORVSIFT.DAT", "old data");
    if (c.id_tmp) test::WriteWholeFile(dir / "QORVSIFT.ID_", "new index");
    if (c.da_tmp) test::WriteWholeFile(dir / "QORVSIFT.DA_", "new data");
    OpenDatabase(s);
    ASSERT_TRUE(s.error.Ok());
    EXPECT_EQ(Data(), c.data_after);
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);  // the next open takes the lock anew
    EXPECT_FALSE(PathExists(dir / "QORVSIFT.ID_"));
    EXPECT_FALSE(PathExists(dir / "QORVSIFT.DA_"));
  }
}

// With the cache on and off.
INSTANTIATE_TEST_SUITE_P(Cache, DatabaseTest, ::testing::Values(0, 64));

// Covers opens that fail or have to wait for the lock. TearDown closes and unlocks after every
// test, including those whose open never succeeded, so both calls have to cope with a database
// that is not open.
class DatabaseFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { test::PrepareSession(s, dir.path(), &out, 4); }
  void TearDown() override {
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);
  }
  // A failed open has to undo all it had done so far: files, cache, tail buffer and table slots. A
  // slot counts as left over only when it holds an open file of the database, so slots taken by a
  // test's own files do not disturb this.
  void ExpectNothingLeft() {
    EXPECT_FALSE(s.db.open);
    EXPECT_FALSE(s.db.data_file.IsOpen());
    EXPECT_FALSE(s.db.index_file.IsOpen());
    EXPECT_FALSE(s.db.cache_buffer);
    EXPECT_FALSE(s.db.data_tail);
    for (const FileSlot& slot : s.files.slots) EXPECT_FALSE(slot.in_use && slot.file.fd >= 0 &&
                                                            slot.file.name.find("QORVSIFT") != std::string::npos);
  }
  // Members are destroyed in reverse order, so the session goes first, while its output string and
  // the directory with its files still exist.
  test::TempDir dir;
  std::string out;
  Session s;
};

TEST_F(DatabaseFailureTest, DataFileThatCannotBeOpenedIs106) {
  s.settings.DATABASEPATH = dir / "missing/";
  OpenDatabase(s);
  EXPECT_EQ(s.error.Get(), kErrFileWrite);
  ExpectNothingLeft();
}

TEST_F(DatabaseFailureTest, IndexThatCannotBeOpenedIs101) {
  // A directory under the name of the index cannot be opened for writing, whatever rights the user
  // has.
  ASSERT_EQ(mkdir((dir / "QORVSIFT.IDX").c_str(), 0700), 0);
  OpenDatabase(s);
  EXPECT_EQ(s.error.Get(), kErrIndexWrite);
  ExpectNothingLeft();
}

TEST_F(DatabaseFailureTest, FullFileTableIs100) {
  // Takes every slot of the buffered file table, so the database files find none left although the
  // disk itself has no fault.
  std::vector<File> others(kFileSlots);
  uint32_t count = 0;
  // Nothing is written to these files, so one tail buffer can serve them all.
  std::vector<uint8_t> tail(36864);
  for (int i = 0; i < kFileSlots; ++i) {
    test::WriteWholeFile(dir / ("other" + std::to_string(i)), "");
    ASSERT_EQ(OpenFile(others[i], dir / ("other" + std::to_string(i)), OpenUpdate), kIoOk);
    ASSERT_EQ(OpenBuffered(s.files, others[i], ModeSequential, tail.data(), count), kIoOk);
  }
  OpenDatabase(s);
  EXPECT_EQ(s.error.Get(), kErrIndexRead);
  ExpectNothingLeft();
  for (File& f : others) {
    // The slot is given back while the descriptor is still open, and the file is closed only after
    // that.
    CloseBuffered(s.files, f, tail.data(), 0);
    CloseFile(f);
  }
}

// Two sessions of one process stand for two instances: the locks are per
// open file, so the second one waits as another process would.
TEST_F(DatabaseFailureTest, SecondInstanceWaitsUntilEscape) {
  OpenDatabase(s);
  ASSERT_TRUE(s.error.Ok());

  Session second;
  std::string second_out;
  test::PrepareSession(second, dir.path(), &second_out, 0);
  auto keys = std::make_shared<std::deque<RawKey>>();
  int sleeps = 0;
  second.screen.sleeper = [&](int ms) {
    EXPECT_EQ(ms, 250);
    // A key other than ESC must not end the wait, so the "x" after the sixth sleep leads to a
    // seventh. The ESC queued there ends it at once.
    if (++sleeps == 6) keys->push_back({'x', 0x2D});
    if (sleeps == 7) keys->push_back({27, 0x01});
  };
  second.screen.keys = QueuedKeys(keys);
  OpenDatabase(second);
  EXPECT_EQ(second.error.Get(), kErrStop);
  EXPECT_EQ(sleeps, 7);
  EXPECT_FALSE(second.db.open);
  EXPECT_FALSE(second.db.data_file.IsOpen());
  // The two lines come once, then one spinner character for each of the seven sleeps, each after a
  // carriage return. The four shapes repeat from the fifth on, and a line feed finishes the
  // spinner before the farewell.
  EXPECT_EQ(second_out,
            "No access to database possible. Most probably QorvSift is currently running\n"
            "in anohter task. Waiting for release of files, hit ESC to abort...\n"
            "\r\u2500\r\\\r\u2502\r/\r\u2500\r\\\r\u2502\n"
            "\nBye!\n");
  UnlockDatabaseDirectory(second);

  // Without a terminal on standard output: the notice, no spinner.
  Session third;
  std::string third_out;
  test::PrepareSession(third, dir.path(), &third_out, 0);
  third.out.redraw = false;
  auto more_keys = std::make_shared<std::deque<RawKey>>();
  // ESC is ready after the first sleep, so this wait is as short as it can be.
  third.screen.sleeper = [&](int) { more_keys->push_back({27, 0x01}); };
  third.screen.keys = QueuedKeys(more_keys);
  OpenDatabase(third);
  EXPECT_EQ(third.error.Get(), kErrStop);
  EXPECT_EQ(third_out,
            "No access to database possible. Most probably QorvSift is currently running\n"
            "in anohter task. Waiting for release of files, hit ESC to abort...\n"
            "\nBye!\n");
  UnlockDatabaseDirectory(third);
}

TEST_F(DatabaseFailureTest, WaitEndsOnInterrupt) {
  OpenDatabase(s);
  Session second;
  std::string second_out;
  test::PrepareSession(second, dir.path(), &second_out, 0);
  int sleeps = 0;
  second.screen.sleeper = [&](int) {
    // The interrupt comes as an error set from outside the wait loop. The loop must notice it
    // after that same sleep and keep the code, not replace it with kErrStop, and the farewell for
    // ESC is not printed.
    if (++sleeps == 3) second.error.Set(kErrAborted);  // Ctrl+C during the wait
  };
  OpenDatabase(second);
  EXPECT_EQ(second.error.Get(), kErrAborted);
  EXPECT_EQ(sleeps, 3);
  EXPECT_FALSE(second.db.open);
  EXPECT_EQ(second_out.find("Bye!"), std::string::npos);
}

// A real second process holds the database for a while; this one waits
// (printing the two lines once and the spinner) and gets it afterwards.
TEST_F(DatabaseFailureTest, SecondInstanceGetsTheDatabaseWhenTheFirstEnds) {
  // The child reports through this pipe that it holds the database, so the parent does not try to
  // open it too early.
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Session first;
    std::string first_out;
    test::PrepareSession(first, dir.path(), &first_out, 0);
    OpenDatabase(first);
    BeginDataAppend(first.db, first.files, first.error);
    StorePart(first, "from the first instance");
    EndDataAppend(first.db, first.files, first.error);
    const char ok = first.error.Ok() ? 'y' : 'n';
    (void)!write(to_parent[1], &ok, 1);
    // The parent looks again every 250 ms, so holding the lock for 600 ms makes it wait at least
    // once.
    usleep(600 * 1000);
    CloseDatabase(first);
    UnlockDatabaseDirectory(first);
    // _exit leaves without running the destructors of the fixture and the test framework, which
    // the child only has as copies of the parent's.
    _exit(first.error.Ok() ? 0 : 1);
  }
  // With its own write end closed, the parent's read returns 0 if the child dies early, instead of
  // blocking for ever.
  close(to_parent[1]);
  char ok = 0;
  ASSERT_EQ(read(to_parent[0], &ok, 1), 1);
  close(to_parent[0]);
  ASSERT_EQ(ok, 'y');

  int sleeps = 0;
  // This hook really sleeps, because the other process needs the time to finish.
  s.screen.sleeper = [&](int ms) {
    ++sleeps;
    usleep(static_cast<useconds_t>(ms) * 1000);
  };
  OpenDatabase(s);
  int status = 0;
  // The child is collected before any further assertion can leave the test.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_GE(sleeps, 1);
  const std::string lines =
      "No access to database possible. Most probably QorvSift is currently running\n"
      "in anohter task. Waiting for release of files, hit ESC to abort...\n";
  EXPECT_EQ(out.substr(0, lines.size()), lines);
  EXPECT_EQ(out.find("No access", 1), std::string::npos);  // shown once
  EXPECT_EQ(out.back(), '\n');
  // The parent sees the record that the child stored, so the index was read after the lock was
  // gained. The text stored is 23 bytes long.
  EXPECT_EQ(s.db.last_record, 1);
  PartRecord r;
  ASSERT_TRUE(ReadPartRecord(s, 1, r));
  EXPECT_EQ(r.data_size, 23);
}

// The directory stays locked between CloseDatabase and the end of the run
// (a compression closes and reopens the files in between).
TEST_F(DatabaseFailureTest, DirectoryStaysLockedUntilTheRunEnds) {
  OpenDatabase(s);
  CloseDatabase(s);
  Session second;
  std::string second_out;
  test::PrepareSession(second, dir.path(), &second_out, 0);
  // Any wait ends in an abort after one sleep. The error thus proves that the second session was
  // kept out although the files were already closed.
  second.screen.sleeper = [&](int) { second.error.Set(kErrAborted); };
  OpenDatabase(second);
  EXPECT_EQ(second.error.Get(), kErrAborted);
  UnlockDatabaseDirectory(s);
  // The hook is still in place, so the open below can only succeed if it gets the lock without
  // waiting.
  second.error.Set(0);
  OpenDatabase(second);
  EXPECT_TRUE(second.error.Ok());
  CloseDatabase(second);
  UnlockDatabaseDirectory(second);
}

}  // namespace
}  // namespace qs
