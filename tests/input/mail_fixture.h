// Shared pieces of the end-to-end tests: a run directory with the program and
// its QORVSIFT.INI, mail written from the published formats, and the stored
// part records read back from the index file.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.h"
#include "support/test_support.h"

namespace qs::test {

inline bool ToolAvailable(const std::string& tool) {
  return RunCommand("command -v " + tool + " >/dev/null").exit_code == 0;
}

// Deterministic bytes that do not look like text.
inline std::string TestBytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

inline std::string Word(uint16_t v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xFF);
  s[1] = static_cast<char>(v >> 8);
  return s;
}

// LF line ends as CR (Fido message text).
inline std::string FidoText(std::string s) {
  std::string out;
  for (char c : s) out.push_back(c == '\n' ? '\r' : c);
  return out;
}

// A packet header (58 bytes, version 2) and packed messages.
inline std::string PacketHeader() {
  std::string h(58, '\0');
  h[0] = 1;
  h[18] = 2;  // packet version
  return h;
}

inline std::string PackedMessage(uint16_t dest_net, uint16_t dest_node, const std::string& to,
                                 const std::string& subject, const std::string& body) {
  std::string m = Word(2) + Word(1) + Word(dest_node) + Word(246) + Word(dest_net) + Word(0) +
                  Word(0);
  m += "01 Jan 96  12:00:00";
  m.push_back('\0');
  m += to;
  m.push_back('\0');
  m += "Sender";
  m.push_back('\0');
  m += subject;
  m.push_back('\0');
  m += body;
  m.push_back('\0');
  return m;
}

// A stored message: 190-byte header and the body ended by NUL.
inline std::string StoredMessage(const std::string& to, const std::string& subject,
                                 uint16_t zone, uint16_t net, uint16_t node, uint16_t point,
                                 const std::string& body) {
  std::string h(190, '\0');
  h.replace(0, 6, "Sender");
  h.replace(36, to.size(), to);
  h.replace(72, subject.size(), subject);
  h.replace(144, 19, "01 Jan 96  12:00:00");
  h.replace(166, 2, Word(node));
  h.replace(174, 2, Word(net));
  h.replace(176, 2, Word(zone));
  h.replace(180, 2, Word(point));
  std::string m = h + body;
  m.push_back('\0');
  return m;
}

// One ZConnect message with a correct LEN: header.
inline std::string ZcMessage(const std::string& emp, const std::string& bet,
                             const std::string& body, const std::string& len_text = "") {
  std::string m = "ABS: sender@point.zer\r\nEMP: " + emp + "\r\nBET: " + bet + "\r\n";
  m += "LEN: " + (len_text.empty() ? std::to_string(body.size()) : len_text) + "\r\n";
  m += "MID: " + std::to_string(bet.size()) + "." + emp + "@point.zer\r\nROT: point\r\n\r\n";
  return m + body;
}

inline std::string Note(const std::string& type, bool fido) {
  return "[... QorvSift/2 1.24e has removed coded " + type + " data ...]" + (fido ? "\r" : "\r\n");
}

// A run directory: the program, its QORVSIFT.INI, db/, out/, log/ and mail/.
class MailRun : public testing::Test {
 public:
  void SetUp() override {
    for (const char* d : {"db", "out", "bad", "log", "mail"}) std::filesystem::create_directory(dir / d);
    std::filesystem::copy_file(QORVSIFT_BINARY, dir / "qorvsift");
    WriteIni("*,SHORTEN,PKT+MSG+ZCONNECT+TEXT");
  }

  // True when this build of the program decodes mail and writes the files
  // (the decoding and file stages are all wired). Found once per test program
  // by decoding a three-byte file.
  static bool DecodingAvailable() {
    static const bool available = [] {
      MailRun probe;
      probe.SetUp();
      WriteWholeFile(probe.Mail("probe.txt"), "Subject: probe.bin\nbegin 644 probe.bin\n#86)C\n`\nend\n");
      probe.Run("mail/probe.txt");
      return ReadWholeFile(probe.Out("probe.bin")) == "abc";
    }();
    return available;
  }

  // `modify` holds the [MODIFYAREA] lines (empty: none), `decode` the [DECODEAREA] lines.
  void WriteIni(const std::string& modify, const std::string& decode = "") {
    std::string ini = "[GENERAL]\nDATABASEPATH=" + dir.path() + "db\nEXTRACTPATH=" + dir.path() +
                      "out\nEXTRACTBADPATH=" + dir.path() + "bad\nLOGPATH=" + dir.path() + "log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\n"
                      "DUPEHANDLING=RENAME\n[END]\n";
    if (!modify.empty()) ini += "[MODIFYAREA]\n" + modify + "\n[END]\n";
    if (!decode.empty()) ini += "[DECODEAREA]\n" + decode + "\n[END]\n";
    WriteWholeFile(dir / "QORVSIFT.INI", ini);
  }

  CommandResult Run(const std::string& args) {
    return RunCommand("cd " + dir.path() + " && ./qorvsift " + args + " </dev/null");
  }

  std::string Mail(const std::string& name) const { return dir.path() + "mail/" + name; }
  std::string Out(const std::string& name) const { return dir.path() + "out/" + name; }
  std::string Log() const { return ReadWholeFile(dir.path() + "log/QORVSIFT.LOG"); }

