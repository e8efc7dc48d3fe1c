// The statistics block of a run, the lifetime totals and QORVSIFT.SUM.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/database.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "logs/log_run.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Checks the figures of a run at three stages: the block on console and in the log, the totals
// kept in the index header, and the summary file made from those totals. The fixture sets a clock,
// a start time and one worked set of counts whose results are written out as text below. Showing
// the block also stores the run time in the counts, so tests that expect a time in the summary
// show the block before writing it. Other tests clear or change single counts to reach the edge
// cases.
TEST(PercentTest, SmallAndLargeNumbers) {
  // The paths part at 21474836, the largest part whose hundredfold still fits in a signed 32-bit
  // number (2147483600). For 21474837 of 42949699 the exact quotient is just below 50 and would be
  // cut to 49; the result 50 shows that the other path was taken. With a total of 50, total / 100
  // would be 0, so that case must not divide by it.
  struct Case {
    int64_t part, total, expected;
  } cases[] = {
      {4, 20, 20},
      {15, 20, 75},
      {1, 3, 33},
      {0, 7, 0},
      {5, 0, 0},                      // no total: no division
      {30000000, 60000000, 50},       // large path: part / (total / 100)
      {21474836, 21474836, 100},      // still the small path
      {21474837, 42949699, 50},       // 21474837 / 429496 = 50 (truncated)
      {30000000, 50, 60000000},       // total below 100 on the large path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Percent(c.part, c.total), c.expected) << c.part << "/" << c.total;
  }
}

ClockReading At(int year, int month, int day, int hour, int minute, int second,
                int hundredths = 0) {
  ClockReading r;
  r.year = year, r.month = month, r.day = day;
  r.hour = hour, r.minute = minute, r.second = second, r.hundredths = hundredths;
  return r;
}

class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.out.capture = &console;
    s.clock.source = [this] { return now; };
    now = At(1998, 6, 11, 21, 5, 0);
    s.clock.RecordStart();
    // The start is recorded while the clock stands at 21:05:00.00. Only then is the reading moved
    // on, which makes the run 5 tenths of a second long; set earlier, it would give a run time of
    // 0.
    s.start_time = s.clock.ClockTenths();
    now.hundredths = 50;  // the run took half a second
    s.settings.LOGPATH = dir.path();
    s.settings.LOGSUMPATH = dir.path();
    s.settings.LOGLEVEL = kLogStatisticEver;
    // The worked example: 3 input files with 10240 bytes, 20 messages of which
    // 15 were scanned and 4 decoded, one created file of 5000 bytes.
    RunStatistics& st = s.stats;
    st.input_files = 3;
    st.input_bytes_listed = 10240;
    st.input_bytes_read = 10240;
    st.messages_read = 20;
    st.messages_scanned = 15;
    st.messages_decoded = 4;
    st.messages_shortened = 4;
    st.messages_deleted = 0;
    st.data_bytes = 6000;
    st.complete_files = 1;
    st.complete_bytes = 5000;
  }

  // Ends the run before it reads the file, so a test calls this last.
  std::string LogLines() {
    s.Close();
    return ReadWholeFile(dir / "QORVSIFT.LOG");
  }

  TempDir dir;
  ClockReading now;
  std::string console;
  test::LogRun s;
};

// Kilobytes are cut, not rounded: 6000 bytes give 5 and 5000 give 4. The 58% are taken from bytes,
// 6000 * 100 / 10240 = 58.59, and the speed is 10 kb in half a second.
const char* const kWorkedBlock[] = {
    "processed files:                 3 (10 kb)",
    "messages/processed/decoded:     20 / 15 / 4 ( 20%)",
    "messages shortened/deleted:      4 ( 20%) / 0 (  0%)",
    "data volume:                     5 kb ( 58%)",
    "complete files:                  1 (4 kb)",
    "needed time:                   0.5s (20 kb/s)",
};

TEST_F(StatisticsTest, WorkedExampleOnConsoleAndInLog) {
  s.ShowStatistics();
  std::string expected = "\n";
  for (const char* line : kWorkedBlock) expected += std::string(line) + "\n";
  EXPECT_EQ(console, expected);
  // The run time is left in the counts in tenths of a second, where WriteSummary picks it up.
  EXPECT_EQ(s.stats.run_time, 5);

  // Nothing was logged before: no empty line, the first line of the block
  // opens the log and carries the date.
  std::string log_expected = "QorvSift/2 1.24e - log file\r\n\r\n";
  for (const char* line : kWorkedBlock) {
    // Compares the pointers, not the texts. That is enough, because the loop variable is a copy of
    // the array's own entry.
    log_expected += (line == kWorkedBlock[0] ? "06-11-1998 09:05p " : std::string(18, ' '));
    log_expected += std::string(line) + "\r\n";
  }
  EXPECT_EQ(LogLines(), log_expected);
}

