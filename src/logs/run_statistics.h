// Run counters, the statistics block at the end of a run, and the lifetime
// totals kept in the index header and shown in QORVSIFT.SUM.
#pragma once
#include <array>
#include <cstdint>

#include "logs/log_file.h"

namespace qs {

struct Clock;
struct ConsoleOutput;
struct RecordDate;
struct Settings;

// Counters of the current run. The reading, decoding and file-creation code
// raises them; they are never reset within a run.
struct RunStatistics {
  int64_t input_files = 0;         // InputFiles: input files placed on the input list
  int64_t input_bytes_listed = 0;  // InputBytesListed: their sizes
  int64_t input_bytes_read = 0;    // InputBytesRead: every block read from an input file
  int64_t messages_read = 0;       // MessagesRead: every message or text section read
  int64_t messages_scanned = 0;    // MessagesScanned: messages scanned for coded data
  int64_t messages_decoded = 0;    // MessagesDecoded: scanned messages with stored coded data
  int64_t messages_shortened = 0;  // MessagesShortened: coded data replaced by a note
  int64_t messages_deleted = 0;    // MessagesDeleted: messages deleted from their input
  int64_t data_bytes = 0;          // DataBytes: data size of every stored part
  int64_t complete_files = 0;      // CompleteFiles: complete files created
  int64_t complete_bytes = 0;      // CompleteBytes: their sizes
  int64_t run_time = 0;            // RunTime: tenths of a second, set by ShowRunStatistics
};

// Lifetime counters, kept in the index header (offsets 26 .. 69) in this order.
enum LifetimeCounter : int {
  LifeInputFiles = 0,
  LifeInputKilobytes,      // InputBytesListed in KB
  LifeMessagesRead,
  LifeMessagesScanned,
  LifeMessagesDecoded,
  LifeMessagesShortened,
  LifeMessagesDeleted,
  LifeDataKilobytes,       // DataBytes in KB
  LifeCompleteFiles,
  LifeCompleteKilobytes,   // CompleteBytes in KB
  LifeRunTime,             // tenths of a second
  kLifetimeCounters
};

using LifetimeCounts = std::array<int32_t, kLifetimeCounters>;

// part * 100 / total; above 21474836 computed as part / (total / 100).
// 0 when total is 0.
int64_t Percent(int64_t part, int64_t total);

// Prints the statistics block of the run (and logs it by LOGLEVEL), sets
// run_time from `start_time` (tenths of a second), and prints a greeting on a
// few dates.
void ShowRunStatistics(RunStatistics& stats, ConsoleOutput& out, const Logger& log,
                       int32_t start_time);

// Adds the run to the lifetime totals of the index header (`since` and
// `lifetime`, offsets 0x16 .. 0x45; restarted when QORVSIFT.SUM is missing)
// and rewrites LOGSUMPATH + QORVSIFT.SUM. Does nothing when LOGSUMPATH is
// empty. The caller writes the header back.
void WriteSummary(const RunStatistics& stats, const Settings& settings, const Clock& clock,
                  RecordDate& since, LifetimeCounts& lifetime);

// The closing summary: the block and the summary when anything was listed or
// created, else the line "no files found".
void ShowSummaryOrNothing(RunStatistics& stats, ConsoleOutput& out, const Logger& log,
                          int32_t start_time, RecordDate& since, LifetimeCounts& lifetime);

}  // namespace qs
