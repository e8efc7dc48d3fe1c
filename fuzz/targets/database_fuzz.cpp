// Fuzz target: a damaged part database through the check (-V), the analysis
// and file creation (-X), the listing (-L) and a second check. The input is
// the index file's length (two bytes, little-endian), the index file
// QORVSIFT.IDX and the data file QORVSIFT.DAT.
// Afterwards every entry's data lie inside the data file, and the second
// check finds nothing more to drop or repair.
#include <algorithm>
#include <string>

#include "fuzz_run.h"
#include "fuzz_targets.h"

namespace qs::fuzz {

int FuzzDatabase(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t index_size = std::min<size_t>(size - 2, data[0] | (static_cast<size_t>(data[1]) << 8));
  const std::string index(reinterpret_cast<const char*>(data + 2), index_size);
  const std::string bytes(reinterpret_cast<const char*>(data + 2 + index_size), size - 2 - index_size);

  RunDirectory dir;
  dir.WriteIni("");
  WriteFileBytes(dir / "db/QORVSIFT.IDX", index);
  WriteFileBytes(dir / "db/QORVSIFT.DAT", bytes);

  const RunResult verify = RunInProcess(dir, {"-V"});
  const std::string after_verify = "exit code " + std::to_string(verify.exit_code) + "\n" + verify.printed;
  if (verify.exit_code != 0) return 0;  // refused (not a database of this program): left alone
  CheckPartsBackToBack(ReadStoredDatabase(dir), "after -V\n" + after_verify);

  const RunResult create = RunInProcess(dir, {"-X"});
  CheckPartsInsideData(ReadStoredDatabase(dir), "after -X\n" + create.printed);
  CheckNoStrayFiles(dir);

  const RunResult list = RunInProcess(dir, {"-L" + (dir / "log/list.txt")});
  CheckPartsInsideData(ReadStoredDatabase(dir), "after -L\n" + list.printed);

  const RunResult again = RunInProcess(dir, {"-V"});
  const std::string context = "second -V, exit code " + std::to_string(again.exit_code) + "\n" + again.printed +
                              "\nfirst -V:\n" + after_verify;
  QS_FUZZ_CHECK(again.exit_code == 0, context);
  QS_FUZZ_CHECK(again.tally.dropped == 0 && again.tally.repaired == 0, context);
  CheckPartsBackToBack(ReadStoredDatabase(dir), "after the second -V\n" + context);
  CheckNoStrayFiles(dir);
  return 0;
}

}  // namespace qs::fuzz
