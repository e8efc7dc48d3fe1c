// The creation stage: joining chains into files, names, duplicates, BinHex
// chains, and what happens to the entries when a file cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "output/binhex.h"
#include "output/database_listing.h"
#include "output/file_creation.h"
#include "output/part_matching.h"
#include "output_fixture.h"
#include "system/dates.h"

namespace qs {
namespace {

using test::PartSpec;

// The bytes depend on nothing but n and seed, so a test can rebuild the expected contents later
// instead of keeping them. The generator runs forward from the seed, so a shorter result is a
// prefix of a longer one with the same seed. The unsigned arithmetic is meant to wrap.
std::string Pattern(size_t n, uint32_t seed) {
  std::string b(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<char>(x >> 16);
  }
  return b;
}

// Names in a directory, hidden ones included.
std::vector<std::string> Listing(const std::string& dir) {
  // directory_iterator gives no fixed order, so the names are sorted to let callers compare the
  // result with a literal vector.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Tests follow one path: StorePosting writes the entries, Run analyses them and creates the files,
// then Status, Out and the record marks show the outcome. The session s keeps its error, its
// statistics and its creation lines between calls, so a test that runs the stage twice must reset
// whatever it wants to judge afresh.
class FileCreationTest : public test::OutputTest {
 protected:
  // A posting of `size` bytes in `count` parts, stored in the order given.
  void StorePosting(const std::string& name, const std::string& data, int count, std::vector<int> order = {}) {
    // An order that leaves out a part number stores an incomplete chain, because count still goes
    // into the parts field of those that are stored. The order {1, 2} with a count of 3 leaves
    // part 3 missing. The count must be at least 1, since it is used as a divisor.
    if (order.empty()) {
      for (int k = 1; k <= count; ++k) order.push_back(k);
    }
    std::vector<PartSpec> parts;
    // Rounding up keeps the remainder from being lost: 100000 bytes in 3 parts gives pieces of
    // 33334, 33334 and 33332.
    size_t piece = (data.size() + static_cast<size_t>(count) - 1) / static_cast<size_t>(count);
    for (int k : order) {
      PartSpec p;
      p.mark = name + " posting";
      p.name = name;
      p.part = static_cast<uint16_t>(k);
      p.parts = static_cast<uint16_t>(count);
      // The part of a one-part posting gets both marks, as k equals 1 and count at the same time.
      p.marks = (k == 1 ? MarkBegin : 0) | (k == count ? MarkEnd : 0);
      // With little data and many parts the start can lie past the end, and substr would throw
      // there. For 1 byte in 3 parts, part 3 would start at 2; the minimum makes it 1, which
      // yields an empty piece.
      size_t from = std::min(data.size(), piece * static_cast<size_t>(k - 1));
      p.data = data.substr(from, piece);
      parts.push_back(p);
    }
    Store(parts);
  }
  // The analysis has to come first, because it marks the complete chains with MarkFileReady, which
  // the creation step relies on. Tests that retry after a failure call CreateFiles alone, since
  // the marks are still in the database.
  void Run() {
    AnalyseDatabase(s);
    CreateFiles(s);
  }
  std::string Status(size_t k = 0) {
    // A missing line gives a text of its own, so it cannot be mistaken for a line that exists but
    // has an empty status. DataReadFailureLeavesNoFileAndKeepsTheEntries depends on that
    // difference.
    return k < s.output.creation_lines.size() ? s.output.creation_lines[k].status : "<no line>";
  }
  // Records are numbered from 1 up to and including last_record. This is not the opposite of
  // NoneDeleted: with some entries deleted and others kept both return false, and on an empty
  // database both return true.
  bool AllDeleted() {
    for (int32_t i = 1; i <= s.db.last_record; ++i) {
      if (!(Record(i).marks & MarkDeleted)) return false;
    }
    return true;
  }
  bool NoneDeleted() {
    for (int32_t i = 1; i <= s.db.last_record; ++i) {
      if (Record(i).marks & MarkDeleted) return false;
    }
    return true;
  }
  std::string Out(const std::string& name) { return test::ReadWholeFile(out_dir / name); }
};

TEST_F(FileCreationTest, JoinsTheChainInOrder) {
  const std::string data = Pattern(100000, 1);
  // Part 1 is stored last, so the order of the records differs from the order of the parts and
  // joining by record number would give wrong data.
  StorePosting("prog.bin", data, 3, {2, 3, 1});
  int64_t live_before = s.db.live_bytes;
  Run();
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(Out("prog.bin"), data);
  EXPECT_TRUE(AllDeleted());
  EXPECT_EQ(s.db.live_bytes, live_before - 100000);
  EXPECT_EQ(s.stats.complete_files, 1);
  EXPECT_EQ(s.stats.complete_bytes, 100000);
  EXPECT_EQ(Status(), " 100000 bytes ok");
  EXPECT_EQ(Listing(out_dir.path()), (std::vector<std::string>{"prog.bin"}));  // no temporary file left
  EXPECT_NE(Log().find(out_dir.path() + "prog.bin\r\n"), std::string::npos);
  // A second run finds nothing to do.
  CreateFiles(s);
  EXPECT_EQ(s.output.creation_lines.size(), 1u);
}

TEST_F(FileCreationTest, SmallAndBlockSizedFiles) {
  struct Case {
    // The size is printed right-aligned in seven columns, hence six spaces before a one-digit size
    // and two before 65536. The three postings are stored first and created in one run, so the
    // case number is also the index of the status line.
    size_t size;
    const char* status;
  } cases[] = {{0, "      0 bytes ok"}, {5, "      5 bytes ok"}, {65536, "  65536 bytes ok"}};
  int k = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(k++) + ".dat";
    std::string data = Pattern(c.size, 3);
    StorePosting(name, data, 1);
  }
  Run();
  k = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(k) + ".dat";
    EXPECT_EQ(Out(name), Pattern(c.size, 3)) << name;
    EXPECT_EQ(Status(static_cast<size_t>(k)), c.status);
    ++k;
  }
}

// One row of the table below: the setting, what is already on the disk, and what must be found
// there, in the status line, in the log and in the database afterwards. An empty log_line skips
// the log check; it does not prove that the log is silent.
struct DupeCase {
  const char* what;
  uint8_t mode;
  bool identical;             // the existing file equals the new one
  const char* expected_name;  // where the new data end up ("" = nowhere)
  const char* status;
  const char* log_line;       // "" = none expected
  bool entries_deleted;
};

class DuplicateModeTest : public FileCreationTest, public ::testing::WithParamInterface<DupeCase> {};

TEST_P(DuplicateModeTest, ExistingFile) {
  const DupeCase& c = GetParam();
  s.settings.DUPEHANDLING = c.mode;
  const std::string data = Pattern(40000, 7);
  const std::string old = c.identical ? data : std::string("old contents");
  test::WriteWholeFile(out_dir / "prog.zip", old);
  StorePosting("prog.zip", data, 2);
  Run();
  ASSERT_TRUE(s.error.Ok());
  // Expecting the new data under the old name means an overwrite. In the other rows the existing
  // file must be untouched, whether the new data went to another name or nowhere.
  if (std::string(c.expected_name) == "prog.zip") {
    EXPECT_EQ(Out("prog.zip"), data);
  } else {
    EXPECT_EQ(Out("prog.zip"), old) << "the existing file must stay";
    if (*c.expected_name) {
      EXPECT_EQ(Out(c.expected_name), data);
    }
  }
  EXPECT_EQ(Status(), c.status);
  if (*c.log_line) {
    EXPECT_NE(Log().find(c.log_line), std::string::npos) << Log();
  }
  EXPECT_EQ(AllDeleted(), c.entries_deleted);
  // Both conditions matter when the entries are kept: no part may be lost, and the chain must
  // still be marked as ready so that a later run can create the file.
  if (!c.entries_deleted) {
    EXPECT_TRUE(NoneDeleted());
    EXPECT_TRUE(Record(1).marks & MarkFileReady);
  }
  // A name with a leading dot would be a leftover hidden file, which Listing shows as well.
  for (const std::string& name : Listing(out_dir.path())) EXPECT_NE(name[0], '.') << name;
}

// Plain renaming puts the digit before the extension (prog0.zip), while the extension mode
// replaces its last character (prog.zi0). Both compare modes fall back to the first form when the
// contents differ. The log texts are searched for verbatim, so a change of wording in the program
// has to be repeated here.
INSTANTIATE_TEST_SUITE_P(
    Modes, DuplicateModeTest,
    ::testing::Values(
        DupeCase{"skip", kDupeSkip, false, "", "passed", "* deleted, because filename is alread in use", true},
        DupeCase{"keep", kDupeKeep, false, "", "passed", "* keeped in database, because filename is alread in use",
                 false},
        DupeCase{"overwrite", kDupeOverwrite, false, "prog.zip", "  40000 bytes ok", "* old file has been overwritten",
                 true},
        DupeCase{"rename", kDupeRename, false, "prog0.zip", "renamed to prog0.zip", "* renamed to prog0.zip", true},
        DupeCase{"renameext", kDupeRenameExt, false, "prog.zi0", "renamed to prog.zi0", "* renamed to prog.zi0", true},
        DupeCase{"compare, different", kDupeCompare, false, "prog0.zip", "renamed to prog0.zip", "", true},
        DupeCase{"compare, identical", kDupeCompare, true, "", "file already exists", "* file already exists", true},
        DupeCase{"compareall, different", kDupeCompareAll, false, "prog0.zip", "renamed to prog0.zip", "", true},
        DupeCase{"compareall, identical", kDupeCompareAll, true, "", "file already exists",
                 "* file already exists as prog.zip", true}));

TEST_F(FileCreationTest, CompareFindsAnEarlierVariant) {
  s.settings.DUPEHANDLING = kDupeCompare;
  const std::string data = Pattern(1000, 9);
  // The match sits in the middle, so the comparison must go on after the differing a.zip and look
  // at the numbered variants too. Stopping at the first taken name would create a fourth file,
  // which the listing below would reveal.
  test::WriteWholeFile(out_dir / "a.zip", "different");
  test::WriteWholeFile(out_dir / "a0.zip", data);
  test::WriteWholeFile(out_dir / "a1.zip", "also different");
  StorePosting("a.zip", data, 1);
  Run();
  EXPECT_EQ(Status(), "file already exists");
  EXPECT_EQ(Listing(out_dir.path()), (std::vector<std::string>{"a.zip", "a0.zip", "a1.zip"}));
  EXPECT_TRUE(AllDeleted());
}

TEST_F(FileCreationTest, CompareAllFindsAFileOfAnotherNameAlsoWhenTheNameIsFree) {
  s.settings.DUPEHANDLING = kDupeCompareAll;
  const std::string data = Pattern(3000, 10);
  test::WriteWholeFile(out_dir / "other.bin", data);
  // The name new.bin is free, so a check made just on a name clash would write the file. This mode
  // has to compare contents before that.
  StorePosting("new.bin", data, 1);
  Run();
  EXPECT_EQ(Status(), "file already exists");
  EXPECT_FALSE(PathExists(out_dir / "new.bin"));
  EXPECT_NE(Log().find("* file already exists as other.bin"), std::string::npos);
}

TEST_F(FileCreationTest, HostileNamesLandInsideTheExtractDirectory) {
  struct Case {
    std::string mail;
    std::string expected;
  } cases[] = {
      {"../escape1", "escape1"},
      {"/etc/passwd", "passwd"},
      {"a/../../escape2", "escape2"},
      {"..\\escape3", "escape3"},
      {std::string("ctl\x01\x1b[2J\r\nname", 14), "ctl[2Jname"},
      {"..", "UNKNOWN"},
      {".hidden", "_hidden"},
      {"QORVSIFT.IDX", "_QORVSIFT.IDX"},
  };
  s.settings.EXTRACTPATH = db_dir.path();  // the worst case: extract into the database directory
  // With this setting on, the extension could be changed to suit the contents, and the expected
  // names would no longer depend on the cleaning alone.
  s.settings.AUTOFILEEXTENSION = false;
  int k = 0;
  std::vector<PartSpec> parts;
  for (const Case& c : cases) {
    PartSpec p;
    p.mark = "hostile " + std::to_string(k);
    p.name = c.mail;
    // The number in the payload ties each file to its case, so two names that ended up swapped or
    // merged would be noticed.
    p.data = "payload " + std::to_string(k++);
    parts.push_back(p);
  }
  std::string index_before;
  Store(parts);
  Run();
  ASSERT_TRUE(s.error.Ok());
  k = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(test::ReadWholeFile(db_dir / c.expected), "payload " + std::to_string(k++)) << c.expected;
  }
  EXPECT_FALSE(PathExists(db_dir.path() + "../escape1"));
  // The index is still the program's own.
  CloseDatabase(s);
  // The program's own signature at the start shows that the posting named QORVSIFT.IDX did not
  // replace the index. The database is closed first so that the file is read as the program leaves
  // it.
  EXPECT_EQ(test::ReadWholeFile(db_dir / "QORVSIFT.IDX").substr(0, 10), "QorvIdx120");
}