TEST_F(StatisticsTest, LogLevelDecidesWhetherTheBlockIsLogged) {
  // kLogStatisticData alone logs the block only if messages were decoded; kLogStatisticEver logs
  // it with none decoded as well. In the last case the level has everything but kLogStatisticData,
  // and the block stays out although 4 messages were decoded.
  struct Case {
    uint16_t level;
    int64_t decoded;
    bool logged;
  } cases[] = {
      {kLogStatisticData, 0, false},
      {kLogStatisticData, 4, true},
      {kLogStatisticEver, 0, true},
      {kLogAll & ~kLogStatisticData, 4, false},
  };
  for (const Case& c : cases) {
    // A directory for each case, so the search below cannot find the block of an earlier one.
    TempDir log_dir;
    test::LogRun run;
    run.out.capture = &console;
    run.clock.source = s.clock.source;
    run.settings.LOGPATH = log_dir.path();
    run.settings.LOGLEVEL = c.level;
    run.stats = s.stats;
    run.stats.messages_decoded = c.decoded;
    // A line earlier in the run has opened the log.
    WriteLog(run.logger(), kLogAlways, "checking database");
    run.ShowStatistics();
    run.Close();
    std::string log = ReadWholeFile(log_dir / "QORVSIFT.LOG");
    EXPECT_EQ(log.find("processed files:") != std::string::npos, c.logged) << c.level;
    // The empty line before the block is logged whenever the log is open.
    EXPECT_NE(log.find("checking database\r\n" + std::string(18, ' ') + "\r\n"),
              std::string::npos);
  }
}

TEST_F(StatisticsTest, NoMessagesNoPercentages) {
  s.stats = RunStatistics{};
  s.stats.input_files = 1;
  s.stats.input_bytes_listed = 100;
  s.ShowStatistics();
  // With no messages read there is no base for a percentage, so the brackets are left out
  // altogether instead of showing 0%.
  EXPECT_NE(console.find("messages/processed/decoded:      0 / 0 / 0\n"), std::string::npos);
  EXPECT_NE(console.find("messages shortened/deleted:      0 / 0\n"), std::string::npos);
  EXPECT_NE(console.find("data volume:                     0 kb\n"), std::string::npos);
}

TEST_F(StatisticsTest, ConsoleLineIsCutAt80) {
  // Three counts of 13 digits make the line far wider than its usual layout. The 80 columns
  // measured below do not include the line end.
  s.stats.messages_read = 1234567890123;
  s.stats.messages_scanned = 1234567890123;
  s.stats.messages_decoded = 1234567890123;
  s.ShowStatistics();
  size_t start = console.find("messages/processed");
  size_t end = console.find('\n', start);
  EXPECT_EQ(end - start, 80u);
}

TEST_F(StatisticsTest, GreetingsByDate) {
  // The dates stand on both sides of each edge: 12-24 and 12-27 around the two christmas days, 1-2
  // behind new year, 11-24 before the last days of November.
  struct Case {
    int month, day;
    const char* greeting;  // nullptr: none
  } cases[] = {
      {12, 24, nullptr},
      {12, 25, "Happy christmas!"},
      {12, 26, "Happy christmas!"},
      {12, 27, nullptr},
      {12, 30, "A good change to the new year!"},
      {12, 31, "A good change to the new year!"},
      {1, 1, "A happy new year!"},
      {1, 2, nullptr},
      {5, 3, ">>> QorvSift - the better one wins <<<"},
      {11, 24, nullptr},
      {11, 25, "QorvSift - take its time"},
      {11, 30, "QorvSift - take its time"},
      {4, 1, "fast, faster, QorvSift"},
  };
  for (const Case& c : cases) {
    console.clear();
    now = At(2026, c.month, c.day, 10, 0, 0);
    // Start and clock are both moved to the new date, so no time passes between them and the run
    // does not seem to begin in 1998.
    s.clock.RecordStart();
    s.start_time = s.clock.ClockTenths();
    s.ShowStatistics();
    // The greeting comes after the last line of the block. The text behind that line is either
    // nothing at all or an empty line and the greeting.
    std::string tail = console.substr(console.find("needed time:"));
    tail = tail.substr(tail.find('\n') + 1);
    EXPECT_EQ(tail, c.greeting ? std::string("\n") + c.greeting + "\n" : "")
        << c.month << "-" << c.day;
  }
}

