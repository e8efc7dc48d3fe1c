// The log report message appended to the run's ZConnect buffer.
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logs/log_file.h"
#include "logs/log_report.h"
#include "logs/log_run.h"
#include "support/test_support.h"

namespace qs {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// One ZConnect message: header lines up to the empty line, then LEN bytes.
struct ZcMessage {
  std::vector<std::string> header;  // without the line ends
  std::string body;
};

// Splits a ZConnect buffer into messages; false when it is not well formed
// (a header line without CR LF, no LEN, a body running past the end).
bool ParseZConnect(const std::string& buffer, std::vector<ZcMessage>& messages) {
  size_t pos = 0;
  while (pos < buffer.size()) {
    ZcMessage m;
    // Reset for every message, so a header without LEN is rejected instead of using the length of
    // the message before it.
    long long len = -1;
    for (;;) {
      size_t eol = buffer.find("\r\n", pos);
      if (eol == std::string::npos) return false;
      std::string line = buffer.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      // The prefix with its space is 5 characters long, so "LEN: 5" leaves "5" for the number.
      if (line.rfind("LEN: ", 0) == 0) len = std::stoll(line.substr(5));
      m.header.push_back(line);
    }
    // The sign is tested first, so the cast to an unsigned size only sees lengths of 0 or more.
    if (len < 0 || pos + static_cast<size_t>(len) > buffer.size()) return false;
    m.body = buffer.substr(pos, static_cast<size_t>(len));
    // The next header starts directly behind the body, with no separator. A length that is off by
    // even one byte therefore shifts all that follows.
    pos += static_cast<size_t>(len);
    messages.push_back(std::move(m));
  }
  return true;
}

// The body is exactly 5 bytes and has no line end, so an appended message must start right behind
// the "o".
const std::string kFirstMessage =
    "EMP: /T-NETZ/TEST\r\nABS: a@b.zer\r\nBET: hello\r\nLEN: 5\r\n\r\nhello";

class LogReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zc = dir / "PUFFER.ZER";
    WriteWholeFile(zc, kFirstMessage);
    // Captures nothing, so a test can copy it into a second run. The seconds matter for the EDA
    // line only; BET stops at the minute.
    s.clock.source = [] {
      ClockReading r;
      r.year = 1998, r.month = 6, r.day = 11, r.hour = 21, r.minute = 5, r.second = 7;
      return r;
    };
    s.settings.DATABASEPATH = dir.path();
    s.settings.LOGPATH = dir.path();
    s.settings.LOGMAILAREA = "/QORVSIFT/LOG";
    s.settings.LOGLEVEL = kLogAll;
    // Names the buffer the report is appended to when the run is closed. It already holds one
    // message, so each test can see that the old content is kept.
    s.log.last_zconnect_file = zc;
  }

  std::vector<ZcMessage> Messages() {
    std::vector<ZcMessage> messages;
    EXPECT_TRUE(ParseZConnect(ReadWholeFile(zc), messages));
    return messages;
  }

  TempDir dir;
  std::string zc;
  test::LogRun s;
};

TEST_F(LogReportTest, OneWellFormedMessageWhoseBodyIsTheCollection) {
  WriteLog(s.logger(), kLogExtract, "/files/PROG.ZIP");
  WriteLog(s.logger(), kLogFiledesc, "  - \"the program\"");
  s.Close();

  std::vector<ZcMessage> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].body, "hello");
  const std::string lines =
      "06-11-1998 09:05p /files/PROG.ZIP\r\n"
      "                    - \"the program\"\r\n";
  // The collected lines follow a title and an empty line of the report's own. LEN counts these
  // too, which is why the expected header takes its length from this string.
  const std::string body = "QorvSift/2 1.24e - log report\r\n\r\n" + lines;
  std::vector<std::string> expected_header = {
      "EMP: /QORVSIFT/LOG",
      "ABS: QorvSift/2 1.24e",
      "BET: QorvSift 06-11-1998 09:05p",
      "EDA: 19980611210507W",
      "MID: ",
      "ROT:",
      "X-XP-NTP: 30",
      "LEN: " + std::to_string(body.size()),
  };
  EXPECT_EQ(messages[1].header, expected_header);
  EXPECT_EQ(messages[1].body, body);
  // The log file got the same composed lines.
  EXPECT_EQ(ReadWholeFile(dir / "QORVSIFT.LOG"), "QorvSift/2 1.24e - log file\r\n\r\n" + lines);
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.ZER"));
}

