// Damaged and hostile input: the run goes on, nothing is read past its end,
// and an input file changes only when its complete copy replaces it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail_fixture.h"

namespace qs::test {
namespace {

using namespace std::string_literals;

class HostileRun : public DecodingRun {
 protected:
  std::string Uu(const std::string& data, const std::string& name) {
    WriteWholeFile(dir / "u.in", data);
    RunCommand("cd " + dir.path() + " && uuencode u.in " + name + " > u.out");
    return ReadWholeFile(dir / "u.out");
  }
  // Writes `bytes` as mail/<name>, runs on it, and expects a clean run that
  // left the file as it was: same bytes, same inode, no copy behind.
  void ExpectLeftAlone(const std::string& name, const std::string& bytes) {
    WriteWholeFile(Mail(name), bytes);
    const ino_t inode = InodeOf(Mail(name));
    CommandResult r = Run("mail/" + name);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadWholeFile(Mail(name)), bytes);
    EXPECT_EQ(InodeOf(Mail(name)), inode);
    EXPECT_TRUE(HiddenFiles().empty());
  }
};

TEST_F(HostileRun, TinyFilesAreLeftAlone) {
  for (const std::string& bytes : {std::string(), std::string("ab\r\n"), std::string(4, '\0')}) {
    ExpectLeftAlone("tiny.pkt", bytes);
  }
}

// A packet cut at every interesting length: the run survives and, with
// nothing to change, the packet stays as it was (a cut packet is no reason of
// its own to rewrite it) and no copy is left behind. When a message of the cut
// packet is shortened, the copy that replaces it keeps the cut message as far
// as it goes and ends with a terminator.
TEST_F(HostileRun, TruncatedPackets) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  std::string enc = FidoText(Uu(TestBytes(5000, 31), "cut.bin"));
  const std::string first = PackedMessage(246, 1, "All", "cut.bin", "AREA:X\r" + enc);
  const std::string second = PackedMessage(246, 1, "All", "two", "AREA:X\rtext\r");
  std::string packet = PacketHeader() + first + second + std::string(2, '\0');
  std::vector<size_t> cuts = {5, 30, 58, 59, 60, 71, 72, 90, 120, 500, packet.size() / 2,
                              packet.size() - 20, packet.size() - 3, packet.size() - 2,
                              packet.size() - 1};
  for (const char* mode : {"*,NO,PKT", ""}) {
    WriteIni(mode);
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::to_string(cut) + " " + mode);
      const std::string bytes = packet.substr(0, cut);
      WriteWholeFile(Mail("cut.pkt"), bytes);
      CommandResult r = Run("mail/cut.pkt");
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(ReadWholeFile(Mail("cut.pkt")), bytes);
      EXPECT_TRUE(HiddenFiles().empty());
      std::filesystem::remove_all(dir / "db");
      std::filesystem::create_directory(dir / "db");
    }
  }
  // Shortened: the whole first message and the second cut inside its header.
  WriteIni("*,SHORTEN,PKT");
  const size_t cut = 58 + first.size() + 20;
  WriteWholeFile(Mail("cut.pkt"), packet.substr(0, cut));
  CommandResult r = Run("mail/cut.pkt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string after = ReadWholeFile(Mail("cut.pkt"));
  const std::string shortened = PackedMessage(246, 1, "All", "cut.bin",
                                              "AREA:X\r" + enc.substr(0, enc.find('\r') + 1) + Note("UUENCODE", true));
  EXPECT_EQ(after, PacketHeader() + shortened + second.substr(0, 20) + std::string(2, '\0')) << r.output;
  EXPECT_TRUE(HiddenFiles().empty());
}

