// BinHex text of macutils binhex for files of every length from 1 to 200
// bytes: whether the data end inside a line, exactly at its 63rd character
// (the closing colon then ends a full line of 64) or in the first line, every
// file comes out of one run byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/mail_fixture.h"

namespace qs::test {
namespace {

class BinHexLengthsTest : public DecodingRun {};

TEST_F(BinHexLengthsTest, EveryLengthFromOneTo200Bytes) {
  if (!ToolAvailable("binhex")) GTEST_SKIP() << "binhex (macutils) not installed";
  const std::string work = dir.path() + "hqx/";
  std::filesystem::create_directory(work);
  std::string mail;
  int closing_lines_of_64 = 0;
  for (int n = 1; n <= 200; ++n) {
    const std::string name = "f" + std::to_string(n) + ".dat";
    WriteWholeFile(work + name, TestBytes(static_cast<size_t>(n), static_cast<uint32_t>(n) + 100));
    CommandResult r = RunCommand("cd " + work + " && binhex -d " + name + " > " + name + ".hqx");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string hqx = ReadWholeFile(work + name + ".hqx");
    const size_t last = hqx.rfind(':');
    ASSERT_NE(last, std::string::npos) << name;
    if (last - hqx.rfind('\n', last - 1) == 64) ++closing_lines_of_64;
    mail += "Subject: " + name + "\n\n" + hqx + "\n";
  }
  // The lengths cover a closing line of 64 characters.
  EXPECT_GE(closing_lines_of_64, 1);
  WriteWholeFile(Mail("binhex.txt"), mail);
  CommandResult r = Run("mail/binhex.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  int missing = 0;
  for (int n = 1; n <= 200; ++n) {
    const std::string name = "f" + std::to_string(n) + ".dat";
    if (ReadWholeFile(Out(name)) != TestBytes(static_cast<size_t>(n), static_cast<uint32_t>(n) + 100)) {
      ADD_FAILURE() << name << " did not come out whole";
      ++missing;
    }
  }
  EXPECT_EQ(missing, 0) << Log();
}

}  // namespace
}  // namespace qs::test
