// The log file: layout of a new file and of later runs, the date, the
// indent, grouping of file events, cutting, mail text, switching off.
#include <gtest/gtest.h>

#include <filesystem>

#include "logs/log_file.h"
#include "logs/log_run.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Checks the log writer against real files in a temporary directory, mostly by comparing the text
// it leaves byte for byte. The clock is a hand-set reading, so the dates in the expected text are
// fixed. The fixture holds one run at a time: a test adjusts level and paths, sends lines through
// the run's logger, closes the run and only then reads the file. Replacing the run while keeping
// the directory plays a later program start on the same log.
ClockReading At(int year, int month, int day, int hour, int minute) {
  ClockReading r;
  r.year = year;
  r.month = month;
  r.day = day;
  r.hour = hour;
  r.minute = minute;
  return r;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new run: fresh log state, log in the temporary directory.
  void Fresh() {
    log_run = std::make_unique<test::LogRun>();
    // The lambda reads the member when the clock is asked, not now, so a test can still change the
    // time after Fresh() has built the run.
    log_run->clock.source = [this] { return now; };
    log_run->settings.LOGPATH = dir.path();
    log_run->settings.DATABASEPATH = dir.path();
    log_run->settings.LOGLEVEL = kLogAll;
    log_run->out.capture = &console;
  }

  std::string Log() { return ReadWholeFile(dir / "QORVSIFT.LOG"); }

  TempDir dir;
  ClockReading now = At(1998, 6, 11, 21, 5);
  std::string console;
  // Declared after the directory, clock reading and console text it uses, so it is destroyed
  // before them.
  std::unique_ptr<test::LogRun> log_run;
};

TEST(LogDateTimeTest, TwelveHourClockWithMarker) {
  // Hour 0 shows as 12 with "a" and hour 12 as 12 with "p"; 21 becomes 09 with "p". The length is
  // fixed: 10 for the date, a space, 5 for the time and the marker make 17. With one more space
  // this gives the 18 columns that undated log lines are indented by.
  struct Case {
    int hour, minute;
    const char* expected;
  } cases[] = {
      {0, 30, "06-11-1998 12:30a"},  {11, 59, "06-11-1998 11:59a"},
      {12, 30, "06-11-1998 12:30p"}, {21, 5, "06-11-1998 09:05p"},
      {23, 59, "06-11-1998 11:59p"}, {1, 0, "06-11-1998 01:00a"},
  };
  for (const Case& c : cases) {
    Clock clock;
    clock.source = [&] { return At(1998, 6, 11, c.hour, c.minute); };
    EXPECT_EQ(LogDateTime(clock), c.expected) << c.hour << ":" << c.minute;
    EXPECT_EQ(LogDateTime(clock).size(), 17u);
  }
}

TEST_F(LogFileTest, NewFileThenSecondRunAppends) {
  // Only the first line of a run carries the date. The second gets 18 spaces instead, and the two
  // spaces of its own text bring the star to column 20, counted from 0.
  WriteLog(log_run->logger(), kLogExtract, "/files/one.zip");
  WriteLog(log_run->logger(), kLogAlways, "  * renamed to ONE1.ZIP");
  log_run->Close();
  EXPECT_EQ(Log(),
            "QorvSift/2 1.24e - log file\r\n"
            "\r\n"
            "06-11-1998 09:05p /files/one.zip\r\n"
            "                    * renamed to ONE1.ZIP\r\n");

  // A second run on the same day: its own dated line, no second header.
  Fresh();
  now = At(1998, 6, 11, 0, 30);
  WriteLog(log_run->logger(), kLogErrors, "error creating /files/two.zip");
  WriteLog(log_run->logger(), kLogErrors, "access to x denied!");
  log_run->Close();
  EXPECT_EQ(Log(),
            "QorvSift/2 1.24e - log file\r\n"
            "\r\n"
            "06-11-1998 09:05p /files/one.zip\r\n"
            "                    * renamed to ONE1.ZIP\r\n"
            "06-11-1998 12:30a error creating /files/two.zip\r\n"
            "                  access to x denied!\r\n");
}

