// File creation: the stage that writes the complete files of the database,
// and the state of the output for one run.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/io_status.h"

namespace qs {

struct OutputContext;
struct CreationWindow;

// Outcome of one file creation.
inline constexpr uint8_t kOutcomeRunning = 0;    // running or done
inline constexpr uint8_t kOutcomeFormat = 1;     // BinHex format error
inline constexpr uint8_t kOutcomeNoData = 3;     // BinHex: data ended early
inline constexpr uint8_t kOutcomeRepeat = 4;     // BinHex: bad repeat marker
inline constexpr uint8_t kOutcomeCrc = 5;        // BinHex CRC error
inline constexpr uint8_t kOutcomeNotCreated = 6;  // skipped, kept, or creation failed
inline constexpr uint8_t kOutcomeWriteFailed = 7;

// One line of the " File Creation " window: the name and its status.
struct CreationLine {
  std::string name;
  std::string status;
};

struct OutputState {
  // Lines shown for the files of this run, in order (the window shows the last 12).
  std::vector<CreationLine> creation_lines;
  int32_t files_created = 0;  // files published in this run
  uint8_t failure_code = 0;   // 106 or 107 when a file of the stage could not be made
  // The " File Creation " window the lines go to; null while none is open.
  CreationWindow* window = nullptr;
  int temp_serial = 0;        // numbers the temporary output files of this process
  bool stage_running = false;  // inside CreateFiles: directories are synced at its end
  std::vector<std::string> unsynced_directories;  // directories of files published since
  std::string long_names_directory;  // the last directory asked about long names in this stage
  bool long_names_answer = true;

  // Test seam: called before every write of the output file with the offset
  // and size; a non-zero result makes that write fail with this status.
  std::function<IoStatus(int64_t offset, size_t count)> write_fault;
  // Test seam: the long-name answer for a target directory (empty: the file layer's).
  std::function<bool(const std::string& directory)> long_names_available;
};

// Stage CmdCreateFiles: writes every chain whose head carries MarkFileReady.
// Runs when parts were stored in this run or -X was given.
void CreateFiles(const OutputContext& context);

// Writes the file of the chain that starts at record `head` (also used by the
// manual mode). `use_bad_path` selects EXTRACTBADPATH. Reports through the
// creation lines, the log and the error code; returns the outcome.
uint8_t CreateFile(const OutputContext& context, int32_t head, bool use_bad_path);

struct CreationWindow;
}  // namespace qs
