// The "Create (Yes/No/All) ?" question and EnsureDirectory.
#include "config/directory_question.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <memory>

#include "config/config_reader.h"
#include "config/ini_test_support.h"

namespace qs {
namespace {

using test::TempDir;

// Keys that arrive at given times of a fake monotonic clock; Delay advances it.
struct TimedKeys {
  int64_t now = 1000000;
  std::deque<std::pair<int64_t, uint8_t>> keys;  // arrival time, character

  void Attach(Screen& screen) {
    screen.monotonic_ms = [this] { return now; };
    screen.sleeper = [this](int ms) { now += ms; };
    screen.keys.interactive = true;
    screen.keys.read = [this](RawKey& key, int timeout_ms) {
      if (keys.empty()) {
        now += timeout_ms;
        return false;
      }
      if (keys.front().first > now + timeout_ms) {
        now += timeout_ms;
        return false;
      }
      if (keys.front().first > now) now = keys.front().first;
      key = keys.front().second == 27 ? RawKey{27, 0x01} : RawKeyOfChar(keys.front().second);
      keys.pop_front();
      return true;
    };
  }
};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(DirectoryQuestionTest, AnswersAndTimeout) {
  const struct {
    std::deque<std::pair<int64_t, uint8_t>> keys;  // times relative to the question
    uint8_t answer;
    int64_t seconds;  // time the question took
    const char* countdown;  // what the countdown line printed
  } cases[] = {
      {{{2500, 'y'}}, 'Y', 2, "\r60\r59\r58\r57\r  \n"},
      {{{0, 'j'}}, 'J', 0, "\r60\r59\r  \n"},
      {{{1000, 'x'}, {1500, 'n'}}, 'N', 1, "\r60\r59\r58\r  \n"},
      {{{100, 'a'}}, 'A', 0, "\r60\r59\r  \n"},
      {{{100, 27}}, kAnswerEsc, 0, "\r60\r59\r  \n"},
      // A stray key is no answer; nothing else comes: No after 60 seconds.
      {{{100, 'q'}}, 'N', 60, nullptr},
      {{}, 'N', 60, nullptr},
  };
  for (const auto& c : cases) {
    test::ConfigParts s;
    std::string output;
    s.out.capture = &output;
    TimedKeys timed;
    timed.Attach(s.screen);
    const int64_t start = timed.now;
    // One key typed before the question is dropped.
    timed.keys.push_back({start, 'y'});
    for (auto [at, ch] : c.keys) timed.keys.push_back({start + 1 + at, ch});
    timed.now = start;
    // The key before the question is already waiting.
    EXPECT_EQ(AskCreateDirectory(s.out, s.screen, "/x/new/"), c.answer);
    EXPECT_EQ((timed.now - start) / 1000, c.seconds);
    const std::string head = "\n/x/new/ doesn't exist\nCreate (Yes/No/All) ?\n";
    ASSERT_EQ(output.substr(0, head.size()), head);
    if (c.countdown) {
      EXPECT_EQ(output.substr(head.size()), c.countdown);
    } else {
      EXPECT_NE(output.find("\r 1\r 0\r  \n"), std::string::npos) << output;
    }
  }
}

TEST(DirectoryQuestionTest, WithoutKeyboardTheAnswerIsNoAtOnce) {
  test::ConfigParts s;
  std::string output;
  s.out.capture = &output;
  s.screen.monotonic_ms = [] { return int64_t{5000}; };  // a loaded machine must not show 59
  EXPECT_EQ(AskCreateDirectory(s.out, s.screen, "/x/"), 'N');
  EXPECT_EQ(output, "\n/x/ doesn't exist\nCreate (Yes/No/All) ?\n\r60\r  \n");
}

TEST(DirectoryQuestionTest, AnInterruptEndsTheQuestion) {
  test::ConfigParts s;
  std::string output;
  s.out.capture = &output;
  TimedKeys timed;
  timed.Attach(s.screen);
  s.screen.abort = &s.error.Cell();
  s.screen.sleeper = [&](int ms) {
    timed.now += ms;
    if (timed.now > 1003000) s.error.Set(kErrAborted);
  };
  EXPECT_EQ(AskCreateDirectory(s.out, s.screen, "/x/"), kAnswerEsc);
}

// Ctrl+C while the question about a missing INI directory waits: the run
// ends as aborted, not as a configuration failure.
TEST(DirectoryQuestionTest, AnInterruptDuringTheIniReadingStaysAnAbort) {
  TempDir dir;
  TimedKeys timed;
  auto r = test::ReadIni(dir, test::kBaseGeneral, [&timed](test::ConfigParts& s) {
    timed.Attach(s.screen);
    s.screen.abort = &s.error.Cell();
    s.screen.sleeper = [&timed, &s](int ms) {
      timed.now += ms;
      if (timed.now > 1003000) s.error.Set(kErrAborted);
    };
  });
  EXPECT_NE(r->output.find("doesn't exist"), std::string::npos) << r->output;
  EXPECT_EQ(r->code(), kErrAborted) << r->output;
  EXPECT_FALSE(IsDirectory(dir / "db"));
}

TEST(EnsureDirectoryTest, AsksCreatesAndRemembersAll) {
  TempDir dir;
  test::ConfigParts s;
  std::string output;
  s.out.capture = &output;
  TimedKeys timed;
  timed.Attach(s.screen);
  ConfigContext config = s.Context();
  // Existing directory: no question.
  EXPECT_TRUE(EnsureDirectory(config, dir.path()));
  EXPECT_EQ(output, "");
  // An empty path is never a directory (and never asked for).
  EXPECT_FALSE(EnsureDirectory(config, ""));
  EXPECT_EQ(output, "");

  timed.keys = {{timed.now + 10, 'n'}};
  EXPECT_FALSE(EnsureDirectory(config, dir / "no/"));
  EXPECT_FALSE(IsDirectory(dir / "no"));

  timed.keys = {{timed.now + 10, 27}};
  EXPECT_FALSE(EnsureDirectory(config, dir / "esc/"));
  EXPECT_FALSE(IsDirectory(dir / "esc"));

  timed.keys = {{timed.now + 10, 'Y'}};
  EXPECT_TRUE(EnsureDirectory(config, dir / "yes/deep/"));
  EXPECT_TRUE(IsDirectory(dir / "yes/deep"));
  EXPECT_TRUE(s.settings.AskBeforeCreate);

  timed.keys = {{timed.now + 10, 'a'}};
  EXPECT_TRUE(EnsureDirectory(config, dir / "all/"));
  EXPECT_TRUE(IsDirectory(dir / "all"));
  EXPECT_FALSE(s.settings.AskBeforeCreate);

  // Yes, but the directory cannot be made (a file is in the way).
  test::WriteWholeFile(dir / "plain", "x");
  timed.keys = {{timed.now + 10, 'y'}};
  EXPECT_FALSE(EnsureDirectory(config, dir / "plain/sub/"));

  // After "All" nothing is asked any more.
  output.clear();
  EXPECT_TRUE(EnsureDirectory(config, dir / "quiet/"));
  EXPECT_TRUE(IsDirectory(dir / "quiet"));
  EXPECT_FALSE(EnsureDirectory(config, dir / "plain/other/"));
  EXPECT_EQ(output, "");
}

TEST(EnsureDirectoryTest, TheIniReaderAsksForAMissingDirectory) {
  TempDir dir;
  mkdir((dir / "db").c_str(), 0700);
  mkdir((dir / "bad").c_str(), 0700);
  TimedKeys timed;
  timed.keys = {{timed.now + 1500, 'y'}};
  auto r = test::ReadIni(dir, test::kBaseGeneral + "[END]\n", [&](test::ConfigParts& s) { timed.Attach(s.screen); });
  EXPECT_EQ(r->output, "\n" + dir.path() + "ex/ doesn't exist\nCreate (Yes/No/All) ?\n\r60\r59\r58\r  \n");
  EXPECT_EQ(r->code(), 0);
  EXPECT_TRUE(IsDirectory(dir / "ex"));

  // Declined: the reason names the path; the directory is not made.
  TempDir dir2;
  mkdir((dir2 / "db").c_str(), 0700);
  auto r2 = test::ReadIni(dir2, test::kBaseGeneral + "[END]\n");
  EXPECT_EQ(r2->output, "\n" + dir2.path() + "ex/ doesn't exist\nCreate (Yes/No/All) ?\n\r60\r  \n" +
                            test::ErrorAt(3, dir2.path() + "ex/ doesn't exist"));
  EXPECT_EQ(r2->code(), kErrStop);
  EXPECT_FALSE(IsDirectory(dir2 / "ex"));
}

}  // namespace
}  // namespace qs
