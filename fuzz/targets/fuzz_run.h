// What every fuzz target shares: a private run directory that is removed
// again, one run of the program in this process, the part database read
// back, and the checks that stop the fuzzer on a broken invariant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"

namespace qs::fuzz {

// Prints what broke (and `detail`) to standard error and aborts, so that
// libFuzzer saves the input and a test run fails.
[[noreturn]] void Violation(std::string_view what, std::string_view detail = {});
#define QS_FUZZ_CHECK(condition, detail) \
  do {                                   \
    if (!(condition)) ::qs::fuzz::Violation(#condition, (detail)); \
  } while (0)

// A fresh directory tree below the system temporary directory:
//   <root>/nest/run/         the run directory: QORVSIFT.INI, db/, out/,
//                            bad/, log/, mail/, fwd/, outbound/, netout/, cwd/
// The run directory sits two levels deep so that a name that climbs out of
// an extract directory still lands inside <root>, where the file check sees
// it. The destructor removes the whole tree and returns to the former
// working directory.
class RunDirectory {
 public:
  RunDirectory();
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::string& root() const { return root_; }  // ends with "/"
  const std::string& run() const { return run_; }    // ends with "/"
  std::string operator/(std::string_view name) const { return run_ + std::string(name); }

  // [GENERAL] with every path inside the run directory, and `extra` behind it.
  void WriteIni(const std::string& extra);

 private:
  std::string root_;
  std::string run_;
  int former_cwd_ = -1;
};

struct RunResult {
  int exit_code = 0;
  std::string printed;  // standard output and standard error of the run
  CheckTally tally;     // what a -V found
};

// One run of the program in this process with QORVSIFT_INI naming the run
// directory's INI, standard input not a terminal, the working directory
// `cwd/` of the run directory. `args` without the program name.
RunResult RunInProcess(const RunDirectory& dir, const std::vector<std::string>& args);

// The database as the files hold it.
struct StoredDatabase {
  bool present = false;       // the index file exists and has a valid header
  IndexHeader header;
  std::vector<PartRecord> records;  // 1 .. LastRecord (as far as the file holds them)
  int64_t index_size = 0;
  int64_t data_size = 0;
};
StoredDatabase ReadStoredDatabase(const RunDirectory& dir);

// Every part's data inside the data file and below DataEnd, in record order
// and without overlap (a run that only drops index entries leaves gaps).
void CheckPartsInsideData(const StoredDatabase& db, std::string_view when);
// The parts lie back to back from offset 0 up to DataEnd, in record order
// (a fresh database, or one just compressed).
void CheckPartsBackToBack(const StoredDatabase& db, std::string_view when);

// Every regular file below root(), as a path relative to it.
std::vector<std::string> FilesBelow(const std::string& root);
// No file outside the places a run may write: the database, extract, log,
// forwarding and outbound directories and the mail directory.
void CheckNoStrayFiles(const RunDirectory& dir);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace qs::fuzz
