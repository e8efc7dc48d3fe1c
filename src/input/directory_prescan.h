// Directory pre-scan: -R=pattern records the names of the files that match a
// pattern in QORVSIFT.DIR (in the database directory) before an unpacker
// runs; -C afterwards decodes the matching files that are not in the record.
//
// QORVSIFT.DIR, little-endian, unused bytes zero, exactly 258 + 81 * n bytes:
//   0    1     pattern length (0..255)
//   1    255   the full search pattern
//   256  2     n, the number of names (0..805)
//   258  81*n  names: a length byte and 80 bytes, sorted in ascending byte order
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct ConsoleOutput;
struct InputState;
struct RunStatistics;
struct Screen;
class ErrorCode;

inline constexpr char kScanFileName[] = "QORVSIFT.DIR";
inline constexpr size_t kScanHeaderSize = 258;
inline constexpr size_t kScanEntrySize = 81;
inline constexpr size_t kScanMaxNames = 805;
inline constexpr size_t kScanMaxSize = kScanHeaderSize + kScanEntrySize * kScanMaxNames;  // 65463

struct ScanRecord {
  std::string pattern;             // at most 255 characters
  std::vector<std::string> names;  // at most 805, each at most 80 characters
};

// The file image of a record (names written in the order given).
std::string EncodeScanRecord(const ScanRecord& record);
// False when the bytes are not a whole record (wrong length, a count above
// 805, a length byte above its field).
bool DecodeScanRecord(std::string_view bytes, ScanRecord& record);

// Sorts names[lo..hi] (0-based, inclusive) in ascending byte order.
void SortNames(std::vector<std::string>& names, int lo, int hi);
// Binary search in a sorted list; exact equality counts.
bool NameListed(const std::vector<std::string>& names, std::string_view name);

// -R=pattern: records the names of the files that match the pattern of the
// command path in QORVSIFT.DIR of the database directory (after
// GuardScanFile). False when the run must stop: the directory does not exist
// or the record cannot be written (the message is printed).
bool ReadDirectory(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                   const std::string& database_path, std::string_view command_path);
// -C: lists the files that match the recorded pattern and are not in the
// record, and uses the record up. False when the run must stop: no record,
// or a damaged one (the message is printed).
bool CheckDirectory(InputState& input, RunStatistics& stats, ConsoleOutput& out,
                    const ErrorCode& error, const std::string& database_path);

// Called by the pre-scan before it writes QORVSIFT.DIR into the database
// directory: when the file is there, another run may be using it, so this
// waits up to a minute (counting down), ending early when a key is pressed,
// the file disappears or the run is aborted. Then prints "Schwupps..." and
// returns; the caller goes on and overwrites the file.
void GuardScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                   const std::string& database_path);
// The same for an explicit pre-scan file path.
void WaitForScanFile(ConsoleOutput& out, Screen& screen, const ErrorCode& error,
                     const std::string& scan_file);

inline constexpr int kScanGuardMillis = 60000;

}  // namespace qs
