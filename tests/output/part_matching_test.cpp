// The analysis stage: which stored parts become chains, and which chains are
// complete.
#include <gtest/gtest.h>

#include "output/file_creation.h"
#include "output/part_matching.h"
#include "output_fixture.h"

namespace qs {
namespace {

using test::PartSpec;

// Checks how AnalyseDatabase links stored parts through the next field of their records and marks
// the head of a complete chain as ready. A test stores parts in the fixture's fresh database, may
// alter records or settings, runs the analysis and reads the records back. Records are numbered
// from 1 in storing order, so expected chains list record numbers, not part numbers. The table
// covers joining and completeness; the tests after it cover dates, deletions, loops and the
// conditions for running.
constexpr uint8_t kBE = MarkBegin | MarkEnd;
constexpr uint8_t kB = MarkBegin;
constexpr uint8_t kE = MarkEnd;

// The default subject and area are the same for each part, so parts can join unless a case
// overrides them.
PartSpec Part(uint16_t part, uint16_t parts, uint8_t marks, std::string mark = "prog.zip [x]",
              std::string area = "FIDO.BIN") {
  PartSpec p;
  p.part = part;
  p.parts = parts;
  p.marks = marks;
  p.mark = std::move(mark);
  p.area = std::move(area);
  return p;
}
// These pieces carry no part number or total. The subject stays at the PartSpec default, so cases
// about differing subjects have to set p.mark themselves.
PartSpec Split(uint16_t split, uint16_t splits, uint8_t marks, std::string split_mark) {
  PartSpec p;
  p.part = kNoNumber;
  p.parts = kNoNumber;
  p.split = split;
  p.splits = splits;
  p.marks = marks;
  p.split_mark = std::move(split_mark);
  return p;
}
// Coding 4 is the type for which a missing begin or end mark can be accepted, depending on the
// settings.
PartSpec Base64(uint16_t part, uint16_t parts, uint8_t marks) {
  PartSpec p = Part(part, parts, marks, "mime posting");
  p.coding = 4;
  return p;
}

struct MatchCase {
  const char* what;
  std::vector<PartSpec> parts;
  std::vector<std::vector<int32_t>> ready_chains;  // chains of the ready heads, in record order
  bool force = false;
  uint8_t base64_header = kBase64HeaderAuto;
};
// A failing case names itself by its text, not by its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

using AnalysisTest = test::OutputTest;

class PartMatchingTest : public test::OutputTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(PartMatchingTest, LinksAndMarks) {
  const MatchCase& c = GetParam();
  s.settings.FORCEFILEJOINING = c.force;
  s.settings.USEBASE64HEADER = c.base64_header;
  Store(c.parts);
  // Both settings must be in place by now. The fixture has set x_given; without it the analysis
  // would not run here, since no message was decoded.
  AnalyseDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  std::vector<std::vector<int32_t>> chains;
  for (int32_t head : ReadyHeads()) {
    // ChainFrom stops at MarkChainEnd, at a next of 0 or after 100 entries, so a loop would give a
    // wrong chain instead of hanging the test.
    chains.push_back(ChainFrom(head));
    EXPECT_TRUE(Record(head).marks & MarkComplete);
  }
  EXPECT_EQ(chains, c.ready_chains);
  // Every linked entry but a head carries MarkSuccessor.
  for (const auto& chain : chains) {
    for (size_t k = 1; k < chain.size(); ++k) EXPECT_TRUE(Record(chain[k]).marks & MarkSuccessor);
  }
}

// Links follow part numbers: with parts 1, 3, 2 in records 1, 2, 3 the chain is 1, 3, 2. Normally
// it starts at a begin mark and is whole when no part is missing and the last has an end mark. One
// part with both marks is whole as 2 of 2, but not as 1 of 3. Forced joining accepts even that,
// yet insists on the end mark. BASE64 may lack the begin mark under AUTO and NO; the end mark may
// be absent if a begin mark exists or NO is set, provided the numbering shows nothing missing.
INSTANTIATE_TEST_SUITE_P(
    Passes, PartMatchingTest,
    ::testing::Values(
        MatchCase{"one message with begin and end", {Part(1, 1, kBE)}, {{1}}},
        MatchCase{"parts 1, 3, 2 stored in that order",
                  {Part(1, 3, kB), Part(3, 3, kE), Part(2, 3, 0)},
                  {{1, 3, 2}}},
        MatchCase{"parts 3, 2, 1", {Part(3, 3, kE), Part(2, 3, 0), Part(1, 3, kB)}, {{3, 2, 1}}},
        MatchCase{"a missing part keeps the chain incomplete", {Part(1, 3, kB), Part(3, 3, kE)}, {}},
        MatchCase{"a mark that begins another matches",
                  {Part(1, 2, kB, "prog.zip"), Part(2, 2, kE, "prog.zip (resent)")},
                  {{1, 2}}},
        MatchCase{"marks that differ inside their common length do not",
                  {Part(1, 2, kB, "progA.zip"), Part(2, 2, kE, "progB.zip")},
                  {}},
        MatchCase{"equal subjects in two areas stay apart",
                  {Part(1, 2, kB, "m", "AREA.ONE"), Part(1, 2, kB, "m", "AREA.TWO"), Part(2, 2, kE, "m", "AREA.TWO"),
                   Part(2, 2, kE, "m", "AREA.ONE")},
                  {{1, 4}, {2, 3}}},
        MatchCase{"a part with a begin line is no successor",
                  {Part(1, 2, kB), Part(2, 2, kBE)},
                  {{2}}},
        MatchCase{"forced joining: a begin part becomes a successor",
                  {Part(1, 2, kB), Part(2, 2, kBE)},
                  {{1, 2}},
                  true},
        MatchCase{"forced joining: an end part gets a successor; the last needs MarkEnd",
                  {Part(1, 3, kBE), Part(2, 3, kE), Part(3, 3, 0)},
                  {},
                  true},
        MatchCase{"forced joining: complete when the last carries MarkEnd",
                  {Part(1, 3, kBE), Part(2, 3, 0), Part(3, 3, kE)},
                  {{1, 2, 3}},
                  true},
        MatchCase{"split pieces by split mark, out of order",
                  {Split(3, 3, kE, "XYZ"), Split(1, 3, kB, "XYZ"), Split(2, 3, 0, "XYZ")},
                  {{2, 3, 1}}},
        MatchCase{"split pieces of different subjects join by equal split mark",
                  {Split(1, 2, kB, "XYZ"), Part(7, 7, kBE, "between"),
                   [] { PartSpec p = Split(2, 2, kE, "XYZ"); p.mark = "other subject"; return p; }()},
                  {{1, 3}, {2}}},
        MatchCase{"split marks must be equal",
                  {Split(1, 2, kB, "XYZ"), [] { PartSpec p = Split(2, 2, kE, "XYW"); p.mark = "other subject"; return p; }()},
                  {}},
        MatchCase{"split pieces without mark in the following record",
                  {Split(1, 2, kB, ""), Split(2, 2, kE, "")},
                  {{1, 2}}},
        MatchCase{"split pieces of one part anywhere (equal part number)",
                  {[] { PartSpec p = Part(1, 1, kB); p.split = 1; p.splits = 2; return p; }(),
                   Part(9, 9, kBE, "other"),
                   [] { PartSpec p = Part(1, 1, kE); p.split = 2; p.splits = 2; return p; }()},
                  {{1, 3}, {2}}},
        MatchCase{"BASE64 without header, AUTO: split 1 of part 1 heads",
                  {Base64(1, 2, 0), Base64(2, 2, kE)},
                  {{1, 2}}},
        MatchCase{"BASE64 without header, AUTO: part 2 alone heads nothing",
                  {Base64(2, 2, kE)},
                  {}},
        MatchCase{"BASE64 without header, AUTO: unknown total heads",
                  {Base64(kNoNumber, kNoNumber, kE)},
                  {{1}}},
        MatchCase{"BASE64 without header, YES: never a head",
                  {Base64(1, 2, 0), Base64(2, 2, kE)},
                  {},
                  false,
                  kBase64HeaderYes},
        MatchCase{"BASE64 without header, NO: complete whatever its end",
                  {Base64(kNoNumber, kNoNumber, 0)},
                  {{1}},
                  false,
                  kBase64HeaderNo},
        MatchCase{"BASE64 without header, NO: an announced total still needs its last part",
                  {Base64(1, 2, 0)},
                  {},
                  false,
                  kBase64HeaderNo},
        MatchCase{"an end in part 1 of 3 heads no whole file",
                  {Part(1, 3, kBE)},
                  {}},
        MatchCase{"forced joining takes the end of part 1 of 3",
                  {Part(1, 3, kBE)},
                  {{1}},
                  true},
        // A BASE64 body whose last line is full and unpadded has no end mark.
        MatchCase{"BASE64 with header, no end mark: one unnumbered message is whole",
                  {Base64(kNoNumber, kNoNumber, kB)},
                  {{1}}},
        MatchCase{"BASE64 with header, no end mark: whole once every numbered part is in",
                  {Base64(1, 3, kB), Base64(3, 3, 0), Base64(2, 3, 0)},
                  {{1, 3, 2}}},
        MatchCase{"BASE64 with header, no end mark: a missing last part keeps it waiting",
                  {Base64(1, 3, kB), Base64(2, 3, 0)},
                  {}},
        MatchCase{"BASE64 with header, no end mark: a missing split piece keeps it waiting",
                  {[] { PartSpec p = Base64(kNoNumber, kNoNumber, kB); p.split = 1; p.splits = 2; return p; }()},
                  {}},
        MatchCase{"BASE64 with header, no end mark: forced joining still needs the end",
                  {Base64(kNoNumber, kNoNumber, kB)},
                  {},
                  true},
        MatchCase{"BASE64 without header, no end mark: never whole under AUTO",
                  {Base64(1, 2, 0), Base64(2, 2, 0)},
                  {}},
        MatchCase{"different coding types stay apart",
                  {Part(1, 2, kB), [] { PartSpec p = Part(2, 2, kE); p.coding = 2; return p; }()},
                  {}}));

// Day 14 is the date of the part that is two days old, and the older part takes it over. Part 3 is
// not stored, so links and dates are settled even for a chain that is not ready.
TEST_F(AnalysisTest, ChainDatesMoveToTheNewestPart) {
  std::vector<PartSpec> parts = {Part(1, 3, kB), Part(2, 3, 0)};
  parts[0].days_old = 9;
  parts[1].days_old = 2;
  Store(parts);
  AnalyseDatabase(s);
  EXPECT_EQ(Record(1).date.day, 14);
  EXPECT_EQ(Record(2).date.day, 14);
  EXPECT_EQ(Record(1).next, 2);
  EXPECT_FALSE(Record(1).marks & MarkFileReady);
}

// Both copies of part 2 fit behind part 1. With the first one deleted before the analysis, the
// second takes its place and the chain is still complete.
TEST_F(AnalysisTest, DeletedEntriesTakePartInNothing) {
  // Two copies of part 2 (with other bytes: an identical one is not stored twice).
  std::vector<PartSpec> parts = {Part(1, 2, kB), Part(2, 2, kE), Part(2, 2, kE)};
  parts[2].data = "data, sent again";
  Store(parts);
  Rewrite(2, [](PartRecord& r) { r.marks |= MarkDeleted; });
  AnalyseDatabase(s);
  EXPECT_EQ(ChainFrom(1), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Record(2).marks & (MarkSuccessor | MarkChainEnd), 0);
  EXPECT_EQ(ReadyHeads(), (std::vector<int32_t>{1}));
}

// Records 1 and 2 are made to point at each other. The analysis has to cut the reference leading
// back to the head, because following it would never end.
TEST_F(AnalysisTest, LoopsAreCutNeverFollowed) {
  Store({Part(1, 3, kB), Part(2, 3, 0)});
  Rewrite(1, [](PartRecord& r) { r.next = 2; });
  Rewrite(2, [](PartRecord& r) {
    r.next = 1;
    r.marks |= MarkSuccessor;
  });
  AnalyseDatabase(s);
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(Record(2).next, 0);
  // Log closes the log file first, so that lines still buffered are on disk when it is read.
  EXPECT_NE(Log().find("invalid reference in database fixed (2)"), std::string::npos);
  // Part 3 of 3 was not stored, so the repaired chain stays incomplete.
  EXPECT_TRUE(ReadyHeads().empty());
}

// Either x_given or a decoded message is enough to start the analysis. With neither, even a
// message that is whole by itself stays unmarked; a count of 1 then makes the same call mark it.
TEST_F(AnalysisTest, AnalysisRunsOnlyWhenAsked) {
  Store({Part(1, 1, kBE)});
  s.run.x_given = false;
  AnalyseDatabase(s);
  EXPECT_TRUE(ReadyHeads().empty());
  s.stats.messages_decoded = 1;
  AnalyseDatabase(s);
  EXPECT_EQ(ReadyHeads(), (std::vector<int32_t>{1}));
}

// Without records, both stages must finish with no error and no creation line.
TEST_F(AnalysisTest, EmptyDatabaseIsLeftAlone) {
  AnalyseDatabase(s);
  CreateFiles(s);
  EXPECT_TRUE(s.error.Ok());
  EXPECT_EQ(s.db.last_record, 0);
  EXPECT_TRUE(s.output.creation_lines.empty());
}

}  // namespace
}  // namespace qs
