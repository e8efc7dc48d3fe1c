/*
 * Drives RunProgram with a substitute stage table and checks which stages run, in what order, what
 * is printed and which exit code results. Run passes the arguments on; each selected row calls
 * RecordStage, which notes its bit in the shared Recorder and then lets the test's action set
 * errors or change the command set. RecordClosing leaves a marker in the output, so the tests can
 * tell what was printed before and after the closing.
 */
#include "run/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/break_handler.h"
#include "run/command_line.h"
#include "run/session.h"

namespace qs {
namespace {

// A stage table that records which bits ran; each test puts behaviour into
// the rows it needs through `actions`.
struct Recorder {
  std::vector<int> ran;
  bool closed = false;
  std::function<void(Session&, int bit)> action;
};
// Stage functions receive only the Session, so they find the current test's Recorder through this
// pointer. SetUp must set it before any run.
Recorder* g_recorder = nullptr;

// One instance per bit, because a stage is not told which row called it. The bit is noted before
// the action runs, so a stage that fails still counts as run.
template <int Bit>
void RecordStage(Session& s) {
  g_recorder->ran.push_back(Bit);
  if (g_recorder->action) g_recorder->action(s, Bit);
}

void RecordClosing(Session& s) {
  g_recorder->closed = true;
  s.out.PrintLine("[closed]");
}

// Expands to one row per bit, row n holding 1 << n. Every row gets a function, including 13 and
// 15, which have none in kStageTable; that is why 13 shows up in the recorded lists.
template <size_t... Bits>
StageTable RecordingTableOf(std::index_sequence<Bits...>) {
  return StageTable{{StageRow{static_cast<uint16_t>(1u << Bits), "recorded", &RecordStage<Bits>}...}};
}
const StageTable kRecording = RecordingTableOf(std::make_index_sequence<16>());

class ProgramTest : public testing::Test {
 protected:
  // Tests with several runs call this again between them: it drops the old session, output, record
  // and action, so nothing carries over.
  void SetUp() override {
    recorder = Recorder{};
    printed.clear();
    g_recorder = &recorder;
    session = std::make_unique<Session>();
    session->out.capture = &printed;
  }
  void TearDown() override { g_recorder = nullptr; }

  // Puts the program name in front, as RunProgram expects it at index 0. No run with the default
  // memory value reports a shortfall.
  int Run(std::vector<std::string> args, int64_t memory = -1) {
    args.insert(args.begin(), "qorvsift");
    return RunProgram(*session, args, kRecording, RecordClosing, memory);
  }

  Recorder recorder;
  std::unique_ptr<Session> session;
  std::string printed;
};

std::string AfterBanner(const std::string& printed) {
  // The banner is four lines.
  size_t pos = 0;
  // Each round moves just past the next newline. The text must hold all four, since a failed
  // search would wrap pos back to 0.
  for (int i = 0; i < 4; ++i) pos = printed.find('\n', pos) + 1;
  return printed.substr(pos);
}

// Bits follow from the parsed set: -C gives 0x2C35, which is bits 0, 2, 4, 5, 10, 11 and 13.
TEST_F(ProgramTest, StagesRunInBitOrderForTheParsedSet) {
  const struct {
    std::vector<std::string> args;
    std::vector<int> bits;
  } cases[] = {
      {{"-T"}, {0, 7}},
      {{"-L"}, {0, 4, 5, 8}},
      {{"-M"}, {0, 4, 5, 12}},
      {{"-V"}, {0, 4, 5, 6}},
      {{"-R=*.pkt"}, {0, 1}},
      {{"-C"}, {0, 2, 4, 5, 10, 11, 13}},
      {{"in.pkt"}, {0, 3, 4, 5, 10, 11, 13}},  // the file expansion adds bit 9
      {{"-X"}, {0, 4, 5, 10, 11, 13}},
      {{"-X", "in.pkt"}, {0, 3, 4, 5, 10, 13}},
      {{"-Q"}, {14}},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.args), 0) << c.args[0];
    EXPECT_EQ(recorder.ran, c.bits) << c.args[0];
    EXPECT_TRUE(recorder.closed);
  }
}

// The loop tests the command set anew for each row. At bit 2, the added bit 9 is still ahead and
// runs, while bit 1 has already been passed.
TEST_F(ProgramTest, ABitAddedForALaterStageRunsInTheSameLoopButNotForAnEarlierOne) {
  recorder.action = [](Session& s, int bit) {
    if (bit == 2) s.run.command_set |= CmdDecodeInput | CmdReadDir;  // 9 later, 1 earlier
  };
  EXPECT_EQ(Run({"-C"}), 0);
  EXPECT_EQ(recorder.ran, (std::vector<int>{0, 2, 4, 5, 9, 10, 11, 13}));
}

// Bits 10, 11 and 13 were selected but are skipped once the error is set. The closing still runs,
// and the code doubles as the exit code.
TEST_F(ProgramTest, AnErrorStopsTheLoopAndIsPrintedAfterTheClosing) {
  recorder.action = [](Session& s, int bit) {
    if (bit == 5) s.error.Set(kErrIndexRead);
  };
  EXPECT_EQ(Run({"in.pkt"}), 100);
  EXPECT_EQ(recorder.ran, (std::vector<int>{0, 3, 4, 5}));
  EXPECT_EQ(AfterBanner(printed), "[closed]\n\na critical error occurred: index file read error\n");
}

