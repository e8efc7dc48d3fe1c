// File-type detection, description templates and the description lists,
// the list line of the database listing, and the content comparisons of the
// duplicate handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "database/database.h"
#include "output/database_listing.h"
#include "output/duplicates.h"
#include "output/file_creation.h"
#include "output/file_types.h"
#include "output/list_line.h"
#include "support/test_support.h"

namespace qs {
namespace {

// Exercises the steps that name, describe and compare an extracted file. ApplyFileType picks an
// extension from the leading bytes, the description functions build list lines from a template,
// and the duplicate functions look for a file with equal contents. Tests that need real files use
// a temporary directory of their own. This helper pads the data with zeros to at least 8 bytes,
// because ApplyFileType gets a pointer without a length and must find readable bytes behind a
// short input.
std::string WithType(const std::string& name, std::string data) {
  data.resize(std::max<size_t>(data.size(), 8), '\0');
  return ApplyFileType(name, reinterpret_cast<const uint8_t*>(data.data()));
}

// The detected extension replaces what follows the last dot, so a.b.c becomes a.b.RAR, and is
// appended when there is no dot. Data that matches no signature leaves the name as it was.
TEST(FileTypeTest, SignaturesGiveExtensions) {
  struct Case {
    const char* name;
    std::string data;
    const char* expected;
  } cases[] = {
      {"picture.jpg", "GIF89a", "picture.GIF"},
      {"PICTURE.gif", "GIF89a", "PICTURE.gif"},  // same name in other case: kept
      {"picture", "GIF87a", "picture.GIF"},
      {"x.dat", std::string("PK\x03", 3), "x.ZIP"},
      {"x.dat", "P", "x.dat"},  // the zero behind one byte does not make "PK"
      {"a.b.c", std::string("Rar!\x1a\x07", 6), "a.b.RAR"},
      {"a", std::string("Rar!\x1a\x08", 6), "a"},  // a broken RAR signature matches nothing
      {"a", std::string("\x60\xea", 2), "a.ARJ"},
      {"a", std::string("\x1a\x08", 2), "a.ARC"},
      {"a", std::string("\x1a\x09", 2), "a.ARC"},
      {"a", std::string("\x1a\x0b", 2), "a.PAK"},
      {"a", "ZOO 2.10", "a.ZOO"},
      {"a", "HLSQZ", "a.SQZ"},
      {"a", "RIFF", "a.WAV"},
      {"a", "Creative", "a.VOC"},
      {"a", "MThd", "a.MID"},
      {"a", std::string("\xff\xd8\xff\xe0\x00\x10", 6), "a.JPG"},
      {"a", "BM", "a.BMP"},
      {"a", "hello", "a"},
      {"", std::string(8, '\0'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithType(c.name, c.data), c.expected) << c.name;
  // Appending .GIF to 79 characters would give 83, so the result is cut to 80.
  EXPECT_EQ(WithType(std::string(79, 'n'), "GIF8").size(), 80u);
}

// Placeholders match in either case. The subject goes in before the area and inserted text is not
// scanned again for the same placeholder. The explicit length 15 in the last case keeps the zero
// byte in the string, which is then dropped with the other control characters.
TEST(DescriptionTest, TemplateExpansion) {
  struct Case {
    const char* style;
    std::string subject;
    std::string area;
    std::string expected;
  } cases[] = {
      {"$SUBJECT ($AREA)", "holiday pictures", "PICS.BIN", "holiday pictures (PICS.BIN)"},
      {"$subject [$area]", "s", "A", "s [A]"},
      {"$SUBJECT", "has $SUBJECT inside", "A", "has $SUBJECT inside"},
      {"$AREA", "x", "area $AREA", "area $AREA"},
      {"$SUBJECT", "about $AREA", "FIDO", "about FIDO"},  // the area step sees the inserted subject
      {"none", "s", "a", "none"},
      {"$SUBJECT", std::string("line\r\nbreak\x01\x1a\0x", 15), "A", "linebreakx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDescription(c.style, c.subject, c.area), c.expected) << c.style;
  // Two copies of 200 characters would make 400; the description stops at 255.
  EXPECT_EQ(ExpandDescription("$SUBJECT$SUBJECT", std::string(200, 's'), "").size(), 255u);
}

// FILES.BBS pads the name to 12 characters before the blank, so abc.zip is followed by six blanks.
// The DESCRIPT.ION line has a single blank and no padding.
TEST(DescriptionTest, ListLineLayout) {
  EXPECT_EQ(FilesBbsLine("abc.zip", "text"), "abc.zip      text");       // text in column 14
  EXPECT_EQ(FilesBbsLine("abcdefgh.zip", "t"), "abcdefgh.zip t");
  EXPECT_EQ(FilesBbsLine("abcdefghij.zip", "t"), "abcdefghij.zip t");   // 14 characters: one blank
  EXPECT_EQ(DescriptIonLine("my file.zip", "t"), "my file.zip t");
}

TEST(DescriptionTest, WritesSelectedListsWithCrLf) {
  test::TempDir dir;
  WriteDescriptions(dir.path(), "pic.gif", kFileDescBbs | kFileDesc4Dos, "$SUBJECT ($AREA)", "holiday\r\npics",
                    "PICS.BIN");
  // The second call appends to FILES.BBS. Byte 0x82 is written as two UTF-8 bytes, but the padding
  // counts it as one: 8 characters and 5 blanks.
  WriteDescriptions(dir.path(), "caf\x82.zip", kFileDescBbs, "$SUBJECT", "menu", "A");
  EXPECT_EQ(test::ReadWholeFile(dir / "FILES.BBS"),
            "pic.gif      holidaypics (PICS.BIN)\r\ncaf\xC3\xA9.zip     menu\r\n");
  EXPECT_EQ(test::ReadWholeFile(dir / "DESCRIPT.ION"), "pic.gif holidaypics (PICS.BIN)\r\n");

  test::TempDir other;
  WriteDescriptions(other.path(), "a", 0, "$SUBJECT", "s", "a");
  EXPECT_FALSE(PathExists(other / "FILES.BBS"));
  EXPECT_FALSE(PathExists(other / "DESCRIPT.ION"));
  // A missing directory is skipped silently.
  WriteDescriptions(other / "missing/", "a", kFileDescBbs, "$SUBJECT", "s", "a");
}

TEST(ListLineTest, Columns) {
  PartRecord r;
  r.file_name = "prog.zip";
  r.date = {7, 3, 1998};
  r.part_number = 12;
  r.split_number = kNoNumber;
  r.coding_type = 1;
  r.marks = MarkBegin | MarkEnd;
  r.subject = "prog.zip [12/20]";
  r.area = "FIDO.BIN";
  // The date, set as 7, 3, 1998, is printed with its first two numbers swapped. A number equal to
  // kNoNumber shows as a dash, and C means that both marks are set.
  EXPECT_EQ(FormatListLine(r), "PROG.ZIP     03-07-98 012  -  U C prog.zip [12/20]/FIDO.BIN");
  EXPECT_EQ(std::string(kListColumnHeader).find("Date"), 13u);

  struct Case {
    uint8_t coding;
    uint8_t marks;
    char letter;
    char mark;
  } cases[] = {{2, MarkBegin, 'X', 'B'}, {4, MarkEnd, 'B', 'E'}, {8, 0, 'H', '-'}, {3, 0, '?', '-'}, {0, 0, '?', '-'}};
  // Index 30 holds the coding letter and index 32 the mark. The coding value must be exactly 1, 2,
  // 4 or 8; the sum 3 gives a question mark.
  for (const Case& c : cases) {
    r.coding_type = c.coding;
    r.marks = c.marks;
    std::string line = FormatListLine(r);
    EXPECT_EQ(line[30], c.letter);
    EXPECT_EQ(line[32], c.mark);
  }
  r.part_number = 1234;  // more than three digits shift the line
  EXPECT_EQ(FormatListLine(r).substr(22, 5), "1234 ");
  // The 35 characters in front, 200 of subject, a slash and 80 of area would make 316; the line is
  // cut to 255.
  r.subject = std::string(200, 's');
  r.area = std::string(80, 'a');
  EXPECT_EQ(FormatListLine(r).size(), 255u);
  r.subject = "bad\r\nsubject\x07";
  r.area = "A";
  EXPECT_EQ(FormatListLine(r).find('\r'), std::string::npos);
}

// The longer -LIST must win over -L, otherwise -LIST alone would give the file name IST.
TEST(ListLineTest, SwitchGivesFileName) {
  EXPECT_EQ(ListFileNameFromSwitch("-LIST/tmp/list.txt"), "/tmp/list.txt");
  EXPECT_EQ(ListFileNameFromSwitch("-L/tmp/list.txt"), "/tmp/list.txt");
  EXPECT_EQ(ListFileNameFromSwitch("-list/tmp/list.txt"), "/tmp/list.txt");
  EXPECT_EQ(ListFileNameFromSwitch("-L"), "");
  EXPECT_EQ(ListFileNameFromSwitch("-LIST"), "");
  EXPECT_EQ(ListFileNameFromSwitch("-lout.txt"), "out.txt");
}

// Files are identical when both can be read and agree in length and bytes. Two empty files
// qualify, while a missing file does not even match itself.
TEST(DuplicateCompareTest, FilesIdentical) {
  test::TempDir dir;
  std::string big(70000, 'x');
  std::string big2 = big;
  big2[69999] = 'y';
  test::WriteWholeFile(dir / "a", big);
  test::WriteWholeFile(dir / "b", big);
  test::WriteWholeFile(dir / "c", big2);
  test::WriteWholeFile(dir / "d", big.substr(1));
  test::WriteWholeFile(dir / "e", "");
  test::WriteWholeFile(dir / "f", "");
  EXPECT_TRUE(FilesIdentical(dir / "a", dir / "b"));
  EXPECT_FALSE(FilesIdentical(dir / "a", dir / "c"));  // differs in the last chunk
  EXPECT_FALSE(FilesIdentical(dir / "a", dir / "d"));
  EXPECT_TRUE(FilesIdentical(dir / "e", dir / "f"));
  EXPECT_FALSE(FilesIdentical(dir / "a", dir / "missing"));
  EXPECT_FALSE(FilesIdentical(dir / "missing", dir / "missing"));
}

// The search steps from candidate through its numbered variants and stops before the name in the
// second argument. With a1.zip as the limit it reaches a0.zip and leaves that name in candidate;
// with a0.zip as the limit that file is not compared.
TEST(DuplicateCompareTest, FindIdenticalByNameWalksTheVariants) {
  test::TempDir dir;
  test::WriteWholeFile(dir / "new.tmp", "same");
  test::WriteWholeFile(dir / "a.zip", "other");
  test::WriteWholeFile(dir / "a0.zip", "same");
  std::string candidate = "a.zip";
  EXPECT_TRUE(FindIdenticalByName(dir.path(), "a1.zip", candidate, true, dir / "new.tmp"));
  EXPECT_EQ(candidate, "a0.zip");
  // The first search changed candidate, so it is set back to the starting name.
  candidate = "a.zip";
  EXPECT_FALSE(FindIdenticalByName(dir.path(), "a0.zip", candidate, true, dir / "new.tmp"));
}

TEST(DuplicateCompareTest, FindIdenticalInDirectory) {
  test::TempDir dir;
  test::WriteWholeFile(dir / ".new.tmp", "contents");
  test::WriteWholeFile(dir / "other.bin", "contents");
  test::WriteWholeFile(dir / "same-size.bin", "CONTENTS");
  std::string found;
  EXPECT_TRUE(FindIdenticalInDirectory(dir.path(), 8, "x.bin", ".new.tmp", dir / ".new.tmp", found));
  EXPECT_EQ(found, "other.bin");
  // The new name itself (any case) and the temporary file are never a match.
  EXPECT_FALSE(FindIdenticalInDirectory(dir.path(), 8, "OTHER.BIN", ".new.tmp", dir / ".new.tmp", found));
  // Size 9 finds nothing although other.bin has equal contents, because the size passed in must
  // fit as well.
  EXPECT_FALSE(FindIdenticalInDirectory(dir.path(), 9, "x.bin", ".new.tmp", dir / ".new.tmp", found));
}

}  // namespace
}  // namespace qs
