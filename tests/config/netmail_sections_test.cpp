// [NETMAILFILTER], [FILTERSETTINGS], [SHORTTEXT], [SENDTEXT] and the checks
// that need all of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "config/ini_test_support.h"
#include "config/netmail_tables.h"
#include "forward/bink_out.h"

namespace qs {
namespace {

using test::ErrorAt;
using test::kBaseGeneral;
using test::ReadIni;
using test::TempDir;

// Reads complete INI texts and checks both the tables they fill and the exact error they are
// refused with. The table tests put one line under test into an otherwise valid forwarding
// configuration, so a refusal can come only from that line. CheckIniCase reads each row in a new
// directory with new state, and rows therefore do not affect each other. The later tests cover the
// checks made after the last line, which apply once a netmail filter is in use.
void MakeDirectories(const TempDir& dir) {
  // out, netmail and fwd serve OUTBOUNDPATH, the send routes and FILEPATH. The names nodir,
  // nowhere and nofwd used further down must stay out of this list, since their rows rely on a
  // directory that is missing.
  for (const char* name : {"db", "ex", "bad", "out", "netmail", "fwd"}) {
    mkdir((dir / name).c_str(), 0700);
  }
}

// One short text line and two send text lines satisfy the final checks; a single send text line is
// refused with "no message text defined".
const std::string kTexts =
    "[SHORTTEXT]\n[coded file removed]\n[END]\n"
    "[SENDTEXT]\nA file for you\nHello $USERNAME\n[END]\n";

// A complete forwarding configuration with `filter` as line 7 and `setting`
// as line 12.
std::string ForwardingIni(const std::string& filter, const std::string& setting) {
  // An empty filter or setting still leaves a blank line, so the numbering below does not shift.
  // The AKA and the outbound are always present, which is why an AKA row adds a second address.
  return kBaseGeneral + "[END]\n[NETMAILFILTER]\n" + filter +
         "\n[END]\n[FILTERSETTINGS]\nAKA=2:246/1234.5\nOUTBOUNDPATH=out\n" + setting + "\n[END]\n" +
         kTexts;
}
constexpr int kFilterLine = 7;
// After the filter come [END] on 8, [FILTERSETTINGS] on 9, AKA on 10 and OUTBOUNDPATH on 11, so
// the setting is on 12.
constexpr int kSettingLine = 12;

TEST(NetmailFilterTest, LinesAndErrors) {
  // The last member of the address tells whether a point was written: 1234 and 1234.0 both give
  // point 0, but only the second sets it. A star for the node leaves the point flag false. Names
  // are stored in upper case and cut to 36 characters. An "invalid command" reason repeats the
  // line in upper case, a "bad address" reason as it was written.
  const struct {
    std::string line;
    std::string reason;
    bool include;
    std::string name;
    FidoAddress address;
    bool any[4];
  } cases[] = {
      {"+2:246/1234", "", true, "", {2, 246, 1234, 0, false}, {false, false, false, false}},
      {"-Hans Muster@2:246/1234.5", "", false, "HANS MUSTER", {2, 246, 1234, 5, true},
       {false, false, false, false}},
      {"+2:246/*", "", true, "", {2, 246, kAddressWildcard, 0, false}, {false, false, true, false}},
      {"+*:*/*", "", true, "", {kAddressWildcard, kAddressWildcard, kAddressWildcard, 0, false},
       {true, true, true, false}},
      {"+2:246/1234.0", "", true, "", {2, 246, 1234, 0, true}, {false, false, false, false}},
      {"+@2:246/1", "", true, "", {2, 246, 1, 0, false}, {false, false, false, false}},
      {"+" + std::string(40, 'n') + "@1:2/3", "", true, std::string(36, 'N'), {1, 2, 3, 0, false},
       {false, false, false, false}},
      {"2:246/1234", "invalid command: 2:246/1234", false, "", {}, {}},
      {"*hans@2:246/1", "invalid command: *HANS@2:246/1", false, "", {}, {}},
      {"+hans@2:246", "bad address:+hans@2:246", false, "", {}, {}},
      {"+246/1234", "bad address:+246/1234", false, "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The explicit auto& return type hands out the table itself; a plain auto would copy it on
    // each call.
    auto filter = [](const test::IniOutcome& r) -> auto& { return r.config->netmail.filter; };
    test::CheckIniCase({ForwardingIni(c.line, ""), kFilterLine, c.reason},
                       {.make_directories = MakeDirectories,
                        .accepted =
                            [&](const test::IniOutcome& r, const std::string&) {
                              // A failed ASSERT leaves this lambda before the entry is indexed, so
                              // an empty table is reported instead of being read out of bounds.
                              ASSERT_EQ(filter(r).size(), 1u);
                              const NetmailFilterEntry& e = filter(r)[0];
                              EXPECT_EQ(e.Include, c.include);
                              EXPECT_EQ(e.Name, c.name);
                              EXPECT_EQ(e.Address, c.address);
                              EXPECT_EQ(e.AnyZone, c.any[0]);
                              EXPECT_EQ(e.AnyNet, c.any[1]);
                              EXPECT_EQ(e.AnyNode, c.any[2]);
                              EXPECT_EQ(e.AnyPoint, c.any[3]);
                            },
                        .refused = [&](const test::IniOutcome& r, const std::string&) { EXPECT_TRUE(filter(r).empty()); }});
  }
}

TEST(FilterSettingsTest, KeysAndErrors) {
  using Check = std::function<void(const test::ConfigParts&, const std::string& base)>;
  // Refused rows may leave check null because CheckIniCase calls the accepted callback only when
  // the reason is empty. The "$" in MINSIZE=$100 is part of the INI value and marks hexadecimal, 1
  // * 256 = 256; it is unrelated to the "$" that opens a reason.
  const struct {
    std::string line;
    std::string reason;  // "$" stands for the INI directory
    Check check;
  } cases[] = {
      {"MINSIZE=0", "", [](const test::ConfigParts& s, auto&) { EXPECT_EQ(s.netmail.MINSIZE, 0); }},
      {"MINSIZE=$100", "", [](const test::ConfigParts& s, auto&) { EXPECT_EQ(s.netmail.MINSIZE, 256); }},
      {"MINSIZE=100000", "", [](const test::ConfigParts& s, auto&) { EXPECT_EQ(s.netmail.MINSIZE, 100000); }},
      {"HOLDDAYS=30", "", [](const test::ConfigParts& s, auto&) { EXPECT_EQ(s.netmail.HOLDDAYS, 30); }},
      {"ATTACHMESSAGE=YES", "", [](const test::ConfigParts& s, auto&) { EXPECT_TRUE(s.netmail.ATTACHMESSAGE); }},
      {"attachpath=yes", "", [](const test::ConfigParts& s, auto&) { EXPECT_TRUE(s.netmail.ATTACHPATH); }},
      {"ATTACHPATH=JA", "invalid command: ATTACHPATH=JA", nullptr},
      {"ATTACHPATH= YES", "invalid command: ATTACHPATH= YES", nullptr},
      {"ATTACHPATH =YES", "invalid command: ATTACHPATH =YES", nullptr},
      {"FILEPATH=fwd", "",
       [](const test::ConfigParts& s, const std::string& base) { EXPECT_EQ(s.netmail.FILEPATH, base + "fwd/"); }},
      {"DOMAIN=21,fsxNet,fsxout", "",
       [](const test::ConfigParts& s, auto&) {
         ASSERT_EQ(s.bink.domains.size(), 1u);
         EXPECT_EQ(s.bink.domains[0].Zone, 21);
         EXPECT_EQ(s.bink.domains[0].Domain, "fsxNet");
         // The domain's directory stays as written, without the INI directory or a closing slash,
         // unlike FILEPATH and the route directories.
         EXPECT_EQ(s.bink.domains[0].OutboundDir, "fsxout");
       }},
      {"DOMAIN=21,fsxnet", "invalid command: DOMAIN=21,fsxnet", nullptr},
      {"AKA=2:246/99", "",
       [](const test::ConfigParts& s, auto&) {
         // The first address is the 2:246/1234.5 that ForwardingIni supplies, so the one under
         // test is at index 1.
         ASSERT_EQ(s.netmail.akas.size(), 2u);
         EXPECT_EQ(s.netmail.akas[1], (FidoAddress{2, 246, 99, 0, false}));
         // Both addresses are in zone 2 here. The AKA=3:1/2 row shows that the first address
         // decides: the main zone stays 2 although a zone 3 address follows.
         EXPECT_EQ(s.bink.BinkMainZone, 2);
       }},
      {"AKA=3:1/2", "", [](const test::ConfigParts& s, auto&) { EXPECT_EQ(s.bink.BinkMainZone, 2); }},
      {"AKA=2/246", "bad address:AKA=2/246", nullptr},
      {"AKA", "bad address:AKA", nullptr},
      {"SENDMSG=MSG,netmail,ATTACH,1,2", "",
       [](const test::ConfigParts& s, const std::string& base) {
         const SendRoute& r = s.netmail.SENDMSG;
         EXPECT_EQ(r.Format, kRouteFormatMsg);
         // A relative route directory is joined to the INI's directory and gets a closing slash.
         EXPECT_EQ(r.Directory, base + "netmail/");
         EXPECT_FALSE(r.Binkley);
         EXPECT_EQ(r.NoticeAttribute, 1);
         EXPECT_EQ(r.AttachAttribute, 2);
       }},
      {"SENDPKT=PKT,,BINKLEY,257", "",
       [](const test::ConfigParts& s, auto&) {
         // A BINKLEY route may have an empty directory and a single number, which sets the notice
         // attribute and leaves the attach attribute at its default of 913. ATTACH with a single
         // number is refused, as the row ending in 385 shows.
         const SendRoute& r = s.netmail.SENDPKT;
         EXPECT_EQ(r.Format, kRouteFormatPkt);
         EXPECT_EQ(r.Directory, "");
         EXPECT_TRUE(r.Binkley);
         EXPECT_EQ(r.NoticeAttribute, 257);
         EXPECT_EQ(r.AttachAttribute, 913);  // kept
       }},
      {"SENDMSG=pkt,netmail/,binkley,1,2", "",
       [](const test::ConfigParts& s, auto&) {
         // The lower-case words pkt and binkley are accepted, and the format named in the line
         // replaces the SENDMSG default of MSG.
         EXPECT_EQ(s.netmail.SENDMSG.Format, kRouteFormatPkt);
         EXPECT_TRUE(s.netmail.SENDMSG.Binkley);
       }},
      {"SENDMSG=MSG,netmail,ATTACH,385", "invalid command: SENDMSG=MSG,netmail,ATTACH,385", nullptr},
      {"SENDMSG=MSG,,CRASH,1,2", "invalid command: SENDMSG=MSG,,CRASH,1,2", nullptr},
      {"SENDPKT=ZIP,,ATTACH,1,2", "invalid command: SENDPKT=ZIP,,ATTACH,1,2", nullptr},
      {"SENDMSG=MSG,nodir,ATTACH,1,2", "$nodir/ doesn't exist", nullptr},
      {"SENDMSG", "invalid command: SENDMSG", nullptr},
      {"OUTBOUND=out", "invalid command: OUTBOUND=out", nullptr},
      {"[GENERAL]", "invalid command: [GENERAL]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::CheckIniCase(
        {ForwardingIni("+2:246/1234", c.line), kSettingLine, c.reason},
        {.make_directories = MakeDirectories,
         .accepted = [&](const test::IniOutcome& r, const std::string& base) { c.check(*r.config, base); },
         // No route directory is ever created.
         .always = [](const test::IniOutcome&, const std::string& base) {
           EXPECT_FALSE(std::filesystem::exists(base + "nodir"));
         }});
  }
}

TEST(FilterSettingsTest, DefaultsWithoutTheKeys) {
  TempDir dir;
  MakeDirectories(dir);
  // The blank setting line is accepted and changes nothing, so what follows are the values a
  // configuration gets when it names no key beyond AKA and OUTBOUNDPATH.
  auto r = ReadIni(dir, ForwardingIni("+2:246/1234", ""));
  ASSERT_EQ(r->output, "");
  const NetmailTables& n = r->config->netmail;
  EXPECT_EQ(n.MINSIZE, 2048);
  EXPECT_EQ(n.HOLDDAYS, 14);
  EXPECT_FALSE(n.ATTACHMESSAGE);
  EXPECT_FALSE(n.ATTACHPATH);
  // The two routes share these defaults and differ only in their format, which is checked after
  // the loop.
  for (const SendRoute* route : {&n.SENDMSG, &n.SENDPKT}) {
    EXPECT_EQ(route->Directory, "");
    EXPECT_FALSE(route->Binkley);
    EXPECT_EQ(route->NoticeAttribute, 385);
    EXPECT_EQ(route->AttachAttribute, 913);
  }
  EXPECT_EQ(n.SENDMSG.Format, kRouteFormatMsg);
  EXPECT_EQ(n.SENDPKT.Format, kRouteFormatPkt);
  // FILEPATH takes EXTRACTPATH; no Binkley route, so the outbound stays unset.
  EXPECT_EQ(n.FILEPATH, dir.path() + "ex/");
  EXPECT_EQ(r->config->bink.BinkBaseDir, "");
  // The buffer depends on the filter being in use and not on a Binkley route, so it has its full
  // size here as well.
  EXPECT_EQ(r->config->bink.WorkBuffer.size(), kForwardWorkBufferSize);
}

TEST(FilterSettingsTest, BinkOutFailureWhileAddingADomain) {
  TempDir dir;
  MakeDirectories(dir);
  // ReadIni runs the callback before it reads the file, so the capacity is already 0 when the
  // DOMAIN line tries to add its entry.
  auto r = ReadIni(dir, ForwardingIni("+2:246/1234", "DOMAIN=21,fsx,fsxout"),
                   [](test::ConfigParts& s) { s.bink.domain_capacity = 0; });
  EXPECT_EQ(r->output, ErrorAt(kSettingLine, "error calling an BinkOut function"));
}

TEST(TextSectionsTest, EveryLineButCommentsAndEndIsText) {
  TempDir dir;
  MakeDirectories(dir);
  auto r = ReadIni(dir, kBaseGeneral + "[END]\n[SHORTTEXT]\n  first  \n\n; comment\n[GENERAL]\n" +
                            std::string(130, 'x') + "\n[end]\n[SENDTEXT]\nSubject\n\n[END]\n");
  ASSERT_EQ(r->output, "");
  const NetmailTables& n = r->config->netmail;
  // Six lines stand between [SHORTTEXT] and [end]; the comment is dropped and the 130-character
  // line is cut to 127, which leaves the blank line, [GENERAL] and two others.
  ASSERT_EQ(n.ShortText.size(), 4u);
  EXPECT_EQ(n.ShortText[0], "first");
  EXPECT_EQ(n.ShortText[1], "");
  EXPECT_EQ(n.ShortText[2], "[GENERAL]");
  EXPECT_EQ(n.ShortText[3], std::string(127, 'x'));
  ASSERT_EQ(n.SendText.size(), 2u);
  EXPECT_EQ(n.SendText[1], "");
}

// Checks after the last line when the netmail filter is in use.
TEST(FinalChecksTest, ForwardingNeedsAkaTextsAndDirectories) {
  // This part is 8 lines long and has neither an AKA nor texts, so each row adds what it needs to
  // get as far as the check it is about.
  const std::string filter = kBaseGeneral + "[END]\n[NETMAILFILTER]\n+2:246/1234\n[END]\n";
  const struct {
    std::string name;
    std::string ini;
    std::string reason;  // "$" stands for the INI directory
  } cases[] = {
      {"no aka", filter + kTexts, "no aka adress defined"},
      {"no short text", filter + "[FILTERSETTINGS]\nAKA=2:246/1\n[END]\n[SENDTEXT]\na\nb\n[END]\n",
       "no message text defined"},
      {"one send text line",
       filter + "[FILTERSETTINGS]\nAKA=2:246/1\n[END]\n[SHORTTEXT]\na\n[END]\n[SENDTEXT]\na\n[END]\n",
       "no message text defined"},
      {"binkley without outbound",
       filter + "[FILTERSETTINGS]\nAKA=2:246/1\nSENDPKT=PKT,,BINKLEY,1\n[END]\n" + kTexts,
       "the spezified Binkley-Outbound does not exist"},
      {"binkley with a missing outbound",
       filter + "[FILTERSETTINGS]\nAKA=2:246/1\nOUTBOUNDPATH=nowhere\nSENDPKT=PKT,,BINKLEY,1\n[END]\n" +
           kTexts,
       "the spezified Binkley-Outbound does not exist"},
      {"missing file path", filter + "[FILTERSETTINGS]\nAKA=2:246/1\nFILEPATH=nofwd\n[END]\n" + kTexts,
       "$nofwd/ doesn't exist"},
      // A missing FILEPATH does not stop the checks: a later failure replaces it.
      {"missing file path and no aka", filter + "[FILTERSETTINGS]\nFILEPATH=nofwd\n[END]\n" + kTexts,
       "no aka adress defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors found after reading are reported at the last line. Each INI ends with a newline, so
    // counting newlines gives that number: the "no aka" row has 8 lines from filter and 7 from
    // kTexts, so 15.
    const int last_line = static_cast<int>(std::count(c.ini.begin(), c.ini.end(), '\n'));
    test::CheckIniCase({c.ini, last_line, c.reason},
                       {.make_directories = MakeDirectories,
                        // The work buffer of the forwarding exists even after an error.
                        .refused = [](const test::IniOutcome& r, const std::string&) {
                          EXPECT_EQ(r.config->bink.WorkBuffer.size(), kForwardWorkBufferSize);
                        },
                        .output_before_error = true});
  }
}

TEST(FinalChecksTest, WithoutFilterNothingOfTheForwardingIsRequired) {
  TempDir dir;
  MakeDirectories(dir);
  // With a filter, a Binkley route without an outbound, AKA or texts would be refused; without
  // one, the same settings pass silently.
  auto r = ReadIni(dir, kBaseGeneral + "[END]\n[FILTERSETTINGS]\nSENDPKT=PKT,,BINKLEY,1\n[END]\n");
  EXPECT_EQ(r->output, "");
  EXPECT_EQ(r->code(), 0);
  EXPECT_TRUE(r->config->bink.WorkBuffer.empty());
  // The fallback to EXTRACTPATH belongs to forwarding too, so FILEPATH stays empty although
  // EXTRACTPATH is set.
  EXPECT_EQ(r->config->netmail.FILEPATH, "");
}

TEST(FinalChecksTest, BinkleyRouteHandsTheOutboundToBinkOut) {
  TempDir dir;
  MakeDirectories(dir);
  // The Binkley route is what passes OUTBOUNDPATH=out on: it is split into the parent directory,
  // with its slash, and the last name. The defaults test has the same OUTBOUNDPATH but no such
  // route, and its base directory stays empty.
  auto r = ReadIni(dir, ForwardingIni("+*:*/*", "SENDMSG=MSG,netmail,BINKLEY,1"));
  ASSERT_EQ(r->output, "");
  const BinkOut& b = r->config->bink;
  EXPECT_EQ(b.BinkBaseDir, dir.path());
  EXPECT_EQ(b.BinkOutboundName, "out");
  EXPECT_EQ(b.BinkMainZone, 2);
  EXPECT_TRUE(BinkOutReady(b));
}

}  // namespace
}  // namespace qs
