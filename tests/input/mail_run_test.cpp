// End-to-end runs of the program on mail made by independent tools (uuencode,
// uuenview, mpack, crashwrite) or written from the published formats: what
// is stored, what files come out, and the rewritten mail byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail_fixture.h"

namespace qs::test {
namespace {

// Runs uuencode (sharutils) on `data` and returns its output (LF line ends).
std::string Uuencode(MailRun& run, const std::string& data, const std::string& name) {
  // The data travels through two fixed files in the run's directory, so each call overwrites the
  // files of the call before. That does no harm, because the output is returned as a string.
  WriteWholeFile(run.dir / "enc.in", data);
  // The second operand only names the file on the "begin" line. It reaches the shell without
  // quotes, so names must be free of blanks and shell characters.
  CommandResult r = RunCommand("cd " + run.dir.path() + " && uuencode enc.in " + name + " > enc.out");
  // An ASSERT macro needs a function that returns void, so a failure here is recorded and the
  // function still returns what it reads.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return ReadWholeFile(run.dir / "enc.out");
}

// Expects text with bare LF ends: "a\nb" becomes "a\r\nb", but a CR already in front of an LF
// would be kept and doubled.
std::string ToCrLf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

// Splits uuencode output into its "begin" line (with end) and the rest.
struct UuParts {
  std::string begin_line;
  std::string rest;  // data lines, the terminator line and "end" line
};
// Cuts behind the first LF, so it serves LF and CR LF text alike, and both halves joined give the
// input again. Without an LF, npos + 1 wraps to 0: begin_line is empty and rest holds everything.
UuParts SplitBegin(const std::string& enc) {
  size_t nl = enc.find('\n');
  return {enc.substr(0, nl + 1), enc.substr(nl + 1)};
}

class MailRunTest : public DecodingRun {};

// There is no WriteIni call here, so the test relies on the settings the fixture starts with to
// shorten text mail.
TEST_F(MailRunTest, TextFileUuencodeIsStoredWrittenAndShortened) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(20000, 1);
  const std::string enc = Uuencode(*this, data, "pic.bin");
  const std::string head = "From: someone\nSubject: pic.bin\n\nHello, here it is:\n\n";
  const std::string tail = "\nbye\n";
  WriteWholeFile(Mail("saved.txt"), head + enc + tail);

