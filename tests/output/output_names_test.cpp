// Names of created files: hostile names from mail, fixed program names, and
// the numbered variants of the duplicate handling.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "output/output_names.h"

namespace qs {
namespace {

// Checks how a name from mail becomes a file name and how numbered variants of it are formed.
// MakeOutputName keeps the last path component, drops control characters and puts an underscore
// before a leading dot or a reserved name; FileSystemName then converts the remaining bytes to
// UTF-8. NumberSuffix counts up the end of a text within a maximum length, and MakeVariant shows
// the same counting on the stem or the extension.
TEST(OutputNameTest, HostileNamesStayInsideTheTargetDirectory) {
  struct Case {
    std::string mail;
    std::string expected;
  } cases[] = {
      {"../x", "x"},
      {"/etc/passwd", "passwd"},
      {"a/../../b", "b"},
      {"..\\..\\autoexec.bat", "autoexec.bat"},
      {"dir\\sub/name.zip", "name.zip"},
      {"..", "UNKNOWN"},
      {".", "UNKNOWN"},
      {"", "UNKNOWN"},
      {"x/", "UNKNOWN"},
      {"x/..", "UNKNOWN"},
      {".bashrc", "_bashrc"},
      {"...", "_.."},
      {std::string("a\0b", 3), "ab"},
      {"na\r\nme\x1a\x7f.txt", "name.txt"},
      {"\x01\x02", "UNKNOWN"},
      {"\x01.profile", "_profile"},
      {"caf\x82.zip", "caf\x82.zip"},  // code page 437 bytes stay until the file system call
      {"QORVSIFT.IDX", "_QORVSIFT.IDX"},
      {"qorvsift.dat", "_qorvsift.dat"},
      {"QorvSift.Ini", "_QorvSift.Ini"},
      {"QORVSIFT", "_QORVSIFT"},
      {"qorvbink.dat", "_qorvbink.dat"},
      {"files.bbs", "_files.bbs"},
      {"Descript.Ion", "_Descript.Ion"},
      {"QORVREN.CMD", "_QORVREN.CMD"},
      {"qorvcall.bat", "_qorvcall.bat"},
      {"path/QORVSIFT.LOG", "_QORVSIFT.LOG"},
      {"QORVSIFTX.ZIP", "QORVSIFTX.ZIP"},
      {"files.bbs.zip", "files.bbs.zip"},
  };
  // Control characters have to go before the leading dot is tested, or \x01.profile would end up
  // as .profile. Reserved names match in any case but only in full, so files.bbs.zip keeps its
  // name.
  for (const Case& c : cases) {
    std::string name = MakeOutputName(c.mail);
    EXPECT_EQ(name, c.expected) << "mail name \"" << c.mail << "\"";
    // A second pass must change nothing: _bashrc gets no further underscore.
    EXPECT_EQ(MakeOutputName(name), name) << "not idempotent for \"" << c.mail << "\"";
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, "..");
  }
}

TEST(OutputNameTest, LongNamesAreCutTo80Bytes) {
  EXPECT_EQ(MakeOutputName(std::string(200, 'a')).size(), 80u);
}

TEST(OutputNameTest, FileSystemNameIsUtf8) {
  EXPECT_EQ(FileSystemName("caf\x82.zip"), "caf\xC3\xA9.zip");
  EXPECT_EQ(FileSystemName("plain.txt"), "plain.txt");
}

// Leading zeros are kept while counting. When the result would exceed the maximum, the text before
// the digits is shortened: LONGNAM9 with 8 becomes LONGNA10. For 999 with 3 there is nothing left
// to shorten, so the result is empty.
TEST(NameVariantTest, NumberSuffix) {
  struct Case {
    const char* text;
    size_t maximum;
    const char* expected;
  } cases[] = {
      {"report", 80, "report0"}, {"report0", 80, "report1"}, {"report9", 80, "report10"},
      {"part07", 80, "part08"},  {"x099", 80, "x100"},       {"LONGNAME", 8, "LONGNAM0"},
      {"LONGNAM9", 8, "LONGNA10"}, {"ZIP", 3, "ZI0"},       {"ZI9", 3, "Z10"},
      {"", 3, "0"},              {"999", 3, ""},              {"Z99", 3, "100"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberSuffix(c.text, c.maximum), c.expected) << c.text;
}

// Successive variants as the duplicate handling generates them.
TEST(NameVariantTest, Sequences) {
  // Without long names the stem is held to 8 characters and the extension to 3, so NAME.TEXT
  // becomes NAME0.TEX.
  struct Case {
    uint8_t mode;
    bool long_name;
    const char* start;
    std::vector<std::string> sequence;
  } cases[] = {
      {kDupeRename, true, "report.txt", {"report0.txt", "report1.txt"}},
      {kDupeRename, false, "LONGNAME.ZIP", {"LONGNAM0.ZIP", "LONGNAM1.ZIP"}},
      {kDupeRenameExt, false, "FILE.ZIP", {"FILE.ZI0", "FILE.ZI1"}},
      {kDupeRenameExt, true, "README", {"README.0", "README.1"}},
      {kDupeCompare, true, "part07.zip", {"part08.zip", "part09.zip", "part10.zip"}},
      {kDupeRename, false, "NAME.TEXT", {"NAME0.TEX", "NAME1.TEX"}},
      {kDupeRename, true, "archive.tar.gz", {"archive.tar0.gz"}},
  };
  for (const Case& c : cases) {
    std::string name = c.start;
    for (const std::string& expected : c.sequence) {
      name = MakeVariant(c.mode, name, c.long_name);
      EXPECT_EQ(name, expected) << "from " << c.start;
    }
  }
  // Ten steps from report9.txt go past the digit boundary.
  std::string name = "report.txt";
  // The first step gives report0.txt, the tenth report9.txt and the eleventh report10.txt.
  for (int i = 0; i < 11; ++i) name = MakeVariant(kDupeRename, name, true);
  EXPECT_EQ(name, "report10.txt");
  name = "LONGNAME.ZIP";
  for (int i = 0; i < 11; ++i) name = MakeVariant(kDupeRename, name, false);
  EXPECT_EQ(name, "LONGNA10.ZIP");
  name = "FILE.ZIP";
  for (int i = 0; i < 11; ++i) name = MakeVariant(kDupeRenameExt, name, false);
  EXPECT_EQ(name, "FILE.Z10");
}

}  // namespace
}  // namespace qs
