/*
 * Runs the whole program inside the fuzzing process against a throwaway directory tree, then
 * inspects the files it left. A RunDirectory must exist and hold an INI before RunInProcess is
 * called; successive runs on it share the database through its files. ReadStoredDatabase decodes
 * those files separately from the session, and the Check functions compare the result with the
 * rules for parts and file locations. A failed check ends in Violation, which aborts the process.
 * The working directory and QORVSIFT_INI belong to the whole process, so runs must not overlap.
 */
#include "fuzz_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "run/program.h"
#include "run/session.h"

namespace qs::fuzz {

namespace fs = std::filesystem;

void Violation(std::string_view what, std::string_view detail) {
  // A string_view need not end in NUL, so the length is passed along with the pointer.
  std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  // abort() runs no destructors, so the failing input's run directory stays on disk.
  std::abort();
}

namespace {

// The subdirectories of the run directory a run may write into.
constexpr const char* kRunFolders[] = {"db", "out", "bad", "log", "mail", "fwd", "outbound", "netout", "other"};
// The folders a forwarding run uses as Binkley-style outbounds (the main one
// and a domain's).
constexpr const char* kOutboundFolders[] = {"outbound", "other"};

// A run never waits for an answer: standard input is not a terminal.
void DetachStandardInput() {
  // The static initializer makes this happen once per process; the value itself is not used. Only
  // a terminal is replaced by /dev/null, while a pipe or a file stays as it is.
  static const bool done = [] {
    if (::isatty(0)) {
      const int fd = ::open("/dev/null", O_RDONLY);
      if (fd >= 0) {
        ::dup2(fd, 0);
        ::close(fd);
      }
    }
    return true;
  }();
  (void)done;
}

// TMPDIR when set, else /dev/shm: a run syncs the database, and on a memory
// file system that costs nothing.
fs::path TempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  std::error_code ec;
  if (::access("/dev/shm", W_OK) == 0 && fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace

RunDirectory::RunDirectory() {
  std::string pattern = (TempBase() / "qorvsift-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Violation("mkdtemp", pattern);
  root_ = pattern + "/";
  run_ = root_ + "nest/run/";
  // Creates nest/ and nest/run/ on the way, which the single-level create_directory calls below
  // depend on.
  fs::create_directories(run_ + "cwd");
  for (const char* d : kRunFolders) fs::create_directory(run_ + d);
  // Kept as a descriptor because RunInProcess moves the process into cwd/; if this fails, the
  // value is -1 and the destructor skips the return.
  former_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY);
}

RunDirectory::~RunDirectory() {
  // Leaves the tree before deleting it, since the working directory may lie inside.
  if (former_cwd_ >= 0) {
    if (::fchdir(former_cwd_) != 0) std::perror("fchdir");
    ::close(former_cwd_);
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// `extra` lands behind the [END] line, so it has to bring its own section header. A second call
// replaces the whole INI.
void RunDirectory::WriteIni(const std::string& extra) {
  std::string ini = "[GENERAL]\nDATABASEPATH=" + run_ + "db\nEXTRACTPATH=" + run_ +
                    "out\nEXTRACTBADPATH=" + run_ + "bad\nLOGPATH=" + run_ +
                    "log\nLOGLEVEL=ALL\nDUPEHANDLING=RENAME\nMEMSIZE=256\n[END]\n";
  WriteFileBytes(run_ + "QORVSIFT.INI", ini + extra);
}

RunResult RunInProcess(const RunDirectory& dir, const std::vector<std::string>& args) {
  DetachStandardInput();
  ::setenv("QORVSIFT_INI", (dir / "QORVSIFT.INI").c_str(), 1);
  // Stays in effect after the return, until the RunDirectory is destroyed.
  if (::chdir((dir / "cwd").c_str()) != 0) Violation("chdir into the run directory", dir.run());
  RunResult result;
  auto session = std::make_unique<Session>();
  // The session writes into result.printed, so result is declared first and outlives it.
  session->out.capture = &result.printed;
  session->out.redraw = false;
  std::vector<std::string> full{"qorvsift"};
  full.insert(full.end(), args.begin(), args.end());
  result.exit_code = RunProgram(*session, full);
  result.tally = session->db.check_tally;
  // QORVSIFT_FUZZ_SHOW=1 shows what each run printed (for looking at one input).
  const char* show = std::getenv("QORVSIFT_FUZZ_SHOW");
  if (show != nullptr && *show == '1') {
    std::fprintf(stderr, "--- run:");
    for (const std::string& a : args) std::fprintf(stderr, " %s", a.c_str());
    std::fprintf(stderr, " (exit code %d)\n%s\n", result.exit_code, result.printed.c_str());
  }
  return result;
}

// A file that cannot be opened reads as an empty string; ReadStoredDatabase relies on this for a
// missing index.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers both steps, because a failed open also leaves the stream in a failed state.
  if (!out) Violation("writing a file of the run directory", path);
}

StoredDatabase ReadStoredDatabase(const RunDirectory& dir) {
  StoredDatabase db;
  const std::string index = ReadFileBytes(dir / "db/QORVSIFT.IDX");
  std::error_code ec;
  const auto data_size = fs::file_size(dir / "db/QORVSIFT.DAT", ec);
  // -1 marks a data file that is missing or cannot be measured, as distinct from an empty one with
  // size 0.
  db.data_size = ec ? -1 : static_cast<int64_t>(data_size);
  db.index_size = static_cast<int64_t>(index.size());
  if (index.size() < kRecordSize) return db;
  const auto* bytes = reinterpret_cast<const uint8_t*>(index.data());
  db.header = DecodeIndexHeader(bytes);
  if (!db.header.MagicOkay()) return db;
  db.present = true;
  // The header fills the first record slot and a partial record at the end is ignored: a file of
  // five slots holds four parts. If LastRecord says 10, four are read, and CheckPartsInsideData
  // reports the mismatch.
  const int64_t held = static_cast<int64_t>(index.size() / kRecordSize) - 1;
  const int64_t last = std::min<int64_t>(db.header.last_record, held);
  for (int64_t n = 1; n <= last; ++n) db.records.push_back(DecodePartRecord(bytes + n * kRecordSize));
  return db;
}

namespace {
// Vector index 0 is record 1, hence the + 1.
std::string Where(std::string_view when, size_t index, const PartRecord& r) {
  return std::string(when) + ": record " + std::to_string(index + 1) + " offset " +
         std::to_string(r.data_offset) + " size " + std::to_string(r.data_size);
}
}  // namespace

void CheckPartsInsideData(const StoredDatabase& db, std::string_view when) {
  // A missing index or an invalid header passes here, so callers that need a database must test
  // `present` themselves.
  if (!db.present) return;
  const std::string sizes = std::string(when) + ": LastRecord " + std::to_string(db.header.last_record) +
                            ", index " + std::to_string(db.index_size) + " bytes, DataEnd " +
                            std::to_string(db.header.data_end) + ", data file " +
                            std::to_string(db.data_size) + " bytes";
  QS_FUZZ_CHECK(db.header.last_record >= 0, sizes);
  QS_FUZZ_CHECK(static_cast<int64_t>(db.records.size()) == db.header.last_record, sizes);
  QS_FUZZ_CHECK(db.header.data_end >= 0 && db.header.data_end <= db.data_size, sizes);
  int64_t end = 0;
  for (size_t i = 0; i < db.records.size(); ++i) {
    const PartRecord& r = db.records[i];
    QS_FUZZ_CHECK(r.data_offset >= 0 && r.data_size >= 0, Where(when, i, r));
    // Added in 64 bits, so that a large offset and size from a damaged index cannot wrap round and
    // pass.
    QS_FUZZ_CHECK(int64_t{r.data_offset} + r.data_size <= db.header.data_end, Where(when, i, r) + "; " + sizes);
    // Gaps are allowed, overlap and disorder are not: after a part at 0 with size 100, offset 150
    // passes and 99 fails.
    QS_FUZZ_CHECK(r.data_offset >= end, Where(when, i, r) + ": overlaps the part before it");
    end = int64_t{r.data_offset} + r.data_size;
  }
}

// Sizes 100 and 50 must give offsets 0 and 100 and DataEnd 150; with no records DataEnd must be 0.
// The data file itself may be longer than DataEnd.
void CheckPartsBackToBack(const StoredDatabase& db, std::string_view when) {
  if (!db.present) return;
  CheckPartsInsideData(db, when);
  int64_t end = 0;
  for (size_t i = 0; i < db.records.size(); ++i) {
    const PartRecord& r = db.records[i];
    QS_FUZZ_CHECK(r.data_offset == end, Where(when, i, r) + "; expected offset " + std::to_string(end));
    end += r.data_size;
  }
  QS_FUZZ_CHECK(end == db.header.data_end, std::string(when) + ": parts end at " + std::to_string(end) +
                                               ", DataEnd " + std::to_string(db.header.data_end));
}

std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // An error ends the walk without an exception, and the files found so far are returned.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_directory()) files.push_back(fs::relative(it->path(), root).string());
  }
  return files;
}

namespace {

// A Binkley-style outbound keeps the mail of other zones in sibling
// directories named for the zone: "outbound.001" beside "outbound".
bool IsZoneDirectory(std::string_view folder, std::string_view outbound) {
  // The + 4 asks for a dot and at least three digits: "outbound.001" passes, "outbound.01" does
  // not. Testing the length first also keeps the index below in range.
  if (folder.size() < outbound.size() + 4 || folder.substr(0, outbound.size()) != outbound ||
      folder[outbound.size()] != '.') {
    return false;
  }
  for (char c : folder.substr(outbound.size() + 1)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Files in cwd/ count as strays too, because kRunFolders does not list it.
void CheckNoStrayFiles(const RunDirectory& dir) {
  const std::string run = "nest/run/";
  for (const std::string& file : FilesBelow(dir.root())) {
    if (file == run + "QORVSIFT.INI") continue;
    bool allowed = false;
    if (file.rfind(run, 0) == 0) {
      const std::string_view rest = std::string_view(file).substr(run.size());
      const std::string_view folder = rest.substr(0, rest.find('/'));
      // For "db/QORVSIFT.IDX" the folder is "db". Without a slash the folder equals the whole
      // rest, so a file directly in the run directory is refused, apart from the INI skipped
      // above.
      if (folder.size() < rest.size()) {
        for (const char* d : kRunFolders) {
          if (folder == d) allowed = true;
        }
        for (const char* outbound : kOutboundFolders) {
          if (IsZoneDirectory(folder, outbound)) allowed = true;
        }
      }
    }
    QS_FUZZ_CHECK(allowed, "a file outside the directories a run writes to: " + file);
  }
}

}  // namespace qs::fuzz