// A NUL inside a message's body ends the message early; the rest of the body
// follows where the next message would begin, but its first word is no packed
// message's type. The reader stops there: the bytes are no message, their
// strings do not swallow the packet's end, and they stay as they are.
TEST_F(HostileRun, BytesOfNoMessageTypeEndTheMessages) {
  std::string packet = PacketHeader() + PackedMessage(246, 1, "All", "s", "AREA:X\rtext\0AREA:Y\rrest of it\r") +
                       PackedMessage(246, 1, "All", "t", "AREA:X\rmore text\r") + std::string(2, '\0');
  for (const char* mode : {"*,NO,PKT", "", "*,SHORTEN,PKT"}) {
    SCOPED_TRACE(mode);
    WriteIni(mode);
    ExpectLeftAlone("nul.pkt", packet);
  }
}

// A packed message's header strings end at their NUL alone: a CR or Ctrl-Z in
// the date or the subject is part of the string, so the message's text and
// the messages behind it are read where they are, and a rewrite keeps the
// packet's structure.
TEST_F(HostileRun, HeaderStringsEndAtTheirNulAlone) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(3000, 36);
  const std::string enc = FidoText(Uu(data, "hdr.bin"));
  auto odd_header = [](std::string m) {
    m.replace(14 + 13, 1, "\x1a");  // inside the date
    return m;
  };
  const std::string first = odd_header(PackedMessage(246, 1, "All", "hdr.bin\rx", "AREA:X\r" + enc));
  const std::string second = odd_header(PackedMessage(246, 1, "All\r", "plain", "AREA:X\rsome text\r"));
  const std::string packet = PacketHeader() + first + second + std::string(2, '\0');
  for (const char* mode : {"*,SHORTEN,PKT", "*,DELETE,PKT"}) {
    SCOPED_TRACE(mode);
    WriteIni(mode);
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    WriteWholeFile(Mail("hdr.pkt"), packet);
    CommandResult r = Run("mail/hdr.pkt");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadWholeFile(Out("hdr.bin")), data) << r.output;
    const std::string kept_first =
        std::string(mode).find("SHORTEN") != std::string::npos
            ? first.substr(0, first.find("AREA:X")) + "AREA:X\r" + enc.substr(0, enc.find('\r') + 1) +
                  Note("UUENCODE", true) + std::string(1, '\0')
            : std::string();
    EXPECT_EQ(ReadWholeFile(Mail("hdr.pkt")), PacketHeader() + kept_first + second + std::string(2, '\0'));
  }
}

TEST_F(HostileRun, BytesBehindThePacketTerminatorStay) {
  std::string packet = PacketHeader() + PackedMessage(246, 1, "All", "s", "AREA:X\rtext\r") +
                       std::string(2, '\0') + "trailing junk that is no message";
  WriteWholeFile(Mail("junk.pkt"), packet);
  CommandResult r = Run("mail/junk.pkt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Mail("junk.pkt")), packet);
}

TEST_F(HostileRun, LyingLengthHeaders) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  std::string body = "x\r\n" + Uu(TestBytes(2000, 32), "z.bin");
  WriteIni("*,NO,ZCONNECT");
  for (const char* len : {"999999", "-5", "abc", "0", "1"}) {
    SCOPED_TRACE(len);
    std::string buffer = ZcMessage("/A", "z.bin", body, len) + ZcMessage("/B", "plain", "text\r\n");
    WriteWholeFile(Mail("lie.zer"), buffer);
    CommandResult r = Run("mail/lie.zer");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadWholeFile(Mail("lie.zer")), buffer);
  }
}

TEST_F(HostileRun, NulEightBitAndLongLinesAroundABlock) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(7000, 33);
  std::string enc = Uu(data, "odd.bin");
  size_t nl = enc.find('\n');
  // (Control bytes at offset 18 would make it a packet header: they come later.)
  std::string head = "Subject: odd.bin\nA line of text before it.\n\x01\x02\0\xff\xfe text\n"s + std::string(300, 'M') +
                     "\n" + std::string(100000, 'Q') + "\n";
  std::string tail = "\n\xe4\xf6\xfc\0\n"s + std::string(70000, 'z') + "\r\nend of it";
  WriteWholeFile(Mail("odd.txt"), head + enc + tail);
  CommandResult r = Run("mail/odd.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("odd.bin")), data) << r.output;
  EXPECT_EQ(ReadWholeFile(Mail("odd.txt")), head + enc.substr(0, nl + 1) + Note("UUENCODE", false) + tail);
}