TEST_F(LogFileTest, ExistingNonEmptyFileGetsNoHeader) {
  // The file already has content before the run starts, so the new line must follow the old text
  // directly, with its date but without title or empty line.
  WriteWholeFile(dir / "QORVSIFT.LOG", "older lines\r\n");
  WriteLog(log_run->logger(), kLogAlways, "checking database");
  log_run->Close();
  EXPECT_EQ(Log(), "older lines\r\n06-11-1998 09:05p checking database\r\n");
}

TEST_F(LogFileTest, EmptyLevelLogsOnlyUngatedLines) {
  log_run->settings.LOGLEVEL = 0;
  // With level 0 each of these bits is filtered out, while kLogAlways still gets through. The
  // dated line at the end also shows that filtered lines do not use up the date.
  for (uint16_t bit : {kLogExtract, kLogFiledesc, kLogErrors, kLogDelete, kLogRename, kLogSkip,
                       kLogOverwrite, kLogStatisticData, kLogStatisticEver}) {
    WriteLog(log_run->logger(), bit, "gated");
  }
  EXPECT_FALSE(log_run->log.log_open);  // nothing logged yet: no file opened
  WriteLog(log_run->logger(), kLogAlways, "checking database");
  log_run->Close();
  EXPECT_EQ(Log(),
            "QorvSift/2 1.24e - log file\r\n\r\n"
            "06-11-1998 09:05p checking database\r\n");
}

TEST_F(LogFileTest, RunWithoutLinesOpensNoFile) {
  log_run->Close();
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.LOG"));
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.ZER"));
}

TEST_F(LogFileTest, LongLineIsCutTo255WithLineEnd) {
  // This line takes the date, so the long one after it starts with 18 spaces and can be found by
  // them.
  WriteLog(log_run->logger(), kLogAlways, "first");
  WriteLog(log_run->logger(), kLogAlways, std::string(400, 'x'));
  // 250 bytes and then a two-byte character that no longer fits whole.
  std::string mixed = std::string(234, 'y') + "\xC3\xA4\xC3\xA4";
  WriteLog(log_run->logger(), kLogAlways, mixed);
  log_run->Close();
  std::string log = Log();
  size_t second = log.find(std::string(18, ' ') + "xxx");
  ASSERT_NE(second, std::string::npos);
  size_t end = log.find("\r\n", second);
  // The 255 bytes include the line end: 18 spaces, 235 of the 400 x and CR LF. Text and indent
  // together therefore have 253 bytes.
  EXPECT_EQ(end - second + 2, 255u);
  size_t third = log.find("yyy", end);
  size_t third_end = log.find("\r\n", third);
  // 18 + 234 = 252 bytes, the next character needs two: cut before it.
  EXPECT_EQ(log.substr(third_end - 3, 3), "yyy");
}

TEST_F(LogFileTest, UnwritableLogDirectorySwitchesLoggingOff) {
  // The directory does not exist and must not be created. The failed open clears LOGPATH in the
  // run's own settings and sets no error code, so the run goes on. From the next call on, the
  // report collection, which lives under DATABASEPATH, is opened on its own.
  log_run->settings.LOGPATH = dir.path() + "missing/";
  log_run->settings.LOGMAILAREA = "/LOG";
  WriteLog(log_run->logger(), kLogAlways, "lost for both");
  EXPECT_TRUE(log_run->settings.LOGPATH.empty());
  EXPECT_FALSE(log_run->log.report_open);  // the text of that call is lost for the report too
  WriteLog(log_run->logger(), kLogAlways, "report only");
  EXPECT_TRUE(log_run->log.report_open);
  log_run->Close();
  EXPECT_FALSE(PathExists(dir / "missing"));
  EXPECT_EQ(log_run->error.Get(), kErrNone);
}

TEST_F(LogFileTest, LogNameTakenByADirectorySwitchesLoggingOff) {
  std::filesystem::create_directory(dir / "QORVSIFT.LOG");
  WriteLog(log_run->logger(), kLogAlways, "one");
  // A second line after the failed open must be harmless too: the directory stays as it is and the
  // run ends without an error.
  WriteLog(log_run->logger(), kLogAlways, "two");
  log_run->Close();
  EXPECT_TRUE(log_run->settings.LOGPATH.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "QORVSIFT.LOG"));
  EXPECT_EQ(log_run->error.Get(), kErrNone);
}