TEST_F(LogReportTest, WithoutLogPathTheBodyHoldsBareTexts) {
  // Without a log file the lines are not composed: neither date nor indent is added to the text.
  s.settings.LOGPATH.clear();
  WriteLog(s.logger(), kLogExtract, "/files/PROG.ZIP");
  WriteLog(s.logger(), kLogAlways, "checking database");
  s.Close();
  std::vector<ZcMessage> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].body,
            "QorvSift/2 1.24e - log report\r\n\r\n/files/PROG.ZIP\r\nchecking database\r\n");
  EXPECT_FALSE(PathExists(dir / "QORVSIFT.LOG"));
}

TEST_F(LogReportTest, CollectionLargerThanOneBlockIsCopiedWhole) {
  // The log path has to stay set for this size. The 600 texts with line ends have 59,890 bytes,
  // less than two blocks of 32768; the 18-byte date or indent on each line lifts them to 70,690.
  for (int i = 0; i < 600; ++i) WriteLog(s.logger(), kLogAlways, "line " + std::to_string(i) + std::string(90, '.'));
  s.Close();
  std::vector<ZcMessage> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_GT(messages[1].body.size(), 2u * 32768);
  EXPECT_NE(messages[1].body.find("line 599"), std::string::npos);
  EXPECT_EQ(messages[1].body.substr(messages[1].body.size() - 6), "....\r\n");
}

TEST_F(LogReportTest, NoZConnectBufferNoMessageAndNoCollectionLeft) {
  struct Case {
    const char* name;
    std::string target;
  } cases[] = {
      {"no ZConnect file in the run", ""},
      {"the file is gone", dir / "GONE.ZER"},
  };
  for (const Case& c : cases) {
    test::LogRun run;
    run.clock.source = s.clock.source;
    run.settings = s.settings;
    run.log.last_zconnect_file = c.target;
    WriteLog(run.logger(), kLogAlways, "something");
    run.Close();
    EXPECT_EQ(ReadWholeFile(zc), kFirstMessage) << c.name;
    EXPECT_FALSE(PathExists(dir / "QORVSIFT.ZER")) << c.name;
    // A missing buffer is not created just to hold the report, while the collection is removed in
    // both cases.
    EXPECT_FALSE(PathExists(dir / "GONE.ZER")) << c.name;
  }
}

TEST_F(LogReportTest, LeftoverCollectionOrLinkIsReplacedNotFollowed) {
  WriteWholeFile(dir / "victim", "precious\n");
  // The collection's name is taken by a link to another file. That file must keep its text, and
  // the report must hold only the new line.
  std::filesystem::create_symlink(dir / "victim", dir / "QORVSIFT.ZER");
  s.settings.LOGPATH.clear();
  WriteLog(s.logger(), kLogAlways, "fresh");
  s.Close();
  EXPECT_EQ(ReadWholeFile(dir / "victim"), "precious\n");
  std::vector<ZcMessage> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].body, "QorvSift/2 1.24e - log report\r\n\r\nfresh\r\n");
}

TEST_F(LogReportTest, NothingLoggedNoMessage) {
  s.Close();
  EXPECT_EQ(ReadWholeFile(zc), kFirstMessage);
}

// A write failure in the middle of the copy (the file-size limit stops it)
// leaves the buffer at its old size: no half message for the point program.
// The same child without the limit appends the message, so the limit is what
// made the difference.
TEST_F(LogReportTest, FailureWhileAppendingCutsTheBufferBack) {
  s.settings.LOGPATH.clear();
  for (bool limited : {true, false}) {
    WriteWholeFile(zc, kFirstMessage);
    // The child works on its own copy of the fixture, so its lines, closed collection and
    // file-size limit do not reach the parent or the second pass.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The collection (about 10 kB) is written before the limit is set.
      for (int i = 0; i < 100; ++i) WriteLog(s.logger(), kLogAlways, std::string(100, 'z'));
      // Closes the collection by hand, so it is completely written before the limit applies.
      // BuildLogReport is then called directly instead of through Close().
      CloseLineFile(s.log.report_file);
      s.log.report_open = false;
      if (limited) {
        // By default this signal would end the child at the limit. Ignored, it lets the write fail
        // with an error that the code can handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        // The limit counts the whole file, so 4000 bytes can still be added. The 100 lines of 102
        // bytes need 10,200, so the copy stops part of the way through.
        limit.rlim_cur = limit.rlim_max = kFirstMessage.size() + 4000;
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      BuildLogReport(s.logger());
      // Leaves without running destructors, which would otherwise remove the temporary directory
      // the parent still reads, and without going on into the test framework.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (limited) {
      EXPECT_EQ(ReadWholeFile(zc), kFirstMessage);
    } else {
      EXPECT_EQ(Messages().size(), 2u);
    }
    EXPECT_FALSE(PathExists(dir / "QORVSIFT.ZER"));
  }
}

}  // namespace
}  // namespace qs