  CommandResult r = Run("mail/saved.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("pic.bin")), data) << r.output;
  UuParts parts = SplitBegin(enc);
  // The "begin" line survives and the note takes the place of everything from the first data line
  // through "end". Note's flag is false for text and ZCONNECT mail, and true in the tests on
  // packets and stored messages, whose lines end with CR alone.
  EXPECT_EQ(ReadWholeFile(Mail("saved.txt")), head + parts.begin_line + Note("UUENCODE", false) + tail);
  EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(MailRunTest, CopyKeepsTheModeOfTheInput) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string enc = Uuencode(*this, TestBytes(3000, 2), "m.bin");
  WriteWholeFile(Mail("m.txt"), "Subject: m.bin\n" + enc);
  // With the common umask 022 a newly created file would get 0644, so 0640 shows whether the mode
  // was really carried over.
  std::filesystem::permissions(Mail("m.txt"), std::filesystem::perms(0640));
  CommandResult r = Run("mail/m.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // Proves that the file was rewritten; on an untouched file the mode check below would pass
  // without testing anything.
  EXPECT_NE(ReadWholeFile(Mail("m.txt")).find(Note("UUENCODE", false)), std::string::npos);
  EXPECT_EQ(std::filesystem::status(Mail("m.txt")).permissions(), std::filesystem::perms(0640));
}

TEST_F(MailRunTest, ModifyNoLeavesTheFileAlone) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  // An empty modify setting turns off rewriting only: the file must still be decoded into the
  // output directory.
  WriteIni("");
  const std::string data = TestBytes(5000, 3);
  const std::string mail = "Subject: keep.bin\n" + Uuencode(*this, data, "keep.bin");
  WriteWholeFile(Mail("keep.txt"), mail);
  // Equal bytes alone would not reveal a new file with the same content moved over the old one;
  // the inode number does.
  const ino_t inode = InodeOf(Mail("keep.txt"));
  CommandResult r = Run("mail/keep.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("keep.bin")), data);
  EXPECT_EQ(ReadWholeFile(Mail("keep.txt")), mail);
  EXPECT_EQ(InodeOf(Mail("keep.txt")), inode);  // never rewritten
  EXPECT_TRUE(HiddenFiles().empty());
}

// uuenview multi-part postings (UU, XX, BASE64), their parts spread out of
// order over two text files of one run.
TEST_F(MailRunTest, MultiPartPostingsOutOfOrderOverTwoFiles) {
  if (!ToolAvailable("uuenview")) GTEST_SKIP() << "uuenview missing";
  struct Coding {
    const char* flag;
    const char* name;
    const char* type;
  } codings[] = {{"-u", "uu.bin", "UUENCODE"}, {"-x", "xx.bin", "XXENCODE"}, {"-b", "bs.bin", "BASE64"}};
  std::string file_a, file_b;
  std::vector<std::string> datas;
  for (const Coding& c : codings) {
    // datas grows only on the next line, so the second argument is 10, 11 and 12 in turn. The
    // index in datas matches the one in codings, which the final comparison relies on.
    std::string data = TestBytes(40000, static_cast<uint32_t>(datas.size()) + 10);
    datas.push_back(data);
    std::filesystem::create_directory(dir / "parts");
    WriteWholeFile(dir.path() + "parts/" + c.name, data);
    // At most 200 coded lines go into a piece. A UUENCODE line holds 45 bytes, so 40000 bytes take
    // 889 lines and make five pieces; a BASE64 line holds more, which gives fewer.
    CommandResult r = RunCommand("cd " + dir.path() + "parts && uuenview " + c.flag + " -200 -od . " +
                                 c.name + " >/dev/null 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // uuenview names its pieces after the file without its extension: uu.bin gives uu.001, uu.002
    // and so on. Two characters are enough because the names in codings have two-letter stems.
    std::string stem = std::string(c.name).substr(0, 2);
    std::vector<std::string> parts;
    // The number of pieces is not known beforehand, so the loop counts up until a number has no
    // file.
    for (int i = 1;; ++i) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, ".%03d", i);
      std::string p = dir.path() + "parts/" + stem + suffix;
      if (!std::filesystem::exists(p)) break;
      parts.push_back(ReadWholeFile(p));
    }
    ASSERT_GE(parts.size(), 2u) << c.name;
    const size_t n = parts.size();
    // The test comes before the decrement, so the body sees n-1 down to 0 and the unsigned index
    // never wraps inside it. With n = 5, a.txt gets parts 5, 3, 1 and b.txt gets 4, 2: neither
    // file is complete or in order.
    for (size_t i = n; i-- > 0;) {
      std::string msg = "Subject: " + std::string(c.name) + " (" + std::to_string(i + 1) + "/" +
                        std::to_string(n) + ")\n\n" + parts[i] + "\n";
      (i % 2 == 0 ? file_a : file_b) += msg;
    }
    std::filesystem::remove_all(dir / "parts");
  }
  WriteWholeFile(Mail("a.txt"), file_a);
  WriteWholeFile(Mail("b.txt"), file_b);
  // The inner quotes keep the shell from expanding the pattern, so the program receives the
  // wildcard itself and handles both files in one run.
  CommandResult r = Run("'mail/*.txt'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (size_t i = 0; i < datas.size(); ++i) {
    EXPECT_EQ(ReadWholeFile(Out(codings[i].name)), datas[i]) << codings[i].name << "\n" << r.output;
  }
  // Every coded block became a note; no coded line is left in the mail.
  for (const char* f : {"a.txt", "b.txt"}) {
    std::string mail = ReadWholeFile(Mail(f));
    // A full UUENCODE line starts with its length as a character: 32 + 45 = 77, which is 'M'. A
    // line starting that way would be coded data left behind.
    EXPECT_EQ(mail.find("\nM"), std::string::npos) << f;
    EXPECT_NE(mail.find("has removed coded"), std::string::npos) << f;
  }
}

TEST_F(MailRunTest, PartsOfEarlierRunsAreJoinedLater) {
  if (!ToolAvailable("uuenview")) GTEST_SKIP() << "uuenview missing";
  const std::string data = TestBytes(30000, 21);
  WriteWholeFile(dir / "two.bin", data);
  // 30000 bytes at 45 per line are 667 lines, so 200 lines per piece make four pieces, the total
  // that the subjects below announce.
  ASSERT_EQ(RunCommand("cd " + dir.path() + " && uuenview -u -200 -od . two.bin >/dev/null 2>&1").exit_code, 0);
  std::string p1 = ReadWholeFile(dir / "two.001");
  std::string p2 = ReadWholeFile(dir / "two.002");
  std::string p3 = ReadWholeFile(dir / "two.003");
  ASSERT_FALSE(p3.empty());
  WriteWholeFile(Mail("first.txt"), "Subject: two.bin [2/4]\n" + p2);
  CommandResult r1 = Run("mail/first.txt");
  EXPECT_EQ(r1.exit_code, 0) << r1.output;
  std::vector<PartRecord> stored = StoredRecords();
  ASSERT_EQ(stored.size(), 1u) << r1.output;
  EXPECT_EQ(stored[0].part_number, 2);
  EXPECT_EQ(stored[0].part_total, 4);
  // Number and total are replaced by x, so the parts of one posting share the same mark whatever
  // their own numbers are.
  EXPECT_EQ(stored[0].part_mark, "two.bin [x/x]");
  EXPECT_EQ(stored[0].area, "-");
  EXPECT_EQ(stored[0].subject, "two.bin [2/4]");
  EXPECT_EQ(stored[0].coding_type, 1);
  EXPECT_FALSE(std::filesystem::exists(Out("two.bin")));

  std::string p4 = ReadWholeFile(dir / "two.004");
  // The parts come as 4, 1, 3 while part 2 exists only in the database. The file can be complete
  // only if this run joins its own parts with the one stored by the first run.
  WriteWholeFile(Mail("second.txt"), "Subject: two.bin [4/4]\n" + p4 + "Subject: two.bin [1/4]\n" + p1 +
                                         "Subject: two.bin [3/4]\n" + p3);
  CommandResult r2 = Run("mail/second.txt");
  EXPECT_EQ(r2.exit_code, 0) << r2.output;
  EXPECT_EQ(ReadWholeFile(Out("two.bin")), data) << r2.output;
}

TEST_F(MailRunTest, MpackMimeMessageKeepsItsBoundary) {
  if (!ToolAvailable("mpack")) GTEST_SKIP() << "mpack missing";
  const std::string data = TestBytes(12000, 4);
  WriteWholeFile(dir / "photo.jpg", data);
  CommandResult m = RunCommand("cd " + dir.path() + " && mpack -s 'holiday photo' -o mime.txt photo.jpg");
  ASSERT_EQ(m.exit_code, 0) << m.output;
  std::string mime = ReadWholeFile(dir / "mime.txt");
  WriteWholeFile(Mail("mime.txt"), mime);
  CommandResult r = Run("mail/mime.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("photo.jpg")), data) << r.output;
  std::string after = ReadWholeFile(Mail("mime.txt"));
  // The coded lines are gone, the headers and the closing boundary stay.
  size_t enc = mime.find("Content-Transfer-Encoding: base64");
  ASSERT_NE(enc, std::string::npos);
  // The first empty line after the encoding header ends the headers of that MIME part; + 2 steps
  // over both line feeds to the first coded line.
  size_t body = mime.find("\n\n", enc) + 2;
  // The short last line ends the block; the empty line before the boundary stays.
  size_t boundary = mime.find("\n\n--", body) + 1;
  EXPECT_EQ(after, mime.substr(0, body) + Note("BASE64", false) + mime.substr(boundary));
}

// Packets from crashwrite: three messages, the middle one carries coded data.
class PacketRunTest : public DecodingRun {
 protected:
  // One message as crashwrite packs it (without packet header and terminator).
  std::string CrashwriteMessage(const std::string& area, const std::string& subject,
                                const std::string& text, std::string* header = nullptr) {
    const std::string pkt = CrashwritePacket(*this, area, subject, text);
    // A packet needs one header however many messages follow, so callers ask for it once and leave
    // the pointer null afterwards.
    if (header) *header = pkt.substr(0, 58);
    EXPECT_EQ(pkt.substr(pkt.size() - 2), std::string(2, '\0'));
    // 60 is the 58-byte packet header plus the two zero bytes at the end: a packet of 300 bytes
    // yields the 240 bytes from offset 58. Messages cut out this way can be strung together behind
    // one header.
    return pkt.substr(58, pkt.size() - 60);
  }
};

TEST_F(PacketRunTest, ShortenDeleteAndMayDeleteInAPacket) {
  if (!ToolAvailable("crashwrite") || !ToolAvailable("uuencode")) GTEST_SKIP() << "tools missing";
  const std::string data = TestBytes(9000, 5);
  const std::string enc = Uuencode(*this, data, "fido.bin");
  struct Case {
    const char* modify;
    const char* subject;
    // True if the whole message must vanish from the packet, false if only its coded block gives
    // way to the note. Under MAYDELETE the part number decides: part 2 of 5 is removed, part 1 is
    // merely shortened.
    bool deleted;
  } cases[] = {
      {"*,SHORTEN,PKT", "fido.bin", false},
      {"*,DELETE,PKT", "fido.bin", true},
      {"*,MAYDELETE,PKT", "fido.bin [2/5]", true},
      {"*,MAYDELETE,PKT", "fido.bin [1/5]", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.modify) + " " + c.subject);
    // The cases share the same data, so a file or stored part left by an earlier case could make a
    // later one pass without decoding anything.
    std::filesystem::remove_all(dir / "db");
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "db");
    std::filesystem::create_directory(dir / "out");
    WriteIni(c.modify);
    std::string header;
    std::string m1 = CrashwriteMessage("FIDO.TALK", "hello", "First message.\nNothing coded.\n", &header);
    std::string m2 = CrashwriteMessage("FIDO.BIN", c.subject, enc);
    std::string m3 = CrashwriteMessage("FIDO.TALK", "bye", "Third message.\n");
    const std::string packet = header + m1 + m2 + m3 + std::string(2, '\0');
    const std::string name = "in" + std::to_string(n++) + ".pkt";
    WriteWholeFile(Mail(name), packet);
    CommandResult r = Run("mail/" + name);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string expected_m2;
    if (!c.deleted) {
      // uuencode copies the permission bits of its input file to the "begin" line, so this search
      // counts on enc.in having mode 644.
      size_t begin = m2.find("begin 644 fido.bin\r");
      ASSERT_NE(begin, std::string::npos);
      size_t first = m2.find('\r', begin) + 1;
      // The match has five characters, so + 5 lands just behind the CR of the "end" line, and the
      // text after the block is compared from there.
      size_t end = m2.find("\rend\r", first) + 5;
      expected_m2 = m2.substr(0, first) + Note("UUENCODE", true) + m2.substr(end);
    }
    // For a deleted message expected_m2 is empty, so its neighbours must close up while header,
    // other messages and terminator stay the same to the byte.
    EXPECT_EQ(ReadWholeFile(Mail(name)), header + m1 + expected_m2 + m3 + std::string(2, '\0'));
    EXPECT_TRUE(HiddenFiles().empty());
    // A subject with [2/5] or [1/5] declares the message one part of five, so a finished file is
    // expected only where the subject has no numbers.
    if (std::string(c.subject) == "fido.bin") {
      EXPECT_EQ(ReadWholeFile(Out("fido.bin")), data);
    }
  }
}

// A shortened packet is still mail for a tosser: crashmail imports all three
// messages, and the one that carried the file now holds the note.
TEST_F(PacketRunTest, ShortenedPacketIsTossedByCrashmail) {
  if (!ToolAvailable("crashwrite") || !ToolAvailable("crashmail") || !ToolAvailable("uuencode"))
    GTEST_SKIP() << "tools missing";
  const std::string data = TestBytes(20000, 9);
  WriteIni("*,SHORTEN,PKT");
  std::string header;
  const std::string m1 = CrashwriteMessage("FIDO.TALK", "hello", "First message.\nNothing coded.\n", &header);
  const std::string m2 = CrashwriteMessage("FIDO.BIN", "toss.bin", "See the file.\n" + Uuencode(*this, data, "toss.bin"));
  const std::string m3 = CrashwriteMessage("FIDO.TALK", "bye", "Third message.\n");
  WriteWholeFile(Mail("toss.pkt"), header + m1 + m2 + m3 + std::string(2, '\0'));
  CommandResult r = Run("mail/toss.pkt");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_EQ(ReadWholeFile(Out("toss.bin")), data);

  Crashmail crashmail(dir.path() + "crashmail/");
  EXPECT_EQ(crashmail.Toss({ReadWholeFile(Mail("toss.pkt"))}), 0) << crashmail.Log();
  const std::string cm = crashmail.root();
  const std::string log = crashmail.Log();
  // Directory order is unspecified, so callers may rely on the number of texts, or on the text
  // itself when there is just one.
  auto messages = [](const std::string& directory) {
    std::vector<std::string> texts;
    for (const auto& e : std::filesystem::directory_iterator(directory))
      if (e.path().extension() == ".msg") texts.push_back(ReadWholeFile(e.path().string()));
    return texts;
  };
  EXPECT_EQ(messages(cm + "talk").size(), 2u) << log;
  EXPECT_TRUE(messages(cm + "bad").empty()) << log;
  std::vector<std::string> bin = messages(cm + "bin");
  ASSERT_EQ(bin.size(), 1u) << log;
  EXPECT_NE(bin[0].find("See the file.\rbegin 644 toss.bin\r" + Note("UUENCODE", true)), std::string::npos)
      << bin[0];
  EXPECT_EQ(bin[0].find("\rend\r"), std::string::npos) << bin[0];
  // The data would take 445 coded lines, more than 27,000 characters, so this small size shows
  // that the block is gone.
  EXPECT_LT(bin[0].size(), 1000u);
}

// Hand-made packed netmails: the kludges give the destination, whatever their order.
TEST_F(PacketRunTest, NetmailAddressFromKludgesInAnyOrder) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  // A block that starts a file but does not end it stays in the database.
  std::string enc = Uuencode(*this, TestBytes(4000, 6), "net.bin");
  std::string open_block = FidoText(enc.substr(0, enc.find("\n`\n") - 61));
  struct Case {
    // INTL names the destination first and TOPT adds the point: 2:246/1234 and 5 give
    // 2:246/1234.5. Without a usable INTL the zone comes from MSGID, and with neither the address
    // has no zone. A hex escape swallows following hex digits, so a kludge whose name starts with
    // A to F would need a split literal.
    std::string kludges;
    std::string area;
  } cases[] = {
      {"\x01INTL 2:246/1234 2:246/1\r\x01TOPT 5\r", "NETMAIL: Sysop@2:246/1234.5"},
      {"\x01TOPT 5\r\x01INTL 2:246/1234 2:246/1\r", "NETMAIL: Sysop@2:246/1234.5"},
      {"", "NETMAIL: Sysop@246/1234"},
      {"\x01MSGID: 2:240/5 12345678\r", "NETMAIL: Sysop@2:246/1234"},
      {"\x01INTL 2:246/1234\r", "NETMAIL: Sysop@246/1234"},  // no blank: ignored
  };
  WriteIni("*,SHORTEN,PKT");
  std::string packet = PacketHeader();
  // Each with a subject of its own: an identical part is stored only once.
  int n = 0;
  for (const Case& c : cases) {
    packet += PackedMessage(246, 1234, "Sysop", "net" + std::to_string(n++) + ".bin [1/2]",
                            c.kludges + "Hi\r" + open_block);
  }
  packet += std::string(2, '\0');
  WriteWholeFile(Mail("net.pkt"), packet);
  CommandResult r = Run("mail/net.pkt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<PartRecord> stored = StoredRecords();
  // Must stop the test on a mismatch, since the loop uses one index for both lists: records are
  // expected in the order of the messages in the packet.
  ASSERT_EQ(stored.size(), std::size(cases)) << r.output;
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].area, cases[i].area) << i;
    EXPECT_EQ(stored[i].recipient_name, "Sysop");
    EXPECT_EQ(stored[i].input_kind, 2);
    EXPECT_EQ(stored[i].source_directory, dir.path() + "mail/");
    EXPECT_EQ(stored[i].address.Node, 1234);
  }
  EXPECT_EQ(stored[0].address.Point, 5);
  EXPECT_TRUE(stored[0].address.HasPoint);
  EXPECT_EQ(stored[0].address.Zone, 2);
}

