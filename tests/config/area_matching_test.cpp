// Area and address matching over hand-built tables.
#include "config/area_matching.h"

#include <gtest/gtest.h>

#include "config/area_tables.h"
#include "config/netmail_tables.h"
#include "config/settings.h"

namespace qs {
namespace {

// Short name that keeps the address tables below readable; the formatted results show its value,
// 65534.
constexpr uint16_t W = kAddressWildcard;

// Pins down which texts parse and how the result prints. A wildcard part prints as its number,
// except that a wildcard zone is left out together with its colon. A "*" as the point parses as
// point 0 with HasPoint set, unlike the other parts, where it gives the wildcard.
TEST(FidoAddressTest, ParseAndFormat) {
  const struct {
    const char* text;
    bool ok;
    FidoAddress address;
    const char* formatted;
  } cases[] = {
      {"2:246/1234.5", true, {2, 246, 1234, 5, true}, "2:246/1234.5"},
      {"2:246/1234", true, {2, 246, 1234, 0, false}, "2:246/1234"},
      {"2:246/1234.0", true, {2, 246, 1234, 0, true}, "2:246/1234.0"},
      {"2:246/*", true, {2, 246, W, 0, false}, "2:246/65534"},
      {"*:*/*", true, {W, W, W, 0, false}, "65534/65534"},
      {"2:246/1234.*", true, {2, 246, 1234, 0, true}, "2:246/1234.0"},
      {"1:2/3/4", true, {1, 2, 34, 0, false}, "1:2/34"},  // a stray character inside is dropped
      {"2:246", false, {}, ""},
      {"246/1234", false, {}, ""},
      {"2/246:1", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from values no case produces, so that a refused text which still changed a field
    // would show.
    FidoAddress a{7, 7, 7, 7, true};
    EXPECT_EQ(ParseAddress(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.address);
      EXPECT_EQ(FormatAddress(a), c.formatted);
    } else {
      EXPECT_EQ(a, (FidoAddress{7, 7, 7, 7, true}));  // untouched
    }
  }
  // Only the wildcard zone is dropped from the text; zone 0 on the next line is printed like an
  // ordinary number.
  EXPECT_EQ(FormatAddress({W, 246, 1234, 0, false}), "246/1234");
  EXPECT_EQ(FormatAddress({0, 0, 0, 0, false}), "0:0/0");
}

// The pattern has to fit the start of the text, not all of it, so "FIDO" takes "FIDO.GER" and the
// empty pattern takes everything. The reverse fails: "FIDO.GER" is longer than "FIDO". "*B*A" on
// "ABBA" needs the second star to skip the inner B, and letter case counts at this level.
TEST(WildcardMatchTest, PrefixSemantics) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"FIDO.*", "FIDO.GER", true},   {"*.GER", "FIDO.GER", true},
      {"FIDO", "FIDO.GER", true},     {"FIDO.GEX", "FIDO.GER", false},
      {"*", "ANYTHING", true},        {"*", "", true},
      {"", "", true},                 {"", "FIDO", true},
      {"*GER", "FIDO.GER.TEST", true}, {"FIDO.GER", "FIDO", false},
      {"F*O*R", "FIDO.GER", true},    {"F*X", "FIDO.GER", false},
      {"*.GER", "FIDO.AT", false},    {"fido", "FIDO", false},
      {"**", "X", true},              {"A*", "A", true},
      {"*B*A", "ABBA", true},         {"FI*DO", "FIXX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

TEST(DecodeAreaLookupTest, LastMatchingEntryDecides) {
  AreaTables t;
  // With no entries at all every area is decoded; the table only starts to restrict once it has
  // lines.
  EXPECT_TRUE(IsDecodeArea(t, "ANY"));
  // "-*" shuts out everything and the later "+FIDO.GER" lets one group back in.
  // "FIDO.GER.BINARIES" comes along because patterns match as prefixes, while the empty area name
  // fits only "*" and stays excluded.
  t.DecodeAreaTable = {{false, "*"}, {true, "FIDO.GER"}};
  EXPECT_TRUE(IsDecodeArea(t, "fido.ger"));
  EXPECT_TRUE(IsDecodeArea(t, "FIDO.GER.BINARIES"));
  EXPECT_FALSE(IsDecodeArea(t, "FIDO.AT"));
  EXPECT_FALSE(IsDecodeArea(t, ""));
  // The same two entries the other way round: "-*" now comes last and overrides the include, so
  // the order of the table must be preserved.
  t.DecodeAreaTable = {{true, "FIDO.GER"}, {false, "*"}};
  EXPECT_FALSE(IsDecodeArea(t, "FIDO.GER"));
  t.DecodeAreaTable = {{true, "FIDO.GER"}, {false, "*"}, {true, "\x8E" "RGER"}};
  EXPECT_TRUE(IsDecodeArea(t, "\x84rger"));  // code page 437 umlauts compare upper-cased
}

// An entry counts only when its kind bit is set and its pattern fits, and the last such entry
// wins. "FIDO.BIN" as a message is shortened, since the ModifyDelete entry covers packets and text
// but not messages. Without an area name the patterns are not compared and ModifyNo entries are
// passed over, so a packet gets ModifyDelete from "FIDO.BIN" although "LOCAL" comes later.
TEST(ModifyModeLookupTest, KindsAreasAndTextFiles) {
  AreaTables t;
  t.ModifyAreaTable = {
      {"*", ModifyShorten, KindFidoPacket | KindFidoMessage},
      {"FIDO.BIN", ModifyDelete, KindFidoPacket | KindText},
      {"LOCAL", ModifyNo, KindFidoPacket},
      {"", ModifyMayDelete, KindZConnect},
  };
  const struct {
    uint8_t kind;
    const char* area;
    uint8_t mode;
  } cases[] = {
      {KindFidoPacket, "FIDO.GER", ModifyShorten},
      {KindFidoPacket, "fido.bin", ModifyDelete},
      {KindFidoMessage, "FIDO.BIN", ModifyShorten},
      {KindFidoPacket, "LOCAL", ModifyNo},
      {KindFidoPacket, "", ModifyDelete},       // no area: the last entry with an action counts
      {KindText, "FIDO.BIN", ModifyShorten},  // text files are shortened, never deleted
      {KindText, "", ModifyShorten},
      {KindText, "OTHER", ModifyNo},
      {KindZConnect, "/Z/NETZ", ModifyMayDelete},  // empty pattern matches every area
      {KindZConnect, "", ModifyMayDelete},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModifyModeFor(t, c.kind, c.area), c.mode) << int(c.kind) << " " << c.area;
  }
  t.ModifyAreaTable = {{"*", ModifyMayDelete, KindText}};
  // ModifyMayDelete is also reduced to shortening for text files, not just ModifyDelete.
  EXPECT_EQ(ModifyModeFor(t, KindText, "X"), ModifyShorten);
  t.ModifyAreaTable = {{"*", ModifyDelete, KindFidoPacket}, {"A", ModifyNo, KindFidoPacket}};
  // The later ModifyNo is skipped when no area is known, but on the next line it overrides "*" for
  // area A.
  EXPECT_EQ(ModifyModeFor(t, KindFidoPacket, ""), ModifyDelete);
  EXPECT_EQ(ModifyModeFor(t, KindFidoPacket, "A"), ModifyNo);
}

// Here the first fitting entry wins, unlike the decode and modify tables. An entry fits when each
// condition it has switched on is met: "car.jpg" in PICS.CARS fits the first and the third entry
// and goes to "/pics/", while "readme.txt" fails the JPG condition and falls through to
// "/pics/other/". Only the last extension counts, so "archive.tar.gz" is a GZ file and ends at the
// settings.
TEST(ExtractPathLookupTest, FirstFittingEntryElseTheSettings) {
  Settings s;
  s.EXTRACTPATH = "/files/";
  s.DUPEHANDLING = kDupeCompare;
  AreaTables t;
  t.ExtractPathTable = {
      {"/pics/", kDupeRename, true, "PICS.*", true, "JPG"},
      {"/zips/", kDupeSkip, false, "", true, "ZIP"},
      {"/pics/other/", kDupeKeep, true, "PICS.*", false, ""},
      {"/long/", kDupeOverwrite, false, "", true, "TAR"},
  };
  const struct {
    const char* area;
    const char* file;
    const char* path;
    uint8_t dupe;
  } cases[] = {
      {"pics.cars", "car.jpg", "/pics/", kDupeRename},
      {"PICS.CARS", "car.JPG", "/pics/", kDupeRename},
      {"FIDO.GER", "pic.zip", "/zips/", kDupeSkip},
      {"PICS.CARS", "pic.zip", "/zips/", kDupeSkip},
      {"PICS.CARS", "readme.txt", "/pics/other/", kDupeKeep},
      {"FIDO.GER", "readme.txt", "/files/", kDupeCompare},
      {"FIDO.GER", "noextension", "/files/", kDupeCompare},
      {"FIDO.GER", "archive.tar.gz", "/files/", kDupeCompare},
      {"FIDO.GER", "archive.tarball", "/long/", kDupeOverwrite},  // extension cut to 3
      {"", "pic.zip", "/zips/", kDupeSkip},
  };
  for (const auto& c : cases) {
    // Neither start value is a valid answer, so the fallback to the settings must also write both
    // results.
    std::string path = "unset";
    uint8_t dupe = 99;
    ExtractPathFor(s, t, c.area, c.file, path, dupe);
    EXPECT_EQ(path, c.path) << c.area << " " << c.file;
    EXPECT_EQ(dupe, c.dupe) << c.area << " " << c.file;
  }
}

// Covers how address, user name and order combine. An entry without a point covers the node and
// its points; one with point 0 covers the node alone, whether or not the address spells out the
// ".0".
TEST(NetmailFilterLookupTest, LastMatchDecides) {
  NetmailTables t;
  // An empty filter is reported as inactive and matches nobody, so callers can tell "no filter"
  // from "not included".
  EXPECT_FALSE(NetmailFilterActive(t));
  EXPECT_FALSE(NetmailFilterCheck(t, {2, 246, 1234, 0, false}, "anyone"));
  // Builds an entry with the Any flags derived from the address. A wildcard point counts only
  // together with HasPoint.
  auto entry = [](bool include, std::string name, FidoAddress a) {
    NetmailFilterEntry e;
    e.Include = include;
    e.Name = std::move(name);
    e.Address = a;
    e.AnyZone = a.Zone == W;
    e.AnyNet = a.Net == W;
    e.AnyNode = a.Node == W;
    e.AnyPoint = a.HasPoint && a.Point == W;
    return e;
  };
  // 3:5/5.9 fits both of the last two entries: the zone is excluded first and the point entry,
  // being later, includes it again. 3:5/6 fits only the exclusion.
  t.filter = {
      entry(true, "", {2, 246, 1234, 0, false}),       // node and all its points
      entry(true, "HANS MUSTER", {2, 240, W, 0, false}),  // one user, every node of the net
      entry(true, "", {1, 1, 1, 0, true}),             // only the node itself
      entry(false, "", {3, W, W, 0, false}),
      entry(true, "", {3, 5, 5, W, true}),             // every point of 3:5/5
  };
  EXPECT_TRUE(NetmailFilterActive(t));
  const struct {
    FidoAddress address;
    const char* name;
    bool match;
  } cases[] = {
      {{2, 246, 1234, 0, false}, "Anyone", true},
      {{2, 246, 1234, 7, true}, "Anyone", true},
      {{2, 246, 1235, 0, false}, "Anyone", false},
      {{2, 240, 17, 0, false}, "hans muster", true},
      {{2, 240, 17, 3, true}, "Hans Muster", true},
      {{2, 240, 17, 0, false}, "Erika", false},
      {{1, 1, 1, 0, false}, "x", true},
      {{1, 1, 1, 0, true}, "x", true},
      {{1, 1, 1, 2, true}, "x", false},
      {{3, 5, 5, 9, true}, "x", true},
      {{3, 5, 6, 0, false}, "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetmailFilterCheck(t, c.address, c.name), c.match) << FormatAddress(c.address);
  }
  // A later "-" for the whole zone excludes a node an earlier "+" named.
  t.filter = {entry(true, "", {2, 246, 1234, 0, false}), entry(false, "", {2, W, W, 0, false})};
  EXPECT_FALSE(NetmailFilterCheck(t, {2, 246, 1234, 0, false}, "x"));
}

// The first aka of the zone is taken, so zone 1 gives 1:10/20 and not 1:99/99. A zone without an
// aka of its own, such as 21 or 3, gets the first aka in the table, and an empty table formats as
// "0:0/0".
TEST(AkaTest, ZoneOrFirst) {
  NetmailTables t;
  EXPECT_EQ(FormatAkaForZone(t, 2), "0:0/0");
  t.akas = {{2, 246, 1234, 5, true}, {1, 10, 20, 0, false}, {1, 99, 99, 0, false}};
  EXPECT_EQ(AkaForZone(t, 1), (FidoAddress{1, 10, 20, 0, false}));
  EXPECT_EQ(AkaForZone(t, 2), (FidoAddress{2, 246, 1234, 5, true}));
  EXPECT_EQ(AkaForZone(t, 21), (FidoAddress{2, 246, 1234, 5, true}));
  EXPECT_EQ(FormatAkaForZone(t, 1), "1:10/20");
  EXPECT_EQ(FormatAkaForZone(t, 3), "2:246/1234.5");
}

}  // namespace
}  // namespace qs
