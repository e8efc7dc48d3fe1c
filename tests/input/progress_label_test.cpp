// The label of an input file in the progress box.
#include <gtest/gtest.h>

#include "input/input_progress.h"

namespace qs {
namespace {

TEST(ProgressLabelTest, ShortNamePaddedToThirteenCharactersThenTheKind) {
  const struct {
    const char* name;
    const char* kind;
    const char* label;
  } cases[] = {
      {"mail.pkt", "Fido packet", "MAIL.PKT     Fido packet"},
      {"0000abcd.msg", "", "0000ABCD.MSG "},
      // Two-byte umlauts count as one character each when padding.
      {"gr\xC3\xBC\xC3\x9F" "e.txt", "Text", "GR\xC3\xBC\xC3\x9F" "E.TXT    Text"},
      // The 8.3 cut falls inside the ü: the cut character goes, nothing half of it stays.
      {"abcdefg\xC3\xBC.txt", "Text", "ABCDEFG.TXT  Text"},
      {"abcdef\xE6\x97\xA5x.txt", "Text", "ABCDEF.TXT   Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressFileLabel(c.name, c.kind), c.label) << c.name;
}

}  // namespace
}  // namespace qs