TEST_F(MailRunTest, StoredMessageShortenedOrRemoved) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(6000, 7);
  const std::string enc = FidoText(Uuencode(*this, data, "msg.bin"));
  const std::string body = "\x01MSGID: 2:240/5 1234abcd\rHello\r" + enc + "bye\r";
  const std::string msg = StoredMessage("Sysop", "msg.bin", 0, 240, 5, 0, body);

  WriteIni("*,SHORTEN,MSG");
  WriteWholeFile(Mail("1.msg"), msg);
  CommandResult r = Run("mail/1.msg");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("msg.bin")), data) << r.output;
  size_t first = msg.find("begin 644 msg.bin\r");
  first = msg.find('\r', first) + 1;
  size_t end = msg.find("\rend\r", first) + 5;
  EXPECT_EQ(ReadWholeFile(Mail("1.msg")), msg.substr(0, first) + Note("UUENCODE", true) + msg.substr(end));

  // The same message comes again under a new name, and neither database nor output directory was
  // emptied. Having seen its content before must not keep the program from removing it.
  WriteIni("*,DELETE,MSG");
  WriteWholeFile(Mail("2.msg"), msg);
  r = Run("mail/2.msg");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(std::filesystem::exists(Mail("2.msg")));  // its one message is gone
  EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(MailRunTest, ZConnectLengthHeaderFollowsTheShortenedBody) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string data = TestBytes(30000, 8);
  const std::string enc = ToCrLf(Uuencode(*this, data, "zc.bin"));
  const std::string body1 = "Hi all,\r\n" + enc + "bye\r\n";
  const std::string body2 = "Just text.\r\n";
  // This second message shows whether LEN: and body still agree: a wrong length would shift the
  // place where it begins.
  const std::string m2 = ZcMessage("user@host.zer", "hello", body2);
  WriteIni("*,SHORTEN,ZCONNECT");
  WriteWholeFile(Mail("buffer.zer"), ZcMessage("/TEST/BIN", "zc.bin", body1) + m2);
  CommandResult r = Run("mail/buffer.zer");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadWholeFile(Out("zc.bin")), data) << r.output;
  UuParts parts = SplitBegin(enc);
  const std::string new_body = "Hi all,\r\n" + parts.begin_line + Note("UUENCODE", false) + "bye\r\n";
  std::string len = std::to_string(new_body.size());
  // The old body has about 42,000 bytes, hence five digits; a new length of 250 would be written
  // as 00250. The subtraction is unsigned, so the new length must not have more digits than the
  // old.
  len.insert(0, std::to_string(body1.size()).size() - len.size(), '0');  // keeps its width
  EXPECT_EQ(ReadWholeFile(Mail("buffer.zer")), ZcMessage("/TEST/BIN", "zc.bin", new_body, len) + m2);
}

