#include "console/console_output.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(ConsoleOutputTest, CodePage437BecomesUtf8AndHeldLinesComeLater) {
  std::string seen;
  ConsoleOutput out;
  out.capture = &seen;
  out.PrintLine("\xC9\xCD\xBB \x84");  // ╔═╗ ä
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\n");
  EXPECT_TRUE(out.at_line_start);
  out.hold = true;  // a window covers the terminal
  out.Print("held ");
  out.PrintLine("line");
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\n");
  out.ReleaseHeld();
  EXPECT_EQ(seen, "\u2554\u2550\u2557 \u00E4\nheld line\n");
  EXPECT_FALSE(out.hold);
  out.Print("x");
  EXPECT_FALSE(out.at_line_start);
  EXPECT_EQ(seen.back(), 'x');
}

}  // namespace
}  // namespace qs
