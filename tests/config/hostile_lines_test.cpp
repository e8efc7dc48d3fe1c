// Random lines in every section: the reader stays in a valid state, never
// reads outside a line and never creates a directory on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "config/area_tables.h"
#include "config/ini_test_support.h"
#include "config/netmail_tables.h"
#include "system/code_page.h"

namespace qs {
namespace {

using test::TempDir;

// Feeds pseudo-random lines to the section handlers and then to the whole INI reader, and checks
// what they leave behind rather than which lines they accept. The handler test runs all its lines
// against one session, so entries accepted earlier are still there when later lines arrive. The
// reader test starts from fresh state for each line but keeps one directory. The seeds are fixed,
// so a failure repeats with the same standard library.
std::string RandomLine(std::mt19937& rng) {
  static const std::string alphabet = ",,,+++---@@::://..**\"\"==;[] aAzZ09$xX\x84\x81\xFF\t";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string line;
  int n = length(rng);
  for (int i = 0; i < n; ++i) {
    // Positions 6, 13, 20, 27 and 34 take any byte from 1 to 255, the others a character of the
    // alphabet. Neither source holds a NUL, so a line never contains one.
    line.push_back(i % 7 == 6 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)]);
  }
  return line;
}

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

TEST(HostileLinesTest, HandlersAcceptOrRefuseEveryLine) {
  std::mt19937 rng(20240917);
  TempDir dir;
  test::ConfigParts session;
  std::string output;
  session.out.capture = &output;
  ConfigContext config = session.Context();
  const std::string keys[] = {"DOMAIN=", "AKA=", "SENDMSG=", "SENDPKT=", "MINSIZE=", "FILEPATH=", ""};
  for (int i = 0; i < 3000; ++i) {
    const std::string line = RandomLine(rng);
    const std::string upper = UpperCase(line);
    std::string reason;
    switch (i % 5) {
      case 0:
        HandleDecodeAreaLine(session.areas, upper, reason);
        break;
      case 1:
        HandleModifyAreaLine(session.areas, line, upper, reason);
        break;
      case 2:
        HandleExtractPathLine(config, dir.path(), line, upper, reason);
        break;
      case 3:
        HandleNetmailFilterLine(session.netmail, line, upper, reason);
        break;
      case 4: {
        // i / 5 steps through the keys in turn: i = 4 takes DOMAIN=, i = 9 takes AKA=, and i = 34
        // takes the empty key, which passes the random line bare.
        std::string full = keys[(i / 5) % std::size(keys)] + line;
        std::string outbound;
        HandleFilterSettingsLine(config, dir.path(), full, UpperCase(full), outbound, reason);
        break;
      }
    }
  }
  // Only what a line could name that already existed was used; nothing was made.
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
  for (const auto& e : session.areas.ExtractPathTable) EXPECT_EQ(e.Path.back(), '/');
}

TEST(HostileLinesTest, GeneralLinesGiveOkayOr254) {
  std::mt19937 rng(77);
  TempDir dir;
  for (const char* d : {"db", "ex", "bad"}) mkdir((dir / d).c_str(), 0700);
  for (int i = 0; i < 300; ++i) {
    std::string line = RandomLine(rng);
    if (i % 3 == 0) line = "LOGLEVEL=" + line;
    if (i % 3 == 1) line = "TEXTMARK=" + line;
    auto r = test::ReadIni(dir, test::kBaseGeneral + line + "\n[END]\n");
    EXPECT_TRUE(r->code() == 0 || r->code() == kErrStop);
    // ReadIni has already cut off the closing "INI file:" line, so a refusal must still leave a
    // message of its own and an accepted line must leave nothing.
    EXPECT_EQ(r->code() == 0, r->output.empty()) << r->output;
  }
}

}  // namespace
}  // namespace qs