// A body need not end with a line end: its last line ends where LEN: says,
// and the next message's first header line stays with that message.
TEST_F(MailRunTest, ZConnectBodyWithoutLineEndKeepsTheNextHeader) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  const std::string enc = ToCrLf(Uuencode(*this, TestBytes(900, 12), "nl.bin"));
  const std::string m2 = ZcMessage("user@host.zer", "hello", "Just text.\r\n");
  // The tails are an unfinished line, a line ending in a lone CR, and nothing, where the "end"
  // line of the block is the last line of the body.
  for (const char* tail : {"bye", "bye\r", ""}) {
    SCOPED_TRACE(std::string("body ends with \"") + tail + "\"");
    const std::string body1 = "Hi all,\r\n" + enc + tail;
    WriteIni("*,SHORTEN,ZCONNECT");
    WriteWholeFile(Mail("nl.zer"), ZcMessage("/TEST/BIN", "nl.bin", body1) + m2);
    CommandResult r = Run("mail/nl.zer");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    UuParts parts = SplitBegin(enc);
    const std::string new_body = "Hi all,\r\n" + parts.begin_line + Note("UUENCODE", false) + tail;
    std::string len = std::to_string(new_body.size());
    // With 900 bytes of data the old length has four digits, and the shorter one is filled up to
    // that width.
    len.insert(0, std::to_string(body1.size()).size() - len.size(), '0');
    EXPECT_EQ(ReadWholeFile(Mail("nl.zer")), ZcMessage("/TEST/BIN", "nl.bin", new_body, len) + m2);
  }
}