TEST_F(HostileRun, LastLineWithoutLineEndClosesItsBlock) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(3000, 34);
  std::string enc = Uu(data, "last.bin");
  ASSERT_EQ(enc.substr(enc.size() - 4), "end\n");
  enc.pop_back();
  WriteWholeFile(Mail("last.txt"), "Subject: last.bin\n" + enc);
  CommandResult r = Run("mail/last.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("last.bin")), data);
  EXPECT_EQ(ReadWholeFile(Mail("last.txt")),
            "Subject: last.bin\n" + enc.substr(0, enc.find('\n') + 1) + Note("UUENCODE", false));
}

TEST_F(HostileRun, SymbolicLinkIsReadNeverReplaced) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(3000, 35);
  const std::string mail = "Subject: link.bin\n" + Uu(data, "link.bin");
  WriteWholeFile(dir / "target.txt", mail);
  std::filesystem::create_symlink(dir / "target.txt", Mail("link.txt"));
  CommandResult r = Run("mail/link.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("link.bin")), data);
  EXPECT_TRUE(std::filesystem::is_symlink(Mail("link.txt")));
  EXPECT_EQ(ReadWholeFile(dir / "target.txt"), mail);
  EXPECT_NE(Log().find("symbolic link"), std::string::npos) << Log();
}

TEST_F(HostileRun, UnreadableFileIsLoggedAndSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  WriteWholeFile(Mail("secret.txt"), "Subject: x\nhello\n");
  std::filesystem::permissions(Mail("secret.txt"), std::filesystem::perms::none);
  CommandResult r = Run("mail/secret.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(Log().find("access to " + Mail("secret.txt") + " denied!"), std::string::npos) << Log();
}

// A directory that takes no new file (a read-only mount, so that root meets
// it too): the mail is read, decoded and left unchanged.
TEST_F(HostileRun, DirectoryThatCannotTakeTheCopy) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(3000, 36);
  const std::string mail = "Subject: ro.bin\n" + Uu(data, "ro.bin");
  std::filesystem::create_directory(dir / "ro");
  WriteWholeFile(dir.path() + "ro/ro.txt", mail);
  CommandResult r;
  {
    test::FaultMount mount(dir.path() + "ro", test::FaultMount::kReadOnlyBind);
    if (!mount.mounted()) GTEST_SKIP() << mount.reason();
    r = Run("ro/ro.txt");
  }
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("ro.bin")), data);
  EXPECT_EQ(ReadWholeFile(dir.path() + "ro/ro.txt"), mail);
  EXPECT_NE(Log().find("error creating temporary buffer file " + dir.path() + "ro/ro.txt"), std::string::npos)
      << Log();
}

TEST_F(HostileRun, ManyFilesAreCountedBeyondTheListLimit) {
  for (int i = 0; i < 810; ++i) WriteWholeFile(Mail("m" + std::to_string(i) + ".txt"), "hello\n");
  CommandResult r = Run("'mail/*.txt'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("5 more files found, not processed (limit 805)"), std::string::npos) << r.output;
  EXPECT_NE(Log().find("5 more files found, not processed"), std::string::npos);
}

TEST_F(HostileRun, SeveralArgumentsMakeOneList) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  std::filesystem::create_directory(dir / "other");
  const std::string d1 = TestBytes(2000, 37), d2 = TestBytes(2500, 38);
  WriteWholeFile(Mail("one.txt"), "Subject: one.bin\n" + Uu(d1, "one.bin"));
  WriteWholeFile(dir.path() + "other/two.msgs", "Subject: two.bin\n" + Uu(d2, "two.bin"));
  CommandResult r = Run("mail/one.txt 'other/*.msgs'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("one.bin")), d1);
  EXPECT_EQ(ReadWholeFile(Out("two.bin")), d2);

  r = Run("mail/one.txt nowhere/x.txt");
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_NE(r.output.find(dir.path() + "nowhere/ doesn't exist"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qs::test