// The summary file of the worked example, first as a fresh start.
const std::string kWorkedSummary =
    "QorvSift/2 1.24e - summary\r\n"
    "\r\n"
    "processed data since 06-11-1998:\r\n"
    "     processed pakets:               3 (10 kb)\r\n"
    "     average paket size:             3 kb\r\n"
    "     processed messages:            15 of 20 ( 75%)\r\n"
    "     decoded messages:               4 of 20 ( 20%)\r\n"
    "     shortened messages:             4 of 20 ( 20%)\r\n"
    "     deleted messages:               0 of 20 (  0%)\r\n"
    "     data volume:                    5 kb ( 50%)\r\n"
    "     complete files:                 1 (4 kb)\r\n"
    "     average file size:              4 kb\r\n"
    "     needed time:                  0.5s (20 kb/s)\r\n";

IndexHeader OldHeader() {
  IndexHeader h = NewIndexHeader(RecordDate{2, 3, 1997});
  // Totals from 1000 upwards tell the outcomes apart: 3 input files after a restart, 1003 after
  // adding, 1000 if nothing was touched.
  for (int i = 0; i < kLifetimeCounters; ++i) h.lifetime[i] = 1000 + i;
  return h;
}

TEST_F(StatisticsTest, MissingSummaryRestartsTheTotals) {
  IndexHeader header = OldHeader();
  s.ShowStatistics();
  // Date and totals are changed in the caller's header. No summary file exists yet, so the old
  // totals are dropped and the count starts again on the day of this run.
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  // The summary is worked out from the kilobyte totals, not from bytes. The data volume is
  // therefore 5 of 10 kb = 50%, where the console block shows 58%, and the average paket is 10 / 3
  // = 3 kb.
  EXPECT_EQ(ReadWholeFile(dir / "QORVSIFT.SUM"), kWorkedSummary);
  EXPECT_EQ(header.statistics_since.day, 11);
  EXPECT_EQ(header.statistics_since.month, 6);
  EXPECT_EQ(header.statistics_since.year, 1998);
  const int32_t expected[kLifetimeCounters] = {3, 10, 20, 15, 4, 4, 0, 5, 1, 4, 5};
  for (int i = 0; i < kLifetimeCounters; ++i) EXPECT_EQ(header.lifetime[i], expected[i]) << i;
}

TEST_F(StatisticsTest, ExistingSummaryAccumulates) {
  IndexHeader header = OldHeader();
  s.ShowStatistics();
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  // The next run adds to the totals; kilobytes are each run's bytes >> 10.
  s.stats.complete_bytes = 1023;
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  const int32_t expected[kLifetimeCounters] = {6, 20, 40, 30, 8, 8, 0, 10, 2, 4, 10};
  for (int i = 0; i < kLifetimeCounters; ++i) EXPECT_EQ(header.lifetime[i], expected[i]) << i;
  EXPECT_EQ(header.statistics_since.day, 11);
  std::string sum = ReadWholeFile(dir / "QORVSIFT.SUM");
  EXPECT_NE(sum.find("     processed pakets:               6 (20 kb)\r\n"), std::string::npos);
  EXPECT_NE(sum.find("     average file size:              2 kb\r\n"), std::string::npos);

  // The header bytes at 0x16 .. 0x45 hold what the summary shows.
  uint8_t bytes[512];
  EncodeIndexHeader(header, bytes);
  EXPECT_EQ(bytes[0x16], 11);
  EXPECT_EQ(bytes[0x17], 6);
  EXPECT_EQ(bytes[0x18] | bytes[0x19] << 8, 1998);
  // The counters are four bytes apart from 0x1A on, so the eleventh lies at 0x1A + 40 = 0x42. The
  // values here are below 256, so the lowest byte is enough to check them.
  EXPECT_EQ(bytes[0x1A], 6);   // input files
  EXPECT_EQ(bytes[0x1E], 20);  // kilobytes listed
  EXPECT_EQ(bytes[0x42], 10);  // run time
}

TEST_F(StatisticsTest, NoSummaryPathNoUpdate) {
  // An empty path turns the whole step off: the totals in the header stay as they were, and no
  // file appears.
  s.settings.LOGSUMPATH.clear();
  IndexHeader header = OldHeader();
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  EXPECT_EQ(header.lifetime, OldHeader().lifetime);
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.SUM"));
}