TEST_F(MailRunTest, ZConnectAreasAndRecords) {
  if (!ToolAvailable("uuencode")) GTEST_SKIP() << "uuencode missing";
  std::string enc = ToCrLf(Uuencode(*this, TestBytes(3000, 9), "p.bin"));
  // The last line holds 30 bytes in 41 characters. Going back 62 removes it, the CR LF before it
  // and 19 characters of the line above, so the block starts but does not end.
  std::string open_block = enc.substr(0, enc.find("\r\n`\r\n") - 62);
  WriteIni("");
  // The first message has a "begin" line and no end; the second has data lines, terminator and
  // "end" but no "begin" line. Part 3 never comes, so the posting stays incomplete.
  std::string buffer = ZcMessage("/FIDO/TEST", "p.bin [1/3]", open_block) +
                       ZcMessage("user@host.zer", "p.bin [2/3]", "x\r\n" + enc.substr(enc.find("\r\n") + 2));
  WriteWholeFile(Mail("b.zer"), buffer);
  CommandResult r = Run("mail/b.zer");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<PartRecord> stored = StoredRecords();
  // Only the first record is examined, so the test does not fix how many the two messages produce.
  ASSERT_GE(stored.size(), 1u) << r.output;
  // The slash in front of the recipient marks a public area and is left out of the stored name.
  EXPECT_EQ(stored[0].area, "FIDO/TEST");
  EXPECT_EQ(ReadWholeFile(Mail("b.zer")), buffer);  // NO: unchanged
}

}  // namespace
}  // namespace qs::test