TEST_F(FileCreationTest, PlantedSymlinkIsNeverFollowed) {
  test::TempDir elsewhere;
  test::WriteWholeFile(elsewhere / "target", "precious");
  ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (out_dir / "link.txt").c_str()), 0);
  // The order matters. The overwrite pass meets the link and puts a regular file in its place; the
  // rename pass then finds that file and moves on to link0.txt. The payload holds the numeric
  // value of the mode, so the texts expected at the end, 1 and 2, follow the values of the two
  // constants.
  for (uint8_t mode : {kDupeOverwrite, kDupeRename}) {
    s.settings.DUPEHANDLING = mode;
    StorePosting("link.txt", "attack " + std::to_string(mode), 1);
    Run();
    EXPECT_EQ(test::ReadWholeFile(elsewhere / "target"), "precious");
  }
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a remaining link and report its regular
  // target, so the check would pass wrongly.
  ASSERT_EQ(::lstat((out_dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "an overwrite replaces the link itself";
  EXPECT_EQ(Out("link.txt"), "attack 1");
  EXPECT_EQ(Out("link0.txt"), "attack 2");
}

TEST_F(FileCreationTest, CreationFailureKeepsTheEntries) {
  test::WriteWholeFile(out_dir / "not-a-directory", "");
  // The path leads through a regular file, so opening anything below it fails even for root, which
  // plain permission bits would not stop.
  s.settings.EXTRACTPATH = out_dir / "not-a-directory/";
  StorePosting("f.bin", Pattern(100, 1), 2);
  Run();
  EXPECT_EQ(s.error.Get(), kErrFileWrite);
  EXPECT_EQ(Status(), "error creating file");
  EXPECT_NE(Log().find("error creating " + out_dir.path() + "not-a-directory/f.bin: "), std::string::npos)
      << Log();
  EXPECT_TRUE(NoneDeleted());
  EXPECT_TRUE(Record(1).marks & MarkFileReady);
  EXPECT_EQ(s.stats.complete_files, 0);
}

// A read-only extract directory (a read-only mount, so that root meets it
// too): nothing counted as written, the path and the reason on standard
// error and in the log, the run ends with 106; the other files are written,
// and once the directory takes files again, the next run writes this one.
TEST_F(FileCreationTest, ReadOnlyDirectoryIsReportedWithItsReason) {
  const std::string dir = out_dir / "ro/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::string errors;
  s.out.error_capture = &errors;
  s.settings.EXTRACTPATH = dir;
  // An override takes precedence over EXTRACTPATH, so it is emptied to make sure that the mounted
  // directory is the one used.
  s.run.extract_override.clear();
  StorePosting("f.bin", "abc", 1);
  {
    test::FaultMount mount(dir, test::FaultMount::kReadOnlyBind);
    if (!mount.mounted()) GTEST_SKIP() << mount.reason();
    Run();
  }
  EXPECT_EQ(s.error.Get(), kErrFileWrite);
  EXPECT_EQ(Status(), "error creating file");
  EXPECT_EQ(errors, "error creating " + dir + "f.bin: Read-only file system\n");
  EXPECT_NE(Log().find("error creating " + dir + "f.bin: Read-only file system"), std::string::npos) << Log();
  EXPECT_EQ(s.stats.complete_files, 0);
  EXPECT_EQ(s.stats.complete_bytes, 0);
  EXPECT_TRUE(NoneDeleted());

  // The error of the first pass is cleared so that Ok() judges the second one, which works from
  // the entries that the failure left in place.
  s.error.Set(0);
  s.output.creation_lines.clear();
  CreateFiles(s);
  EXPECT_TRUE(s.error.Ok());
  EXPECT_EQ(test::ReadWholeFile(dir + "f.bin"), "abc");
  EXPECT_EQ(s.stats.complete_files, 1);
  EXPECT_TRUE(AllDeleted());
}

// A full extract directory: "disk full" (107), no file, the entries stay.
TEST_F(FileCreationTest, FullDirectoryEndsWithDiskFull) {
  const std::string dir = out_dir / "small/";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  // This mount has to last until the end of the test, because the listing must look into the full
  // file system and not into the directory beneath it.
  test::FaultMount mount(dir, test::FaultMount::kSmallTmpfs, 64);
  if (!mount.mounted()) GTEST_SKIP() << mount.reason();
  std::string errors;
  s.out.error_capture = &errors;
  s.settings.EXTRACTPATH = dir;
  StorePosting("big.bin", Pattern(200000, 9), 2);
  Run();
  EXPECT_EQ(s.error.Get(), kErrDiskFull);
  // Here the output could be opened and the failure came while writing, hence a different status
  // from the one for a directory that refuses new files.
  EXPECT_EQ(Status(), "error writing file");
  EXPECT_EQ(errors, "error writing " + dir + "big.bin: No space left on device\n");
  EXPECT_TRUE(Listing(dir).empty()) << "neither the file nor its temporary copy may stay";
  EXPECT_EQ(s.stats.complete_files, 0);
  EXPECT_TRUE(NoneDeleted());
}

TEST_F(FileCreationTest, WriteFailureLeavesNoFileAndKeepsTheEntries) {
  const std::string data = Pattern(100000, 4);
  StorePosting("big.bin", data, 3);
  int64_t live_before = s.db.live_bytes;
  // Writes that start below 32768 succeed, so the failure strikes when part of the 100000 bytes is
  // already out. That makes the removal of a half-written file part of the test.
  s.output.write_fault = [](int64_t offset, size_t) -> IoStatus { return offset >= 32768 ? kIoDiskFull : kIoOk; };
  Run();
  EXPECT_EQ(s.error.Get(), kErrDiskFull);
  EXPECT_EQ(Status(), "error writing file");
  EXPECT_NE(Log().find("error writing " + out_dir.path() + "big.bin: No space left on device"), std::string::npos);
  EXPECT_EQ(s.stats.complete_files, 0);
  EXPECT_TRUE(Listing(out_dir.path()).empty()) << "neither the file nor its temporary copy may stay";
  EXPECT_TRUE(NoneDeleted());
  EXPECT_EQ(s.db.live_bytes, live_before);

  // The next run writes it.
  s.output.write_fault = nullptr;
  s.error.Set(0);
  s.output.creation_lines.clear();
  CreateFiles(s);
  EXPECT_EQ(Out("big.bin"), data);
  EXPECT_TRUE(AllDeleted());
}

TEST_F(FileCreationTest, DataReadFailureLeavesNoFileAndKeepsTheEntries) {
  const std::string data = Pattern(200000, 6);
  StorePosting("big.bin", data, 2);
  // The analysis runs before the fault is installed, so the failures hit the creation step alone
  // and the chain is already marked as ready.
  AnalyseDatabase(s);
  // The first block is read through the buffer, the rest is copied by the kernel:
  // a failure in either leaves nothing behind.
  for (int64_t failing_from : {int64_t{0}, int64_t{40000}}) {
    SCOPED_TRACE(failing_from);
    s.error.Set(0);
    const int data_fd = s.db.data_file.fd;
    // The filter on the descriptor limits the fault to reads of the data file; other file
    // operations go on as usual. A read at or after failing_from fails, so 0 stops the very first
    // one and 40000 lets the start of the file through.
    s.files.fault = [failing_from, data_fd](FileOp op, const File& f, int64_t pos, size_t) -> IoStatus {
      return op == FileOp::Read && f.fd == data_fd && pos >= failing_from ? kIoShortTransfer : kIoOk;
    };
    s.output.creation_lines.clear();
    CreateFiles(s);
    EXPECT_EQ(s.error.Get(), kErrFileRead);
    // Once the output is open, the failure is also shown on the file's line.
    EXPECT_EQ(Status(), failing_from == 0 ? "" : "error writing file");
    EXPECT_TRUE(Listing(out_dir.path()).empty());
    EXPECT_TRUE(NoneDeleted());
  }
  s.files.fault = nullptr;
  s.error.Set(0);
  CreateFiles(s);
  EXPECT_EQ(Out("big.bin"), data);
  EXPECT_TRUE(AllDeleted());
}

TEST_F(FileCreationTest, ChainDataBeyondTheDataFileIsRefused) {
  StorePosting("f.bin", Pattern(500, 2), 2);
  AnalyseDatabase(s);
  // Part 2 really has 250 bytes and now claims 1048576, more than the data file holds. The change
  // comes after the analysis, so the creation step itself has to notice it.
  Rewrite(2, [](PartRecord& r) { r.data_size = 1 << 20; });
  CreateFiles(s);
  EXPECT_EQ(Status(), "error writing file");
  EXPECT_FALSE(PathExists(out_dir / "f.bin"));
  EXPECT_TRUE(NoneDeleted());
}

TEST_F(FileCreationTest, ManualExtractionOfAnIncompleteChainKeepsItsEntries) {
  StorePosting("part.bin", Pattern(300, 5), 3, {1, 2});
  AnalyseDatabase(s);
  ASSERT_FALSE(Record(1).marks & MarkFileReady);
  // CreateFile takes a record directly and does not need MarkFileReady. With part 3 missing it
  // joins what is there, two pieces of 100 bytes. The entries stay, so the chain can still be
  // completed later.
  EXPECT_EQ(CreateFile(s, 1, true), kOutcomeRunning);
  EXPECT_EQ(Out("part.bin"), Pattern(300, 5).substr(0, 200));
  EXPECT_TRUE(NoneDeleted());
}

TEST_F(FileCreationTest, ZipMagicAndFileTypes) {
  s.settings.ZIPMAGIC95COMPATIBILITY = true;
  std::string zip = std::string("PK\x03\x04", 4) + Pattern(50000, 6);
  // The contents say GIF while the name says jpg, so the extension is replaced. The archive above
  // keeps .bin although it holds zip data, which shows that the ZipMagic setting exempts it from
  // this renaming.
  std::string gif = "GIF89a" + Pattern(10, 6);
  StorePosting("archive.bin", zip, 2);
  StorePosting("picture.jpg", gif, 1);
  Run();
  EXPECT_EQ(Out("archive.bin"), zip) << "a ZipMagic file keeps its name and gets its P back";
  EXPECT_EQ(Out("picture.GIF"), gif);
  EXPECT_EQ(Status(1), "renamed to picture.GIF");
}

TEST_F(FileCreationTest, ShortNamesAndRenameCommands) {
  s.settings.USELONGNAMES = kLongNamesForce;
  // The hook reports that the directory cannot hold long names, so a short one is used even though
  // the setting forces long names.
  s.output.long_names_available = [](const std::string&) { return false; };
  s.settings.AUTOFILEEXTENSION = false;
  StorePosting("a rather long name.text", "x", 1);
  Run();
  ASSERT_EQ(s.output.creation_lines.size(), 1u);
  std::string status = Status();
  // The short name is read from the status instead of being fixed here, so the test does not
  // prescribe how it is formed. The assertion must stop the test on another text, because the
  // prefix of 11 characters is cut off next. The limit of 12 is eight characters, a dot and three
  // more.
  ASSERT_EQ(status.rfind("renamed to ", 0), 0u) << status;
  std::string short_name = status.substr(11);
  EXPECT_LE(short_name.size(), 12u);
  EXPECT_EQ(Out(short_name), "x");
  EXPECT_EQ(test::ReadWholeFile(db_dir / "QORVREN.CMD"),
            "REN " + out_dir.path() + short_name + " \"a rather long name.text\"\r\n");
}

TEST_F(FileCreationTest, DateDescriptionsAndOverride) {
  test::TempDir override_dir;
  s.run.extract_override = override_dir.path();
  s.settings.FILEDESC = kFileDescBbs;
  std::vector<PartSpec> parts(1);
  parts[0].mark = "doc.txt";
  parts[0].subject = "the docs";
  Store(parts);
  // This is the packed DOS form: the date in the upper 16 bits (years since 1980, month, day) and
  // the time in the lower 16 (hour, minute, seconds halved). The date is 40 * 512 + 5 * 32 + 17 =
  // 20657, and the time is 10 * 2048 + 30 * 32 = 21440.
  Rewrite(1, [](PartRecord& r) { r.file_time = (uint32_t{(2020 - 1980) << 9 | 5 << 5 | 17} << 16) | (10 << 11 | 30 << 5); });
  Run();
  EXPECT_EQ(test::ReadWholeFile(override_dir / "doc.txt"), "data");
  EXPECT_EQ(test::ReadWholeFile(override_dir / "FILES.BBS"), "doc.txt      the docs (FIDO.BIN)\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((override_dir / "doc.txt").c_str(), &st), 0);
  struct tm tm {};
  // The packed time carries no zone and is taken as local time, so it is read back the same way; a
  // comparison in UTC would depend on the machine.
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2020);
  EXPECT_EQ(tm.tm_mon + 1, 5);
  EXPECT_EQ(tm.tm_mday, 17);
  EXPECT_EQ(tm.tm_hour, 10);
  EXPECT_EQ(tm.tm_min, 30);
  EXPECT_FALSE(PathExists(out_dir / "doc.txt"));
}

// --- BinHex chains -----------------------------------------------------------

// Symbols of a BinHex stream with the given data fork (no runs in the data).
std::string BinHexSymbols(const std::string& name, const std::string& data, int header_crc_delta = 0) {
  std::vector<uint8_t> h;
  h.push_back(static_cast<uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  h.push_back(0);
  // Ten bytes stand for the type, creator and flags. The data length follows with its high byte
  // first, then a resource length of zero.
  for (int i = 0; i < 10; ++i) h.push_back('?');
  for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<uint8_t>(data.size() >> s));
  for (int i = 0; i < 4; ++i) h.push_back(0);
  uint16_t crc = static_cast<uint16_t>(Crc16Xmodem(h.data(), h.size()) + header_crc_delta);
  h.push_back(static_cast<uint8_t>(crc >> 8));
  h.push_back(static_cast<uint8_t>(crc));
  std::vector<uint8_t> body(data.begin(), data.end());
  uint16_t dcrc = Crc16Xmodem(body.data(), body.size());
  std::vector<uint8_t> all = h;
  for (uint8_t b : body) {
    all.push_back(b);
    // In BinHex 0x90 introduces a repeat count, and a count of 0 means the byte itself. The
    // checksum above is taken over the data without these extra zeros.
    if (b == 0x90) all.push_back(0);
  }
  // After the data checksum come two zero bytes, the checksum of the empty resource fork.
  for (uint8_t b : {uint8_t(dcrc >> 8), uint8_t(dcrc), uint8_t(0), uint8_t(0)}) all.push_back(b);
  std::string sym(1, static_cast<char>(kBinHexColon));
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : all) {
    acc = acc << 8 | b;
    bits += 8;
    // Three bytes give four symbols. Old bits stay in acc above the ones in use, which does no
    // harm because of the mask. At most four bits are left at the end, and they are moved to the
    // top of a last symbol padded with zeros.
    while (bits >= 6) {
      sym.push_back(static_cast<char>(acc >> (bits - 6) & 0x3F));
      bits -= 6;
    }
  }
  if (bits) sym.push_back(static_cast<char>(acc << (6 - bits) & 0x3F));
  sym.push_back(static_cast<char>(kBinHexColon));
  return sym;
}

TEST_F(FileCreationTest, BinHexChains) {
  const std::string fork = Pattern(70000, 8);
  const std::string good = BinHexSymbols("mac file.sit", fork);
  PartSpec a, b, bad, unmarked;
  a.mark = "hqx posting";
  a.name = "posting.hqx";
  a.coding = 8;
  a.parts = 2;
  a.marks = MarkBegin;
  // The cut falls inside the symbols of the data fork, so the decoder has to carry its state from
  // one part to the next.
  a.data = good.substr(0, 40000);
  b = a;
  b.part = 2;
  b.marks = MarkEnd;
  b.data = good.substr(40000);
  bad.mark = "bad crc";
  bad.name = "bad.hqx";
  bad.coding = 8;
  // The delta of 1 makes the header checksum wrong, while the posting below loses its opening
  // colon marker, so the two fail for different reasons.
  bad.data = BinHexSymbols("bad.sit", "abc", 1);
  unmarked.mark = "no marker";
  unmarked.name = "nomark.hqx";
  unmarked.coding = 8;
  unmarked.data = good.substr(1);
  Store({a, b, bad, unmarked});
  Run();
  ASSERT_TRUE(s.error.Ok());
  EXPECT_EQ(Out("mac file.sit"), fork);
  EXPECT_EQ(Status(0), "  70000 bytes ok");  // the header's name is the file's name
  EXPECT_TRUE(Record(1).marks & MarkDeleted);
  EXPECT_TRUE(Record(2).marks & MarkDeleted);

  EXPECT_EQ(Status(1), "CRC error");
  EXPECT_FALSE(PathExists(out_dir / "bad.sit"));
  EXPECT_FALSE(Record(3).marks & MarkDeleted) << "a header error before any output keeps the entry";
  EXPECT_NE(Log().find("  * CRC error"), std::string::npos);

  EXPECT_EQ(Status(2), "BINHEX error");
  EXPECT_NE(Log().find("  * BINHEX error #1"), std::string::npos);
  EXPECT_FALSE(Record(4).marks & MarkDeleted);
  EXPECT_EQ(Listing(out_dir.path()), (std::vector<std::string>{"mac file.sit"}));
}

}  // namespace
}  // namespace qs

