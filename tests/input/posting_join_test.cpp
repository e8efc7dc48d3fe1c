// Postings in several messages, written by independent tools (uuenview,
// mpack, crashwrite, crashmail), are joined byte for byte whatever the kind of
// mail that carries them and the order in which their pieces arrive; a posting
// with a missing piece leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mail_fixture.h"

namespace qs::test {
namespace {

class PostingJoinTest : public DecodingRun {
 protected:
  // Empties the database and the extract directory between cases.
  void FreshDatabase() {
    for (const char* d : {"db", "out"}) {
      std::filesystem::remove_all(dir / d);
      std::filesystem::create_directory(dir / d);
    }
  }
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "out"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// "name (n/m)" as the subject of piece n.
std::string PieceSubject(const std::string& name, size_t n, size_t m) {
  return name + " (" + std::to_string(n) + "/" + std::to_string(m) + ")";
}

struct Posting {
  const char* flag;
  const char* name;
  size_t pieces;
  size_t size;
  std::string data;
  std::vector<std::string> texts;
};

// Netmail postings (a UUENCODE one of five pieces, an XXENCODE one of three)
// as crashwrite packs them, and as crashmail tosses them into stored messages.
TEST_F(PostingJoinTest, NetmailPostingsFromPacketsAndStoredMessages) {
  for (const char* tool : {"uuenview", "crashwrite", "crashmail"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << tool << " not installed";
  std::vector<Posting> postings = {{"-u", "netuu.bin", 5, 40000, {}, {}},
                                   {"-x", "netxx.bin", 3, 20000, {}, {}}};
  std::vector<std::string> packets;
  for (Posting& p : postings) {
    p.data = TestBytes(p.size, static_cast<uint32_t>(p.pieces));
    p.texts = UuenviewPieces(*this, p.flag, p.name, p.data, 200);
    ASSERT_EQ(p.texts.size(), p.pieces) << p.name;
  }
  // The pieces of both postings interleaved, the last ones first.
  for (size_t i = 5; i-- > 0;) {
    for (const Posting& p : postings) {
      if (i < p.pieces) packets.push_back(CrashwritePacket(*this, "", PieceSubject(p.name, i + 1, p.pieces), p.texts[i]));
    }
  }

  // Packets: the first half in one run, the rest in a second run.
  WriteIni("*,SHORTEN,PKT+MSG");
  for (size_t i = 0; i < packets.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%c%02zu.pkt", i < packets.size() / 2 ? 'a' : 'b', i);
    WriteWholeFile(Mail(name), packets[i]);
  }
  CommandResult r1 = Run("'mail/a*.pkt'");
  EXPECT_EQ(r1.exit_code, 0) << r1.output;
  EXPECT_TRUE(OutFiles().empty()) << r1.output;
  CommandResult r2 = Run("'mail/b*.pkt'");
  EXPECT_EQ(r2.exit_code, 0) << r2.output;
  for (const Posting& p : postings) EXPECT_TRUE(ReadWholeFile(Out(p.name)) == p.data) << p.name << "\n" << Log();
  EXPECT_EQ(OutFiles().size(), postings.size());
  // Every piece was stored with its part number and the common P-mark.
  for (const PartRecord& record : StoredRecords()) {
    EXPECT_TRUE(record.part_mark == "netuu.bin [x/x]" || record.part_mark == "netxx.bin [x/x]")
        << record.part_mark;
    EXPECT_EQ(record.area, "NETMAIL: Sysop@2:246/1234");
  }

  // Stored messages: crashmail tosses the same packets into its netmail folder.
  FreshDatabase();
  Crashmail crashmail(dir.path() + "crashmail/");
  ASSERT_EQ(crashmail.Toss(packets), 0) << crashmail.Log();
  ASSERT_EQ(crashmail.Messages("net").size(), packets.size()) << crashmail.Log();
  CommandResult r3 = Run("'" + crashmail.root() + "net/*.msg'");
  EXPECT_EQ(r3.exit_code, 0) << r3.output;
  for (const Posting& p : postings) EXPECT_TRUE(ReadWholeFile(Out(p.name)) == p.data) << p.name << "\n" << Log();
  EXPECT_EQ(OutFiles().size(), postings.size());
}

// The pieces mpack -m writes for `data` (RFC 2046 message/partial), in order.
std::vector<std::string> MpackPieces(MailRun& run, const std::string& name, const std::string& data,
                                     int piece_size) {
  const std::string work = run.dir.path() + "mpack/";
  std::filesystem::remove_all(work);
  std::filesystem::create_directory(work);
  WriteWholeFile(work + name, data);
  CommandResult r = RunCommand("cd " + work + " && mpack -s " + name + " -m " + std::to_string(piece_size) +
                               " -o piece " + name);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> pieces;
  for (int i = 1;; ++i) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%02d", i);
    if (!std::filesystem::exists(work + "piece" + suffix)) break;
    pieces.push_back(ReadWholeFile(work + "piece" + suffix));
  }
  std::filesystem::remove_all(work);
  return pieces;
}

// Every order of 0 .. n-1.
std::vector<std::vector<size_t>> Orders(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<std::vector<size_t>> all;
  do all.push_back(order);
  while (std::next_permutation(order.begin(), order.end()));
  return all;
}

enum class Carrier { TextMail, Echomail };
const char* CarrierName(Carrier c) { return c == Carrier::TextMail ? "text mail" : "echomail"; }

// A posting of several pieces; each piece reaches the program in a run of
// its own, as a text file or as an echomail packet from crashwrite (which
// puts its tear line and origin under the text).
class PieceRuns : public PostingJoinTest {
 protected:
  void Feed(Carrier carrier, const std::string& subject, const std::string& piece) {
    const std::string name = "piece" + std::to_string(runs_++);
    if (carrier == Carrier::TextMail) {
      WriteWholeFile(Mail(name + ".txt"), piece);
      last_ = Run("mail/" + name + ".txt");
    } else {
      WriteWholeFile(Mail(name + ".pkt"), CrashwritePacket(*this, "FIDO.BIN", subject, piece));
      last_ = Run("mail/" + name + ".pkt");
    }
    EXPECT_EQ(last_.exit_code, 0) << last_.output;
  }
  CommandResult last_;
  int runs_ = 0;
};

// A BASE64 posting of uuenview in two pieces: crashwrite's tear line under
// the first piece's block is no MIME boundary, so the first piece is never
// written as a whole file; the two pieces join in either order.
TEST_F(PieceRuns, TearLineUnderBase64EndsNoPiece) {
  for (const char* tool : {"uuenview", "crashwrite"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string data = TestBytes(16468, 41);
  const std::vector<std::string> pieces = UuenviewPieces(*this, "-b", "random.bin", data, 200);
  ASSERT_EQ(pieces.size(), 2u);
  WriteIni("*,SHORTEN,PKT+TEXT");
  for (Carrier carrier : {Carrier::Echomail, Carrier::TextMail}) {
    for (const auto& order : Orders(pieces.size())) {
      SCOPED_TRACE(std::string(CarrierName(carrier)) + ", first piece " + std::to_string(order[0] + 1));
      FreshDatabase();
      for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        const std::string subject = PieceSubject("random.bin", i + 1, pieces.size());
        Feed(carrier, subject, carrier == Carrier::TextMail ? "Subject: " + subject + "\n" + pieces[i] : pieces[i]);
        if (k + 1 < order.size()) {
          EXPECT_TRUE(OutFiles().empty()) << last_.output << Log();
        }
      }
      EXPECT_TRUE(ReadWholeFile(Out("random.bin")) == data) << last_.output << Log();
      EXPECT_EQ(OutFiles().size(), 1u);
    }
  }
}

// A posting of mpack -m: message/partial pieces with an id, a number and a
// total. Joined in every order, one piece per run, in text mail and in
// echomail whose subjects carry no numbers; the file is munpack's.
TEST_F(PieceRuns, MessagePartialPostingInEveryOrder) {
  for (const char* tool : {"mpack", "munpack", "crashwrite"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string data = TestBytes(30000, 42);
  const std::vector<std::string> pieces = MpackPieces(*this, "big.zip", data, 15000);
  ASSERT_EQ(pieces.size(), 3u);
  // The pieces' bodies in order make the whole message (RFC 2046), which
  // munpack unpacks into the original file.
  {
    const std::string work = dir.path() + "munpack/";
    std::filesystem::create_directory(work);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece.substr(piece.find("\n\n") + 2);
    WriteWholeFile(work + "joined", joined);
    CommandResult r = RunCommand("cd " + work + " && munpack -q joined");
    ASSERT_TRUE(ReadWholeFile(work + "big.zip") == data) << r.output;
    std::filesystem::remove_all(work);
  }
  WriteIni("*,SHORTEN,PKT+TEXT");
  for (Carrier carrier : {Carrier::TextMail, Carrier::Echomail}) {
    for (const auto& order : Orders(pieces.size())) {
      SCOPED_TRACE(std::string(CarrierName(carrier)) + ", order " + std::to_string(order[0] + 1) +
                   std::to_string(order[1] + 1) + std::to_string(order[2] + 1));
      FreshDatabase();
      for (size_t k = 0; k < order.size(); ++k) {
        Feed(carrier, "a file for you", pieces[order[k]]);
        if (k + 1 < order.size()) {
          EXPECT_TRUE(OutFiles().empty()) << last_.output << Log();
        }
      }
      EXPECT_TRUE(ReadWholeFile(Out("big.zip")) == data) << last_.output << Log();
      EXPECT_EQ(OutFiles().size(), 1u);
      for (const PartRecord& record : StoredRecords()) {
        EXPECT_EQ(record.part_mark.rfind("message/partial id=\"", 0), 0u) << record.part_mark;
        EXPECT_EQ(record.part_total, 3);
      }
    }
  }
}

// A piece missing: no file, in whatever order the others came; the piece
// that arrives later completes the posting.
TEST_F(PieceRuns, MissingPieceLeavesNoFile) {
  for (const char* tool : {"mpack", "uuenview", "crashwrite"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << tool << " not installed";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string data;
  };
  std::vector<Case> cases;
  cases.push_back({"big.zip", {}, TestBytes(30000, 43)});
  cases.back().pieces = MpackPieces(*this, "big.zip", cases.back().data, 15000);
  cases.push_back({"parts.bin", {}, TestBytes(30000, 44)});
  cases.back().pieces = UuenviewPieces(*this, "-b", "parts.bin", cases.back().data, 200);
  WriteIni("*,SHORTEN,PKT+TEXT");
  for (const Case& c : cases) {
    ASSERT_EQ(c.pieces.size(), 3u) << c.name;
    for (Carrier carrier : {Carrier::TextMail, Carrier::Echomail}) {
      for (size_t missing = 0; missing < c.pieces.size(); ++missing) {
        SCOPED_TRACE(std::string(c.name) + ", " + CarrierName(carrier) + ", piece " +
                     std::to_string(missing + 1) + " missing");
        FreshDatabase();
        for (size_t i = c.pieces.size(); i-- > 0;) {
          if (i == missing) continue;
          const std::string subject = PieceSubject(c.name, i + 1, c.pieces.size());
          const bool uuenview = std::string(c.name) == "parts.bin";
          Feed(carrier, subject,
               carrier == Carrier::TextMail && uuenview ? "Subject: " + subject + "\n" + c.pieces[i] : c.pieces[i]);
        }
        EXPECT_TRUE(OutFiles().empty()) << last_.output << Log();
        CommandResult x = Run("-X");
        EXPECT_EQ(x.exit_code, 0) << x.output;
        EXPECT_TRUE(OutFiles().empty()) << x.output << Log();
        const std::string subject = PieceSubject(c.name, missing + 1, c.pieces.size());
        Feed(carrier, subject,
             carrier == Carrier::TextMail && std::string(c.name) == "parts.bin" ? "Subject: " + subject + "\n" + c.pieces[missing]
                                                                                : c.pieces[missing]);
        EXPECT_TRUE(ReadWholeFile(Out(c.name)) == c.data) << last_.output << Log();
      }
    }
  }
}

}  // namespace
}  // namespace qs::test