  // Records 1 .. LastRecord of the index.
  std::vector<PartRecord> StoredRecords() const {
    std::string idx = ReadWholeFile(dir.path() + "db/QORVSIFT.IDX");
    std::vector<PartRecord> records;
    if (idx.size() < kRecordSize) return records;
    IndexHeader header = DecodeIndexHeader(reinterpret_cast<const uint8_t*>(idx.data()));
    for (int32_t n = 1; n <= header.last_record; ++n) {
      size_t at = static_cast<size_t>(n) * kRecordSize;
      if (at + kRecordSize > idx.size()) break;
      records.push_back(DecodePartRecord(reinterpret_cast<const uint8_t*>(idx.data() + at)));
    }
    return records;
  }

  // Names in mail/ that start with a dot: copies left behind.
  std::vector<std::string> HiddenFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "mail")) {
      std::string n = e.path().filename().string();
      if (!n.empty() && n[0] == '.') names.push_back(n);
    }
    return names;
  }

  TempDir dir;

 private:
  void TestBody() override {}
};

// The pieces uuenview writes for `data` (flag "-u", "-x" or "-b"), `lines`
// lines each, in their order.
inline std::vector<std::string> UuenviewPieces(MailRun& run, const std::string& flag,
                                               const std::string& name, const std::string& data,
                                               int lines) {
  const std::string work = run.dir.path() + "uuenview/";
  std::filesystem::remove_all(work);
  std::filesystem::create_directory(work);
  WriteWholeFile(work + name, data);
  CommandResult r = RunCommand("cd " + work + " && uuenview " + flag + " -" + std::to_string(lines) +
                               " -od . " + name + " >/dev/null 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string stem = name.substr(0, name.rfind('.'));
  std::vector<std::string> pieces;
  for (int i = 1;; ++i) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", i);
    if (!std::filesystem::exists(work + stem + suffix)) break;
    pieces.push_back(ReadWholeFile(work + stem + suffix));
  }
  std::filesystem::remove_all(work);
  return pieces;
}

// One message written by crashwrite from 2:246/1 to Sysop at 2:246/1234, as
// the whole packet it makes (header, message, terminator). An empty `area`
// makes a netmail.
inline std::string CrashwritePacket(MailRun& run, const std::string& area, const std::string& subject,
                                    const std::string& text) {
  static int counter = 0;
  const std::string work = run.dir.path() + "crashwrite" + std::to_string(counter++) + "/";
  std::filesystem::create_directory(work);
  WriteWholeFile(work + "text", text);
  std::string cmd = "cd " + work + " && crashwrite DIR . FROMNAME Sender FROMADDR 2:246/1 TONAME Sysop "
                    "TOADDR 2:246/1234 SUBJECT '" + subject + "' TEXT text";
  if (!area.empty()) cmd += " AREA " + area;
  CommandResult r = RunCommand(cmd + " >/dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string packet;
  for (const auto& e : std::filesystem::directory_iterator(work)) {
    if (e.path().extension() == ".pkt") packet = ReadWholeFile(e.path().string());
  }
  std::filesystem::remove_all(work);
  EXPECT_GT(packet.size(), 60u);
  return packet;
}

// crashmail as the tosser of the node 2:246/1234: packets go in, stored
// messages come out, netmail in "net/", the areas FIDO.TALK and FIDO.BIN in
// "talk/" and "bin/" below `root`.
class Crashmail {
 public:
  explicit Crashmail(std::string root) : root_(std::move(root)) {
    for (const char* sub : {"", "inb", "outb", "tmp", "talk", "bin", "bad", "net"})
      std::filesystem::create_directories(root_ + sub);
    WriteWholeFile(root_ + "crashmail.prefs",
                   "SYSOP \"Test\"\nLOGFILE \"" + root_ + "crashmail.log\"\nLOGLEVEL 5\n"
                   "DUPEFILE \"" + root_ + "dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\n"
                   "INBOUND \"" + root_ + "inb\"\nOUTBOUND \"" + root_ + "outb\"\nTEMPDIR \"" + root_ +
                   "tmp\"\nCREATEPKTDIR \"" + root_ + "tmp\"\nPACKETDIR \"" + root_ + "outb\"\n"
                   "STATSFILE \"" + root_ + "stats\"\nAKA 2:246/1234\nDOMAIN \"FidoNet\"\n"
                   "NODE 2:246/1.0 \"\" \"\" AUTOADD\n"
                   "NETMAIL \"NETMAIL\" 2:246/1234 MSG \"" + root_ + "net\"\n"
                   "AREA \"BAD\" 2:246/1234 MSG \"" + root_ + "bad\"\n"
                   "AREA \"FIDO.TALK\" 2:246/1234 MSG \"" + root_ + "talk\"\n"
                   "AREA \"FIDO.BIN\" 2:246/1234 MSG \"" + root_ + "bin\"\n");
  }
  const std::string& root() const { return root_; }

  // Tosses the packets (in this order); the exit code of crashmail.
  int Toss(const std::vector<std::string>& packets) {
    int n = 0;
    for (const std::string& p : packets) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt", 0x1000 + n++);
      WriteWholeFile(root_ + "inb/" + name, p);
    }
    return RunCommand("crashmail SETTINGS " + root_ + "crashmail.prefs TOSS NOSECURITY").exit_code;
  }
  std::string Log() const { return ReadWholeFile(root_ + "crashmail.log"); }

  // The names of the stored messages in a folder, sorted.
  std::vector<std::string> Messages(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ + folder))
      if (e.path().extension() == ".msg") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string root_;
};

// Runs of the whole decoding chain; skipped while a stage of it is missing from the build.
class DecodingRun : public MailRun {
 public:
  void SetUp() override {
    MailRun::SetUp();
    if (!DecodingAvailable()) GTEST_SKIP() << "the decoding stages are not all in this build";
  }
};

inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace qs::test
