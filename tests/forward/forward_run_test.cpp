// Forwarding with real Fido peers: a netmail written by crashwrite carries a
// coded file for a selected recipient; the program decodes it, puts its note
// into the netmail, writes the file, registers it, holds it in the Binkley
// outbound and writes the notice; crashmail tosses what the program wrote,
// and a binkd acting as the recipient point collects the file from a binkd
// serving the program's outbound.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "forward/sent_register.h"
#include "input/mail_fixture.h"

namespace qs::test {
namespace {

// A free TCP port on the loopback address.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool PortListening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A background process started through the shell, stopped by its process id.
class Background {
 public:
  explicit Background(const std::string& command) {
    CommandResult r = RunCommand(command + " >/dev/null 2>&1 & echo $!");
    pid_ = std::atoi(r.output.c_str());
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 50 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
};

std::vector<std::string> FilesIn(const std::string& directory, const std::string& extension = "") {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(directory)) return names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    if (!e.is_regular_file()) continue;
    if (!extension.empty() && e.path().extension() != extension) continue;
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// crashmail's settings in `cm`: its directories, the given addresses and
// routes, a MSG netmail area and a bad area.
void WriteCrashmailPrefs(const std::string& cm, const std::string& addresses) {
  for (const char* sub : {"", "inb", "outb", "tmp", "bad", "net"}) std::filesystem::create_directories(cm + sub);
  WriteWholeFile(cm + "crashmail.prefs",
                 "SYSOP \"Test\"\nLOGFILE \"" + cm + "crashmail.log\"\nLOGLEVEL 5\n"
                 "DUPEFILE \"" + cm + "dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\n"
                 "INBOUND \"" + cm + "inb\"\nOUTBOUND \"" + cm + "outb\"\nTEMPDIR \"" + cm + "tmp\"\n"
                 "CREATEPKTDIR \"" + cm + "tmp\"\nPACKETDIR \"" + cm + "outb\"\nSTATSFILE \"" + cm + "stats\"\n" +
                 addresses + "NETMAIL \"NETMAIL\" 2:240/1234 MSG \"" + cm + "net\"\n"
                 "AREA \"BAD\" 2:240/1234 MSG \"" + cm + "bad\"\n");
}

class ForwardRunTest : public DecodingRun {
 protected:
  void SetUp() override {
    DecodingRun::SetUp();
    if (IsSkipped()) return;
    for (const char* d : {"fwd", "outbound", "netout"}) std::filesystem::create_directory(dir / d);
    // No shortening rule: a forwarded part is cut out all the same.
    WriteForwardIni("");
  }

  void WriteForwardIni(const std::string& modify) {
    WriteIni(modify);
    std::string ini = ReadWholeFile(dir / "QORVSIFT.INI");
    ini += "[NETMAILFILTER]\n+Joe User@2:240/1234\n-Joe User@2:240/1234.6\n[END]\n"
           "[FILTERSETTINGS]\nAKA=2:240/1234\nOUTBOUNDPATH=" + dir.path() + "outbound\nFILEPATH=" + dir.path() +
           "fwd\nMINSIZE=4000\nHOLDDAYS=14\nSENDPKT=PKT," + dir.path() + "netout,BINKLEY,385\n[END]\n"
           "[SHORTTEXT]\nThe $TYPE file of $SIZE bytes waits for you at $NODE.\n[END]\n"
           "[SENDTEXT]\nFile for you: $FILENAME\nHello $USERNAME,\n$FILENAME ($FILESIZE bytes) is held at $NODE\n"
           "for $HOLDDAYS days.\n[END]\n";
    WriteWholeFile(dir / "QORVSIFT.INI", ini);
  }

  // A netmail packet written by crashwrite into mail/; returns its name.
  std::string Netmail(const std::string& to_address, const std::string& subject, const std::string& text) {
    const std::string sub = dir.path() + "cw/";
    std::filesystem::remove_all(sub);
    std::filesystem::create_directory(sub);
    WriteWholeFile(sub + "text", text);
    CommandResult r = RunCommand("cd " + sub + " && crashwrite DIR . FROMNAME Sender FROMADDR 2:240/1 TONAME 'Joe User' TOADDR " +
                                 to_address + " SUBJECT '" + subject + "' TEXT text");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::string> pkt = FilesIn(sub, ".pkt");
    EXPECT_EQ(pkt.size(), 1u);
    if (pkt.empty()) return {};
    std::filesystem::rename(sub + pkt[0], Mail(pkt[0]));
    return pkt[0];
  }