TEST_F(ProgramTest, ConfigurationErrorEndsWith254AndPrintsNothingMore) {
  recorder.action = [](Session& s, int bit) {
    if (bit == 0) {
      // The stage prints its own message; kErrStop then adds no text after the closing.
      s.out.PrintLine("error in line 3 of INI file !");
      s.error.Set(kErrStop);
    }
  };
  EXPECT_EQ(Run({"-T"}), 254);
  EXPECT_EQ(recorder.ran, (std::vector<int>{0}));
  EXPECT_EQ(AfterBanner(printed), "error in line 3 of INI file !\n[closed]\n");
}

TEST_F(ProgramTest, AStageThatStopsAfterItsMessageEndsWith254) {
  recorder.action = [](Session& s, int bit) {
    if (bit == 2) {
      s.out.PrintLine("no directory prescaned");
      // Ends the loop through the command set instead of the error code, with the same exit code
      // 254. The row of the stop bit itself is not called.
      s.run.command_set |= CmdStop;
    }
  };
  EXPECT_EQ(Run({"-C"}), 254);
  EXPECT_EQ(recorder.ran, (std::vector<int>{0, 2}));
  EXPECT_EQ(AfterBanner(printed), "no directory prescaned\n[closed]\n");
}

TEST_F(ProgramTest, MissingExtractDirectoryRunsOnlyTheClosing) {
  EXPECT_EQ(Run({"-X", "-E=/no/such/dir"}), 254);
  EXPECT_TRUE(recorder.ran.empty());
  EXPECT_TRUE(recorder.closed);
  EXPECT_EQ(AfterBanner(printed), "\n/no/such/dir/ doesn't exist\n[closed]\n");
}

// A code without a text of its own still becomes the exit code.
TEST_F(ProgramTest, UnknownErrorCodeText) {
  recorder.action = [](Session& s, int) { s.error.Set(110); };
  EXPECT_EQ(Run({"-T"}), 110);
  EXPECT_EQ(AfterBanner(printed), "[closed]\n\ninvalid error code\n");
}

// Differs from -Q, which goes through stage 14 and the closing; here neither is reached.
TEST_F(ProgramTest, NoArgumentsPrintTheUsageWithoutRunningAnything) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(recorder.ran.empty());
  EXPECT_FALSE(recorder.closed);
  EXPECT_EQ(AfterBanner(printed).substr(0, 11), "\nFunction: ");
}

// 249082 bytes are required: 249081 leaves 1 missing and 100000 leaves 149082. This check ends the
// run before the stages and without the closing.
TEST_F(ProgramTest, MemoryShortfallEndsWithExitCode1) {
  EXPECT_EQ(Run({"-T"}, 249081), 1);
  EXPECT_EQ(AfterBanner(printed), "1 bytes conventional memory missing!\n");
  EXPECT_FALSE(recorder.closed);
  SetUp();
  EXPECT_EQ(Run({"-T"}, 100000), 1);
  EXPECT_EQ(AfterBanner(printed), "149082 bytes conventional memory missing!\n");
  SetUp();
  EXPECT_EQ(Run({"-T"}, 249082), 0);  // exactly enough
  EXPECT_EQ(recorder.ran, (std::vector<int>{0, 7}));
}

// Ctrl+C while a stage waits: the stage's loop sees 255 and ends, the
// closing sequence runs, "aborted by user" is printed and the code is 255.
TEST_F(ProgramTest, InterruptEndsAWaitingRunInOrder) {
  // The handler is tied to this session's error cell, so it is removed again while the session
  // still exists.
  InstallBreakHandler(session->error.Cell());
  recorder.action = [](Session& s, int bit) {
    if (bit != 5) return;
    std::thread interrupter([] {
      usleep(100 * 1000);
      kill(getpid(), SIGINT);
    });
    // Gives up after about 10 seconds (1000 waits of 10 ms), so a lost signal fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && s.error.Ok(); ++i) Delay(s.screen, 10);
    // A thread that is still joinable when destroyed terminates the process.
    interrupter.join();
  };
  int code = Run({"in.pkt"});
  RemoveBreakHandler();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(recorder.ran, (std::vector<int>{0, 3, 4, 5}));
  EXPECT_EQ(AfterBanner(printed), "[closed]\n\naborted by user\n");
}

// Rows are found by index, so row n must carry bit n.
TEST(StageTableTest, RowsAreInBitOrder) {
  for (size_t bit = 0; bit < 16; ++bit) EXPECT_EQ(kStageTable[bit].bit, 1u << bit) << bit;
  EXPECT_EQ(kStageTable[13].run, nullptr);  // summary mark
  EXPECT_EQ(kStageTable[15].run, nullptr);  // stop
  EXPECT_NE(kStageTable[7].run, nullptr);
  EXPECT_NE(kStageTable[14].run, nullptr);
}

}  // namespace
}  // namespace qs
