// The pre-scan record QORVSIFT.DIR and the two stages that write and use it.
#include "input/directory_prescan.h"

#include <cstring>

#include "console/console_output.h"
#include "console/screen.h"
#include "system/error_code.h"
#include "input/input_files.h"
#include "logs/run_statistics.h"
#include "system/file_services.h"

namespace qs {
namespace {

// Takes a snapshot of the file names that match a pattern and later lists as input the names that
// have appeared since. ReadDirectory waits out an existing record, walks the directory, sorts the
// names and writes the encoded record; CheckDirectory reads it back, walks the same pattern again
// and looks the names up by binary search. The two stages meet only through the record file, which
// is why the pattern is stored with the names. The search relies on the sort, and both use this
// byte-wise comparison.
int CompareNames(std::string_view a, std::string_view b) { return a.compare(b); }

bool Listable(const DirEntry& entry) {
  // Both stages apply this same test, so a file is not skipped by one and reported by the other.
  // The leading dot rule also keeps the temporary record .QORVSIFT.DI_ out of the list.
  return (entry.attr & 0x18) == 0 && (entry.attr & kAttrHidden) == 0 && !entry.name.empty() &&
         entry.name[0] != '.';
}

std::string PatternFromArgument(std::string_view argument) {
  // The text behind the first '=' is the pattern; an argument without '=' and one that ends in it
  // both fall back to *.*.
  size_t eq = argument.find('=');
  std::string pattern = eq == std::string_view::npos ? "" : std::string(argument.substr(eq + 1));
  if (pattern.empty()) pattern = "*.*";
  return FullPath(pattern);
}

// Writes the record under a temporary name and renames it over QORVSIFT.DIR.
bool WriteScanFile(const std::string& path, const std::string& bytes) {
  // The temporary file sits in the same directory as the record, because a rename cannot cross
  // file systems.
  const std::string tmp = ExtractDirectory(path) + "/.QORVSIFT.DI_";
  File f;
  IoStatus st = CreateExclusive(f, tmp, 0600);
  // One stale file is removed and the creation tried once more; a second failure of any kind gives
  // up.
  if (st == kIoExists) {
    DeleteFile(tmp);  // left behind by a killed run
    st = CreateExclusive(f, tmp, 0600);
  }
  if (st != kIoOk) return false;
  // The data is synced before the rename, so the final name does not come to stand for a
  // half-written record. A failed close counts as a failed write.
  bool ok = WriteFile(f, bytes.data(), bytes.size()) == kIoOk && SyncFile(f) == kIoOk;
  if (CloseFile(f) != kIoOk) ok = false;
  if (ok) ok = ReplaceFile(tmp, path) == kIoOk;
  if (!ok) DeleteFile(tmp);
  return ok;
}

}  // namespace

std::string EncodeScanRecord(const ScanRecord& record) {
  const size_t n = std::min(record.names.size(), kScanMaxNames);
  // The image starts out all zero, so the bytes behind a short pattern or name need no padding
  // step.
  std::string bytes(kScanHeaderSize + kScanEntrySize * n, '\0');
  const size_t plen = std::min<size_t>(record.pattern.size(), 255);
  bytes[0] = static_cast<char>(plen);
  std::memcpy(bytes.data() + 1, record.pattern.data(), plen);
  // Low byte first: 805 names (0x0325) are stored as 0x25, 0x03.
  bytes[256] = static_cast<char>(n & 0xFF);
  bytes[257] = static_cast<char>(n >> 8);
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = record.names[i];
    const size_t len = std::min<size_t>(name.size(), 80);
    char* e = bytes.data() + kScanHeaderSize + kScanEntrySize * i;
    e[0] = static_cast<char>(len);
    std::memcpy(e + 1, name.data(), len);
  }
  return bytes;
}

bool DecodeScanRecord(std::string_view bytes, ScanRecord& record) {
  if (bytes.size() < kScanHeaderSize) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = b[256] | (b[257] << 8);
  // The length must match exactly, not just suffice: a count of 2 demands 258 + 162 = 420 bytes.
  // After this check every entry read below lies inside the buffer.
  if (n > kScanMaxNames || bytes.size() != kScanHeaderSize + kScanEntrySize * n) return false;
  // A length byte cannot exceed the 255-byte pattern field, so it needs no check, unlike the name
  // lengths below. When a later name is rejected, the record is left partly filled.
  record.pattern.assign(bytes.data() + 1, b[0]);
  record.names.clear();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = b + kScanHeaderSize + kScanEntrySize * i;
    if (e[0] > 80) return false;
    record.names.emplace_back(reinterpret_cast<const char*>(e + 1), e[0]);
  }
  return true;
}