  std::string Encoded(const std::string& data, const std::string& name) {
    WriteWholeFile(dir / "enc.in", data);
    CommandResult r = RunCommand("cd " + dir.path() + " && uuencode enc.in " + name + " > enc.out");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return ReadWholeFile(dir / "enc.out");
  }

  // Tosses the packets with crashmail into MSG netmail; returns the messages.
  std::vector<std::string> Toss(const std::vector<std::string>& packets) {
    const std::string cm = dir.path() + "crashmail/";
    WriteCrashmailPrefs(cm, "AKA 2:240/1234\nAKA 2:240/1234.5\nDOMAIN \"FidoNet\"\nNODE 2:240/1.0 \"\" \"\" AUTOADD\n");
    int n = 0;
    for (const std::string& p : packets) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt", 0x1000 + n++);
      std::filesystem::copy_file(p, cm + "inb/" + name);
    }
    CommandResult toss = RunCommand("timeout 60 crashmail SETTINGS " + cm + "crashmail.prefs TOSS NOSECURITY");
    EXPECT_EQ(toss.exit_code, 0) << toss.output;
    toss_log = ReadWholeFile(cm + "crashmail.log");
    EXPECT_TRUE(FilesIn(cm + "bad").empty()) << toss_log;
    std::vector<std::string> messages;
    for (const std::string& m : FilesIn(cm + "net", ".msg")) messages.push_back(ReadWholeFile(cm + "net/" + m));
    return messages;
  }