TEST_F(LogFileTest, FileEventsAreGrouped) {
  // Overwrite events are left out of the level, so the same detail text can be used below to show
  // a filtered line, once in a group with other lines and once alone.
  log_run->settings.LOGLEVEL = kLogAll & ~kLogOverwrite;
  BeginFileEvents(log_run->logger(), "/out/PROG.ZIP");
  SetFileHead(log_run->logger(), "/out/PROG1.ZIP");  // name changed before anything was logged
  LogFileHead(log_run->logger());
  LogFileHead(log_run->logger());                    // at most once per file
  SetFileHead(log_run->logger(), "/out/OTHER.ZIP");  // too late: the head is logged
  LogFileDetail(log_run->logger(), kLogFiledesc, "- \"a program\"");
  LogFileDetail(log_run->logger(), kLogOverwrite, "* old file has been overwritten");  // not in the level
  EndFileEvents(log_run->logger());

  // A file without EXTRACT line: the head comes with the first detail.
  BeginFileEvents(log_run->logger(), "/out/DATA.ARJ");
  // The first detail that passes the level brings the head with it, and the second does not repeat
  // it. The head gets the indent here, not a date, because PROG1.ZIP already used the date of this
  // run.
  LogFileDetail(log_run->logger(), kLogDelete, "* file already exists");
  LogFileDetail(log_run->logger(), kLogRename, "* renamed to DATA1.ARJ");
  EndFileEvents(log_run->logger());

  // No detail in the level: nothing at all for this file.
  BeginFileEvents(log_run->logger(), "/out/QUIET.LZH");
  LogFileDetail(log_run->logger(), kLogOverwrite, "* old file has been overwritten");
  EndFileEvents(log_run->logger());
  log_run->Close();

  const std::string pad(18, ' ');
  EXPECT_EQ(Log(),
            "QorvSift/2 1.24e - log file\r\n\r\n"
            "06-11-1998 09:05p /out/PROG1.ZIP\r\n" +
                pad + "  - \"a program\"\r\n" + pad + "/out/DATA.ARJ\r\n" + pad +
                "  * file already exists\r\n" + pad + "  * renamed to DATA1.ARJ\r\n");
}

TEST(LogMailTextTest, ControlBytesGoAndCodePageBecomesUtf8) {
  // The nine-byte length keeps the text behind the embedded zero byte. The literals are split
  // because a hex escape takes in following hex digits such as "b" or "d". Byte 0x7F is not
  // dropped as a control byte but becomes U+2302.
  struct Case {
    std::string mail, expected;
  } cases[] = {
      {"plain.zip", "plain.zip"},
      {std::string("a\r\nb\0c\x01\x1A\x1B", 9) + "d", "abcd"},
      {"\x81" "ber\x7F", "\xC3\xBC" "ber\xE2\x8C\x82"},  // ü ... ⌂
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogMailText(c.mail), c.expected);
}

TEST_F(LogFileTest, CloseLogWritesErrorTextByLevel) {
  struct Case {
    uint8_t code;
    uint16_t level;
    const char* expected;  // nullptr: no log file at all
  } cases[] = {
      {kErrDiskFull, kLogErrors, "a critical error occurred: disk full"},
      {kErrAborted, kLogAll, "aborted by user"},
      {kErrDiskFull, kLogAll & ~kLogErrors, nullptr},
      {kErrStop, kLogAll, nullptr},  // an empty error text is not logged
      {kErrNone, kLogAll, nullptr},
  };
  for (const Case& c : cases) {
    // The file of the case before must go, or the new run would append without a header and the
    // cases that expect no file would fail.
    DeleteFile(dir / "QORVSIFT.LOG");
    Fresh();
    log_run->settings.LOGLEVEL = c.level;
    log_run->error.Set(c.code);
    log_run->Close();
    if (c.expected) {
      // The error text is the only line of the run, so it opens the log itself and carries the
      // date.
      EXPECT_EQ(Log(), std::string("QorvSift/2 1.24e - log file\r\n\r\n06-11-1998 09:05p ") +
                           c.expected + "\r\n");
    } else {
      EXPECT_FALSE(PathExists(dir / "QORVSIFT.LOG")) << int(c.code);
    }
  }
}

}  // namespace
}  // namespace qs