void SortNames(std::vector<std::string>& names, int lo, int hi) {
  if (lo >= hi) return;
  // The pivot is a copy, since the swaps below can move the element it came from. For C, A, B the
  // pivot is A: C and A are swapped, i ends at 1 and j at 0, and only the right part C, B is
  // sorted again.
  const std::string pivot = names[static_cast<size_t>((lo + hi) / 2)];
  int i = lo, j = hi;
  do {
    while (CompareNames(names[static_cast<size_t>(i)], pivot) < 0) ++i;
    while (CompareNames(names[static_cast<size_t>(j)], pivot) > 0) --j;
    // Equal indices count too: the swap then does nothing, but both indices still move on, so the
    // loop ends and the two parts shrink.
    if (i <= j) {
      std::swap(names[static_cast<size_t>(i)], names[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortNames(names, lo, j);
  if (i < hi) SortNames(names, i, hi);
}

bool NameListed(const std::vector<std::string>& names, std::string_view name) {
  // The range still to be searched is [lo, hi), with hi exclusive; an empty list therefore returns
  // false at once. Case matters: A.TXT does not match a recorded a.txt.
  size_t lo = 0, hi = names.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = CompareNames(names[mid], name);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

bool ReadDirectory(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                   const std::string& database_path, std::string_view command_path) {
  // This comes before the directory walk, so the names are collected after the wait and not before
  // it.
  GuardScanFile(out, screen, error, database_path);
  // Ctrl+C (or any other error) during the wait ends the run here: the
  // record another run may still need is left as it is.
  if (!error.Ok()) return true;
  out.Print("reading directory...");
  ScanRecord record;
  record.pattern = PatternFromArgument(command_path);
  const std::string directory = ExtractDirectory(record.pattern);
  if (!DirectoryExists(AddBackslash(directory))) {
    out.EndLine();
    out.ErrorPathLine("error: ", directory, " doesn't exist");
    return false;
  }
  DirEntry entry;
  int rc = FindFirstEntry(record.pattern, kAttrAll, entry);
  while (rc == 0 && record.names.size() < kScanMaxNames) {
    if (Listable(entry)) record.names.push_back(entry.name.substr(0, 80));
    rc = FindNextEntry(entry);
  }
  FindCloseEntry(entry);
  if (record.pattern.size() > 255) record.pattern.resize(255);
  // The upper bound is inclusive, hence the -1; an empty list would make it -1 and is left out.
  if (!record.names.empty()) SortNames(record.names, 0, static_cast<int>(record.names.size()) - 1);
  if (WriteScanFile(database_path + kScanFileName, EncodeScanRecord(record))) {
    out.PrintLine("done, now extract files to this directory");
  } else {
    out.EndLine();
    out.ErrorLine("error writing temporary file");
    return false;
  }
  return true;
}

bool CheckDirectory(InputState& input, RunStatistics& stats, ConsoleOutput& out,
                    const ErrorCode& error, const std::string& database_path) {
  out.PrintLine("searching for new files...");
  std::string message;
  input.list.clear();
  input.unlisted = 0;
  input.list_active = true;
  const std::string path = database_path + kScanFileName;
  File f;
  if (OpenFile(f, path, OpenRead) != kIoOk) {
    message = "no directory prescaned";
  } else {
    // One byte more than the largest valid record: a file that is too long then fails the exact
    // length check instead of passing as a cut-off valid one.
    std::string bytes(kScanMaxSize + 1, '\0');
    size_t got = 0;
    IoStatus st = ReadFile(f, bytes.data(), bytes.size(), &got);
    bytes.resize(got);
    ScanRecord record;
    if (st != kIoOk || !DecodeScanRecord(bytes, record)) {
      message = "QORVSIFT.DIR damaged!";
    } else {
      const std::string directory = AddBackslash(ExtractDirectory(record.pattern));
      DirEntry entry;
      int rc = FindFirstEntry(record.pattern, kAttrAll, entry);
      while (rc == 0 && error.Ok()) {
        if (Listable(entry) && !NameListed(record.names, entry.name)) {
          // New files beyond the limit are only counted as unlisted, while the statistics below
          // include them as well.
          if (input.list.size() < kScanMaxNames) {
            input.list.push_back({directory, entry.name.substr(0, 80)});
          } else {
            ++input.unlisted;
          }
          stats.input_files += 1;
          stats.input_bytes_listed += entry.size;
        }
        rc = FindNextEntry(entry);
      }
      FindCloseEntry(entry);
    }
    CloseFile(f);
  }
  // The record is used up, except by a run that is aborted while the
  // directory is walked: none of the new files is read then, and the next
  // -C must still find them new.
  if (error.Get() != kErrAborted) DeleteFile(path);
  if (!message.empty()) {
    out.ErrorLine(message);
    return false;
  }
  return true;
}

void WaitForScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                     const std::string& scan_file) {
  if (!FileExists(scan_file)) return;
  out.EndLine();
  out.PrintLine("A temprorary file of QorvSift was found in the database directory. Either");
  out.PrintLine("QorvSift already runs in another task or another directory has been scanned");
  out.PrintLine("before. I will wait a minute before overwriting the file. Press any key to");
  out.PrintLine("abort waiting.");
  // Keys typed before the message appeared must not end the wait.
  DiscardKeys(screen);
  const int64_t deadline = NowMillis(screen) + kScanGuardMillis;
  bool key_read = false;
  for (;;) {
    int64_t left = deadline - NowMillis(screen);
    // The clock can pass the deadline between the loop's test and this reading; the countdown then
    // shows 0, not a negative number.
    if (left < 0) left = 0;
    if (out.redraw) out.Print("\r" + RightNumber(left / 1000, 2));
    Delay(screen, 100);
    // All pending keys are read, so the rest of a multiple key press is not left for later input.
    while (KeyPressed(screen)) {
      ReadKey(screen);
      key_read = true;
    }
    // Tested after the delay, so even a run that is already aborted waits one step of 100 ms.
    if (key_read || NowMillis(screen) >= deadline || !FileExists(scan_file) || !error.Ok()) break;
  }
  if (out.redraw) out.Print("\r");
  out.PrintLine("Schwupps...");
  out.EndLine();
}

void GuardScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                   const std::string& database_path) {
  WaitForScanFile(out, screen, error, database_path + kScanFileName);
}

}  // namespace qs
