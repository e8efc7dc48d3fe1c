// Subject parsing: file-name guess, split prefix, part numbers and part mark.
#include "decode/subject_parsing.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

constexpr uint16_t N = kNoNumber;

struct SubjectCase {
  const char* subject;
  const char* split_text;
  uint8_t critical;
  const char* file_name;
  uint16_t split_number, split_total, part_number, part_total;
  const char* part_mark;
};

// The whole chain as a message start runs it: name, split prefix, part numbers.
const SubjectCase kSubjectCases[] = {
    {"pic.zip [2/5]", "x:[ ]", 255, "pic.zip", 1, N, 2, 5, "pic.zip [x/x]"},
    {"pic.zip (2 of 5)", "x:[ ]", 255, "pic.zip", 1, N, 2, 5, "pic.zip [x/x]"},
    {"pic.zip (2 OF 5)", "x:[ ]", 255, "pic.zip", 1, N, 2, 5, "pic.zip [x/x]"},
    {"Teil 2 von 5", "x:[ ]", 255, "Teil 2 von 5", 1, N, 2, 5, "Teil[x/x]"},
    {"pic.zip 2/5", "x:[ ]", 255, "pic.zip", 1, N, 2, 5, "pic.zip[x/x]"},
    {"pic.zip part 07", "x:[ ]", 255, "pic.zip", 1, N, 7, N, "pic.zip part x"},
    {"file-01.zip", "x:[ ]", 255, "file-01.zip", 1, N, N, N, "file-01.zip"},
    {"A long subject [2/5]", "x:[ ]", 10, "A long subject [2/5]", 1, N, N, N, "A long subject [2/5]"},
    {"", "x:[ ]", 255, "(no subject)", 1, N, N, N, ""},
    {"Version 2.0 released", "x:[ ]", 255, "2.0", 1, N, N, N, "Version 2.0 released"},
    {"no dot here", "x:[ ]", 255, "no dot here", 1, N, N, N, "no dot here"},
    {"3: pic.zip [1/2]", "x:[ ]", 255, "pic.zip", 3, N, 1, 2, "pic.zip [x/x]"},
    {"3:pic.zip", "x:[ ]", 255, "pic.zip", 3, N, N, N, "pic.zip"},
    {"pic.zip", "x:[ ]", 255, "pic.zip", 1, N, N, N, "pic.zip"},
    // Numbers too large for the 16-bit field are unknown.
    {"big.rar [70000/70001]", "x:[ ]", 255, "big.rar", 1, N, N, N, "big.rar [x/x]"},
    {"big.rar part 99999", "x:[ ]", 255, "big.rar", 1, N, N, N, "big.rar part x"},
    // The last dot with name characters on both sides wins; at most 3 after it.
    {"Re: archive.tar.gz here", "x:[ ]", 255, "tar.gz", 1, N, N, N, "Re: archive.tar.gz here"},
    {"see photo.jpeg. ok", "x:[ ]", 255, "photo.jpe", 1, N, N, N, "see photo.jpeg. ok"},
    // A separator other than / OF VON is no numbering; a single number is.
    {"pic.zip (2 und 5)", "x:[ ]", 255, "pic.zip", 1, N, 5, N, "pic.zip (2 und x)"},
    {"pic.zip [2/5] and [3/5]", "x:[ ]", 255, "pic.zip", 1, N, 3, 5, "pic.zip [2/5] and [x/x]"},
    {"x [2/5", "x:[ ]", 255, "x [2/5", 1, N, 2, 5, "x [x/x]"},
    // Split patterns with a total and with literal brackets.
    {"2/7 pic.zip", "x/y ", 255, "pic.zip", 2, 7, N, N, "pic.zip"},
    {"[4] pic.zip", "^[x^] ", 255, "pic.zip", 4, N, N, N, "pic.zip"},
    {"[4]pic.zip", "^[x^][ ]", 255, "pic.zip", 4, N, N, N, "pic.zip"},
    {"4- pic.zip", "x:[ ]", 255, "pic.zip", 1, N, 4, N, "x- pic.zip"},
    {"12:", "x:[ ]", 255, "12:", 12, N, N, N, ""},
};

TEST(SubjectParsing, ChainOfNameSplitAndPart) {
  for (const SubjectCase& c : kSubjectCases) {
    SCOPED_TRACE(c.subject);
    std::string subject = c.subject;
    SubjectNumbers n;
    NameFromSubject(subject, n);
    std::string mark = c.subject;  // the readers set the part mark from the original subject
    SplitFromSubject(mark, c.split_text, n);
    PartFromSubject(mark, c.critical, n);
    EXPECT_EQ(n.file_name, c.file_name);
    EXPECT_TRUE(n.name_found);
    EXPECT_EQ(n.split_number, c.split_number);
    EXPECT_EQ(n.split_total, c.split_total);
    EXPECT_EQ(n.part_number, c.part_number);
    EXPECT_EQ(n.part_total, c.part_total);
    EXPECT_EQ(mark, c.part_mark);
  }
}

TEST(SubjectParsing, EmptySubjectBecomesNoSubject) {
  std::string subject;
  SubjectNumbers n;
  NameFromSubject(subject, n);
  EXPECT_EQ(subject, "(no subject)");
  EXPECT_EQ(n.file_name, "(no subject)");
}

TEST(SubjectParsing, NameIsCutTo32BeforeTheDotAnd80Overall) {
  std::string subject(40, 'a');
  subject += ".zip";
  SubjectNumbers n;
  NameFromSubject(subject, n);
  EXPECT_EQ(n.file_name, std::string(32, 'a') + ".zip");

  std::string long_subject(100, 'b');
  NameFromSubject(long_subject, n);
  EXPECT_EQ(n.file_name, std::string(80, 'b'));
}

TEST(SubjectParsing, DigitRunKeepsLastNineDigits) {
  EXPECT_EQ(DigitRunNumber("07"), 7);
  EXPECT_EQ(DigitRunNumber("65533"), 65533);
  EXPECT_EQ(DigitRunNumber("65534"), kNoNumber);
  EXPECT_EQ(DigitRunNumber("1000000000042"), 42);
}

TEST(SubjectParsing, HostileSubjectsStayInBounds) {
  // Patterns and subjects made of the special characters only.
  const char* patterns[] = {"", "[", "]", "^", "^[", "[[[x", "x]]]y", "[x[y[", "^]^]^"};
  const char* subjects[] = {"", "1", "[", "]]]]", "1/", "/1", " of 1", "1 of", "9[9]9(9)9",
                            "(((((1/2", "..", ".a.", "a.", ".a"};
  for (const char* p : patterns) {
    for (const char* s : subjects) {
      std::string subject = s;
      SubjectNumbers n;
      NameFromSubject(subject, n);
      std::string mark = s;
      SplitFromSubject(mark, p, n);
      PartFromSubject(mark, 255, n);
      EXPECT_LE(mark.size(), subject.size() + 5);
    }
  }
}

}  // namespace
}  // namespace qs