namespace qs {
namespace {

TEST_F(FileCreationTest, LogGroupsTheEventsOfAFile) {
  s.settings.DUPEHANDLING = kDupeRename;
  test::WriteWholeFile(out_dir / "prog.zip", "old");
  std::vector<PartSpec> parts(1);
  parts[0].mark = "prog.zip";
  parts[0].subject = "new \x01version";
  Store(parts);
  Run();
  std::string log = Log();
  std::string indent(18, ' ');
  // Searching for the block as one string proves that its lines follow each other with nothing in
  // between. The control byte in the subject must not reach the log.
  std::string expected = out_dir.path() + "prog.zip\r\n" + indent + "  - \"new version\"\r\n" + indent +
                         "  - Area: FIDO.BIN\r\n" + indent + "  * renamed to prog0.zip\r\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;

  // Without RENAME and FILEDESC only the plain line of the written file.
  s.settings.LOGLEVEL = kLogExtract;
  // The names prog.zip and prog0.zip are taken by now, so the same posting becomes prog1.zip. That
  // name is new to the log, which still holds the lines of the first run.
  Store(parts);
  Run();
  log = Log();
  EXPECT_NE(log.find(out_dir.path() + "prog1.zip\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("renamed to prog1.zip"), std::string::npos);
}

TEST_F(FileCreationTest, CreationWindowClosesAndScrolls) {
  std::vector<PartSpec> parts;
  for (int k = 0; k < 13; ++k) {
    PartSpec p;
    p.mark = "file" + std::to_string(k) + ".txt";
    parts.push_back(p);
  }
  Store(parts);
  Run();
  EXPECT_EQ(s.output.creation_lines.size(), 13u);
  // The lines outlast the window: all 13 can still be read after it has been closed and its
  // pointer reset.
  EXPECT_EQ(s.output.window, nullptr);
  EXPECT_EQ(OpenWindowCount(s.screen), 0u);
  EXPECT_EQ(s.output.files_created, 13);
}

TEST_F(FileCreationTest, ListFile) {
  std::vector<PartSpec> parts(2);
  parts[0].mark = "prog.zip";
  parts[0].part = 12;
  parts[0].parts = 20;
  parts[0].marks = MarkBegin;
  parts[1].mark = "other.txt";
  // A part without a split number is listed with a dash in that column, and the coding value 8
  // appears as H.
  parts[1].split = kNoNumber;
  parts[1].coding = 8;
  parts[1].marks = MarkEnd;
  Store(parts);
  std::string path = out_dir / "list.txt";
  test::WriteWholeFile(path, "an older list that is replaced");
  s.run.args = {"qorvsift", "-LIST" + path};
  EXPECT_EQ(ListDatabaseToFile(s), ListFileResult::Written);
  EXPECT_EQ(console, "creating file list " + path + "... done\n");
  EXPECT_EQ(test::ReadWholeFile(path),
            "QorvSift/2 1.24e - Database Contents\r\n\r\n"
            "Abbreviations: \"T\" - part, \"S\" - split number, \"C\" - coding typ,\r\n"
            "               \"M\" marks, in which \"B\" - file begin, \"E\" - file end\r\n\r\n"
            "Name         Date     T   S   C M Subject/Area\r\n"
            "PROG.ZIP     12-16-26 012 001 U B prog.zip/FIDO.BIN\r\n"
            "OTHER.TXT    12-16-26 001  -  H E other.txt/FIDO.BIN\r\n");
  EXPECT_EQ(Listing(out_dir.path()), (std::vector<std::string>{"list.txt"}));

  s.run.args = {"qorvsift", "-L"};
  EXPECT_EQ(ListDatabaseToFile(s), ListFileResult::NoFileName);
  s.run.args = {"qorvsift", "-L" + out_dir.path() + "missing/list.txt"};
  // The captured text accumulates, so it is emptied to let the next comparison see the output of
  // this call alone.
  console.clear();
  EXPECT_EQ(ListDatabaseToFile(s), ListFileResult::Failed);
  EXPECT_EQ(console, "creating file list " + out_dir.path() + "missing/list.txt...error creating file\n");
}

TEST(ListFileEmptyTest, EmptyDatabase) {
  test::TempDir dir;
  Session s;
  std::string console;
  s.out.capture = &console;
  // No database is opened here: the record count of zero alone leads to the short text, without
  // the abbreviations and the column header.
  s.db.last_record = 0;
  s.run.args = {"qorvsift", "-L" + dir.path() + "l.txt"};
  EXPECT_EQ(ListDatabaseToFile(s), ListFileResult::Written);
  EXPECT_EQ(test::ReadWholeFile(dir / "l.txt"),
            "QorvSift/2 1.24e - Database Contents\r\n\r\nthere are no data in database\r\n");
}

}  // namespace
}  // namespace qs