  std::string toss_log;
};

TEST_F(ForwardRunTest, NetmailFileGoesAllTheWayToTheRecipientPoint) {
  if (!ToolAvailable("crashwrite") || !ToolAvailable("crashmail") || !ToolAvailable("binkd") ||
      !ToolAvailable("uuencode")) {
    GTEST_SKIP() << "crashwrite, crashmail, binkd or uuencode missing";
  }
  const std::string data = TestBytes(9000, 11);
  const std::string pkt = Netmail("2:240/1234.5", "tool.zip", "Hello Joe,\nhere it is:\n" + Encoded(data, "tool.zip") + "bye\n");
  ASSERT_FALSE(pkt.empty());
  const std::string before = ReadWholeFile(Mail(pkt));

  // The decoding run.
  CommandResult r = Run("mail/" + pkt);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The note of the node's own wording takes the coded block's place.
  const std::string after = ReadWholeFile(Mail(pkt));
  const std::string note = "[------------------------- QorvSift/2 1.24e -------------------------]\r"
                           "The UUENCODE file of 9000 bytes waits for you at 2:240/1234.\r"
                           "[--------------------------------------------------------------------]\r";
  EXPECT_NE(after.find("here it is:\rbegin 644 tool.zip\r" + note + "bye\r"), std::string::npos) << after;
  EXPECT_EQ(after.find("\rend\r"), std::string::npos);
  EXPECT_LT(after.size(), before.size());
  // The file, written with its short name into the forwarding directory.
  ASSERT_EQ(FilesIn(dir.path() + "fwd"), std::vector<std::string>{"TOOL.ZIP"}) << Log();
  const std::string file = dir.path() + "fwd/TOOL.ZIP";
  EXPECT_EQ(ReadWholeFile(file), data);
  // Registered, held in the outbound, notice written: the entry waits in state 4.
  const std::string reg = ReadWholeFile(dir.path() + "db/QORVBINK.DAT");
  ASSERT_EQ(reg.size(), 2 * kRegisterRecordSize) << Log();
  EXPECT_EQ(reg.substr(0, 10), "QorvBnk120");
  const SentFileRecord entry = DecodeSentFileRecord(reinterpret_cast<const uint8_t*>(reg.data()) + kRegisterRecordSize);
  EXPECT_EQ(entry.State, kSentNoticeSent);
  EXPECT_EQ(entry.FilePath, file);
  EXPECT_EQ(entry.FileSize, 9000);
  EXPECT_EQ(entry.RecipientName, "Joe User");
  EXPECT_EQ(entry.Recipient, (FidoAddress{2, 240, 1234, 5, true}));
  const std::string flow = dir.path() + "outbound/00f004d2.pnt/00000005.hlo";
  EXPECT_EQ(ReadWholeFile(flow), "^" + file + "\r\n");
  const std::vector<std::string> notices = FilesIn(dir.path() + "netout", ".pkt");
  ASSERT_EQ(notices.size(), 1u);

  // crashmail tosses the notice and the changed netmail.
  std::vector<std::string> messages = Toss({dir.path() + "netout/" + notices[0], Mail(pkt)});
  ASSERT_EQ(messages.size(), 2u) << toss_log;
  const std::string* notice = nullptr;
  const std::string* original = nullptr;
  for (const std::string& m : messages) (m.substr(0, 16) == "QorvSift/2 1.24e" ? notice : original) = &m;
  ASSERT_TRUE(notice && original) << toss_log;
  EXPECT_EQ(notice->substr(0x24, 9), std::string("Joe User\0", 9));
  EXPECT_EQ(notice->substr(0x48, 24), std::string("File for you: TOOL.ZIP\0\0", 24));
  EXPECT_EQ(static_cast<uint8_t>((*notice)[0xA6]) | (static_cast<uint8_t>((*notice)[0xA7]) << 8), 1234);
  EXPECT_EQ(static_cast<uint8_t>((*notice)[0xAE]) | (static_cast<uint8_t>((*notice)[0xAF]) << 8), 240);
  const std::string body = notice->substr(190);
  EXPECT_NE(body.find("\x01TOPT 5\r"), std::string::npos) << body;
  EXPECT_NE(body.find("\x01INTL 2:240/1234 2:240/1234\r"), std::string::npos) << body;
  EXPECT_NE(body.find("\x01MSGID: 2:240/1234 "), std::string::npos) << body;
  EXPECT_NE(body.find("Hello Joe User,\rTOOL.ZIP (9000 bytes) is held at 2:240/1234\rfor 14 days.\r"),
            std::string::npos)
      << body;
  EXPECT_NE(original->find(note), std::string::npos);

  // The recipient point polls its boss through binkd and collects the file.
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string bk = dir.path() + "binkd/";
  for (const char* sub : {"", "srv-in", "srv-tmp", "pnt-in", "pnt-tmp", "pnt-out"}) std::filesystem::create_directories(bk + sub);
  const std::string common = "sysname \"test\"\nlocation \"loopback\"\nsysop \"test\"\nnodeinfo 115200,TCP,BINKP\n";
  WriteWholeFile(bk + "server.conf", common + "domain fidonet " + dir.path() + "outbound 2\n"
                 "address 2:240/1234@fidonet\niport " + std::to_string(port) + "\n"
                 "inbound " + bk + "srv-in\ntemp-inbound " + bk + "srv-tmp\nlog " + bk + "server.log\nloglevel 6\n"
                 "pid-file " + bk + "server.pid\nnode 2:240/1234.5@fidonet - -\n");
  WriteWholeFile(bk + "point.conf", common + "domain fidonet " + bk + "pnt-out 2\naddress 2:240/1234.5@fidonet\n"
                 "inbound " + bk + "pnt-in\ntemp-inbound " + bk + "pnt-tmp\nlog " + bk + "point.log\nloglevel 6\n"
                 "node 2:240/1234@fidonet 127.0.0.1:" + std::to_string(port) + " -\n");
  {
    Background server("exec binkd -s " + bk + "server.conf");
    ASSERT_GT(server.pid(), 0);
    for (int i = 0; i < 100 && !PortListening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(PortListening(port)) << ReadWholeFile(bk + "server.log");
    CommandResult poll = RunCommand("timeout 60 binkd -p -P 2:240/1234 " + bk + "point.conf");
    EXPECT_EQ(poll.exit_code, 0) << poll.output << ReadWholeFile(bk + "point.log");
  }
  EXPECT_EQ(ReadWholeFile(bk + "pnt-in/TOOL.ZIP"), data) << ReadWholeFile(bk + "point.log");
  // The "^" line: the mailer deleted the file and the flow file.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(flow));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "outbound/00f004d2.pnt/00000005.bsy"));

  // The next run, even one that only tests the configuration, drops the entry.
  r = Run("-T");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVBINK.DAT"));
  EXPECT_EQ(FilesIn(dir.path() + "netout", ".pkt").size(), 1u);
}

// The attach route for netmail that came as a stored message: the file, its
// attach message and the notice land in crashmail's netmail directory, and
// crashmail exports both messages to the point and sends the file with them.
TEST_F(ForwardRunTest, AttachRouteStoredMessagesAreExportedByCrashmail) {
  if (!ToolAvailable("crashmail") || !ToolAvailable("uuencode")) GTEST_SKIP() << "crashmail or uuencode missing";
  const std::string cm = dir.path() + "crashmail/";
  WriteCrashmailPrefs(cm, "AKA 2:240/1234\nDOMAIN \"FidoNet\"\nNODE 2:240/1234.5 \"\" \"\" AUTOADD\n"
                          "ROUTE \"2:240/1234.5\" \"2:240/1234.5\" 2:240/1234\n");
  // crashmail keeps its high-water mark in 1.msg and never exports that one.
  WriteWholeFile(cm + "net/1.msg", std::string(191, '\0'));
  std::string ini = ReadWholeFile(dir / "QORVSIFT.INI");
  ini += "[FILTERSETTINGS]\nATTACHPATH=YES\nATTACHMESSAGE=YES\nSENDMSG=MSG," + cm + "net,ATTACH,385,913\n[END]\n";
  WriteWholeFile(dir / "QORVSIFT.INI", ini);
  const std::string data = TestBytes(6000, 13);
  WriteWholeFile(Mail("7.msg"), StoredMessage("Joe User", "tool.zip", 2, 240, 1234, 5,
                                              "Hello Joe,\r" + FidoText(Encoded(data, "tool.zip")) + "bye\r"));
  CommandResult r = Run("mail/7.msg");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(ReadWholeFile(Mail("7.msg")).find("The UUENCODE file of 6000 bytes waits for you at 2:240/1234.\r"),
            std::string::npos);
  // Finished in one run: the register is gone again.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVBINK.DAT")) << Log();
  ASSERT_EQ(FilesIn(cm + "net"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "TOOL.ZIP"})) << Log();
  EXPECT_EQ(ReadWholeFile(cm + "net/TOOL.ZIP"), data);
  const std::string attach = ReadWholeFile(cm + "net/2.msg");
  EXPECT_EQ(attach.substr(0x48, cm.size() + 13), cm + "net/TOOL.ZIP" + std::string(1, '\0'));
  EXPECT_NE(attach.find("This message is carrying a file attach.\r"), std::string::npos);

  CommandResult scan = RunCommand("timeout 60 crashmail SETTINGS " + cm + "crashmail.prefs SCAN");
  EXPECT_EQ(scan.exit_code, 0) << scan.output;
  const std::string log = ReadWholeFile(cm + "crashmail.log");
  EXPECT_NE(log.find("2 messages exported"), std::string::npos) << log;
  EXPECT_NE(log.find("Routing file TOOL.ZIP to 2:240/1234.5"), std::string::npos) << log;
  const std::string flow = ReadWholeFile(cm + "outb/00f004d2.pnt/00000005.hlo");
  EXPECT_NE(flow.find("TOOL.ZIP"), std::string::npos) << log;
  std::string packets;
  for (const std::string& name : FilesIn(cm + "outb/00f004d2.pnt")) {
    packets += ReadWholeFile(cm + "outb/00f004d2.pnt/" + name);
  }
  EXPECT_NE(packets.find("Hello Joe User,\rTOOL.ZIP (6000 bytes) is held at 2:240/1234\r"), std::string::npos) << log;
}

TEST_F(ForwardRunTest, SmallPartsAndExcludedRecipientsAreNotForwarded) {
  if (!ToolAvailable("crashwrite") || !ToolAvailable("uuencode")) GTEST_SKIP() << "crashwrite or uuencode missing";
  const struct {
    const char* address;
    size_t size;
  } cases[] = {{"2:240/1234.5", 3999}, {"2:240/1234.6", 9000}, {"2:240/99", 9000}};
  WriteForwardIni("*,SHORTEN,PKT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    const std::string data = TestBytes(c.size, 12);
    const std::string pkt = Netmail(c.address, "small.bin", "Hi\n" + Encoded(data, "small.bin"));
    CommandResult r = Run("mail/" + pkt);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // An ordinary file: extract directory, the packet's usual note, nothing registered.
    EXPECT_EQ(ReadWholeFile(Out("small.bin")), data);
    EXPECT_NE(ReadWholeFile(Mail(pkt)).find(Note("UUENCODE", true)), std::string::npos);
    EXPECT_TRUE(FilesIn(dir.path() + "fwd").empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "db/QORVBINK.DAT"));
    EXPECT_TRUE(FilesIn(dir.path() + "netout").empty());
  }
}

}  // namespace
}  // namespace qs::test