TEST_F(StatisticsTest, UncreatableSummaryStillUpdatesTheTotals) {
  s.settings.LOGSUMPATH = dir.path() + "missing/";
  IndexHeader header = OldHeader();
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  // 3 and not 1003: no summary can be found in the missing directory, so the totals restart, and
  // the failure to write one does not undo that.
  EXPECT_EQ(header.lifetime[LifeInputFiles], 3);
}

TEST_F(StatisticsTest, NoScannedMessagesShowNoPercentageOnTheirLine) {
  s.stats = RunStatistics{};
  // Messages were read but none scanned. Only the line of processed messages drops its percentage;
  // the decoded line shows 0% of 8. The block is not shown first, so the run time is still 0.
  s.stats.messages_read = 8;
  IndexHeader header = OldHeader();
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  std::string sum = ReadWholeFile(dir / "QORVSIFT.SUM");
  EXPECT_NE(sum.find("     processed messages:             0 of 8\r\n"), std::string::npos);
  EXPECT_NE(sum.find("     decoded messages:               0 of 8 (  0%)\r\n"), std::string::npos);
  // No files: no averages, no percentage of the data volume.
  EXPECT_EQ(sum.find("average"), std::string::npos);
  EXPECT_NE(sum.find("     data volume:                    0 kb\r\n"), std::string::npos);
  EXPECT_NE(sum.find("     needed time:                  0.0s\r\n"), std::string::npos);
}

TEST_F(StatisticsTest, SummaryIsReplacedNeverWrittenThroughALink) {
  WriteWholeFile(dir / "victim", "precious\n");
  std::filesystem::create_symlink(dir / "victim", dir / "QORVSIFT.SUM");
  // The second name is used while the new summary is being written. A link there must not lead the
  // text into the other file either, and the name has to be gone afterwards.
  std::filesystem::create_symlink(dir / "victim", dir / "QORVSIFT.SU_");
  IndexHeader header = OldHeader();
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  EXPECT_EQ(ReadWholeFile(dir / "victim"), "precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "QORVSIFT.SUM"));
  EXPECT_NE(ReadWholeFile(dir / "QORVSIFT.SUM").find("QorvSift/2 1.24e - summary\r\n"),
            std::string::npos);
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.SU_"));
}

TEST_F(StatisticsTest, TotalsStayInsideTheirFields) {
  IndexHeader header = OldHeader();
  // An existing summary makes the run add to the totals. Without it they would restart and the
  // upper limit would never be reached.
  WriteWholeFile(dir / "QORVSIFT.SUM", "old\r\n");
  header.lifetime[LifeMessagesRead] = 2147483640;
  header.lifetime[LifeMessagesScanned] = -5;  // damaged: counts from 0 again
  WriteSummary(s.stats, s.settings, s.clock, header.statistics_since, header.lifetime);
  // 2147483640 + 20 does not fit in a signed 32-bit field, so the total stops at the largest value
  // instead of turning negative. The damaged -5 counts as 0, which gives 15 and not 10.
  EXPECT_EQ(header.lifetime[LifeMessagesRead], 2147483647);
  EXPECT_EQ(header.lifetime[LifeMessagesScanned], 15);
}

TEST_F(StatisticsTest, NothingListedOrCreatedPrintsNoFilesFound) {
  IndexHeader header = OldHeader();
  s.stats = RunStatistics{};
  s.stats.messages_read = 3;  // counts that do not make a summary
  ShowSummaryOrNothing(s.stats, s.out, s.logger(), s.start_time, header.statistics_since,
                       header.lifetime);
  // The console text must be this line alone: no statistics block is printed, and neither the
  // summary file nor the totals are touched.
  EXPECT_EQ(console, "no files found\n");
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.SUM"));
  EXPECT_EQ(header.lifetime, OldHeader().lifetime);

  s.stats.complete_files = 1;  // a -X run that created a file
  ShowSummaryOrNothing(s.stats, s.out, s.logger(), s.start_time, header.statistics_since,
                       header.lifetime);
  // The console still holds the line of the first call, so this searches for the new text instead
  // of comparing the whole.
  EXPECT_NE(console.find("complete files:                  1"), std::string::npos);
  EXPECT_TRUE(PathExists(dir / "QORVSIFT.SUM"));
}

}  // namespace
}  // namespace qs
