// The real program killed (SIGKILL) at random moments of a run that joins
// postings whose earlier parts came in mail that was already shortened, so
// that the run ends with a compression. Whatever moment the kill hits, -V and
// a new run over the same mail write every posting byte for byte. The seed is
// printed; QORVSIFT_KILL_SEED=<seed> replays a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decode/coding_helpers.h"
#include "support/test_support.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::RunCommand;
using test::WriteWholeFile;

constexpr int kPostings = 6;
constexpr int kParts = 3;

std::string Original(int posting) {
  std::string bytes(static_cast<size_t>(9000 + 7000 * posting), '\0');
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(posting + 1);
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string Name(int posting) { return "post" + std::to_string(posting) + ".bin"; }

// Part k (1..3) of a posting as a text file: a UUENCODE block cut in three.
std::string PartMail(int posting, int k) {
  const std::vector<std::string> lines = test::UuLines(Original(posting));
  const size_t per = (lines.size() + kParts - 1) / kParts;
  std::string mail = "Subject: " + Name(posting) + " [" + std::to_string(k) + "/" +
                     std::to_string(kParts) + "]\n\nHere it comes.\n";
  if (k == 1) mail += "begin 644 " + Name(posting) + "\n";
  for (size_t i = per * static_cast<size_t>(k - 1); i < std::min(lines.size(), per * k); ++i)
    mail += lines[i] + "\n";
  if (k == kParts) mail += "`\nend\n";
  return mail + "Bye.\n";
}

std::string MailName(int posting, int k) {
  return "mail/p" + std::to_string(posting) + "_" + std::to_string(k) + ".txt";
}

// Starts the program in dir with args; returns its process id.
pid_t Start(const std::string& dir, const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(dir.c_str()) != 0) _exit(120);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  std::string program = dir + "qorvsift";
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(121);
}

std::vector<std::string> LastParts() {
  std::vector<std::string> args;
  for (int p = 0; p < kPostings; ++p) args.push_back(MailName(p, kParts));
  return args;
}

class KillRunTest : public ::testing::Test {
 protected:
  // The state after a first run over parts 1 and 2 (mail shortened).
  void MakePristine() {
    for (const char* d : {"db", "out", "bad", "log", "mail"}) fs::create_directory(pristine / d);
    fs::copy_file(QORVSIFT_BINARY, pristine / "qorvsift");
    WriteWholeFile(pristine / "QORVSIFT.INI",
                   "[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=out\nEXTRACTBADPATH=bad\n"
                   "LOGPATH=log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=COMPARE\n[END]\n"
                   "[MODIFYAREA]\n*,SHORTEN,TEXT\n[END]\n");
    std::string first;
    for (int p = 0; p < kPostings; ++p) {
      for (int k = 1; k <= kParts; ++k) WriteWholeFile(pristine / MailName(p, k), PartMail(p, k));
      first += " " + MailName(p, 2) + " " + MailName(p, 1);
    }
    const auto r = RunCommand("cd '" + pristine.path() + "' && ./qorvsift" + first + " </dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_NE(ReadWholeFile(pristine / MailName(0, 1)).find("has removed coded UUENCODE data"),
              std::string::npos)
        << "the first run did not shorten the mail";
  }

  test::TempDir pristine;
};

TEST_F(KillRunTest, KillAnywhereInARunLosesNoPosting) {
  MakePristine();
  if (HasFatalFailure()) return;
  const char* replay = std::getenv("QORVSIFT_KILL_SEED");
  const uint32_t seed = replay ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                               : static_cast<uint32_t>(std::random_device{}());
  std::printf("kill seed %u (QORVSIFT_KILL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 rng(seed);

  // How long the run takes without a kill, and that it writes every file.
  int64_t full_us = 0;
  {
    test::TempDir run;
    fs::copy(pristine.path(), run.path(), fs::copy_options::recursive);
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(Start(run.path(), LastParts()), &status, 0);
    full_us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int p = 0; p < kPostings; ++p) ASSERT_TRUE(ReadWholeFile(run / ("out/" + Name(p))) == Original(p));
  }

  // Trials until 24 are done or 60 seconds have passed; most kills aim at
  // the closing part of the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int trials = 0;
  for (; trials < 24 && std::chrono::steady_clock::now() < deadline; ++trials) {
    test::TempDir run;
    fs::copy(pristine.path(), run.path(), fs::copy_options::recursive);
    const int64_t from = trials % 3 == 0 ? 0 : full_us / 2;
    const int64_t us = std::uniform_int_distribution<int64_t>(from, full_us)(rng);
    const pid_t child = Start(run.path(), LastParts());
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trials) +
                 ", kill after " + std::to_string(us) + " us");

    const auto verify = RunCommand("cd '" + run.path() + "' && ./qorvsift -V </dev/null");
    EXPECT_EQ(verify.exit_code, 0) << verify.output;
    // The same mail again (what the killed run did not shorten is read
    // once more), then -X for chains whose mail is gone.
    std::string again;
    for (const std::string& m : LastParts()) again += " " + m;
    const auto rerun = RunCommand("cd '" + run.path() + "' && ./qorvsift" + again + " </dev/null");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.output;
    const auto join = RunCommand("cd '" + run.path() + "' && ./qorvsift -X </dev/null");
    EXPECT_EQ(join.exit_code, 0) << join.output;
    for (int p = 0; p < kPostings; ++p) {
      EXPECT_TRUE(ReadWholeFile(run / ("out/" + Name(p))) == Original(p))
          << Name(p) << " lost\n" << ReadWholeFile(run / "log/QORVSIFT.LOG");
    }
    if (HasFailure()) break;
  }
  std::printf("%d kills over a run of %lld us\n", trials, static_cast<long long>(full_us));
  EXPECT_GE(trials, 4);
}

}  // namespace
}  // namespace qs
