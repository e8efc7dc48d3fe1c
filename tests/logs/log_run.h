// The state the log and statistics code works on, for one test run.
#pragma once
#include <cstdint>

#include "config/settings.h"
#include "console/console_output.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "system/dates.h"
#include "system/error_code.h"

namespace qs::test {

struct LogRun {
  LogState log;
  Settings settings;
  Clock clock;
  ConsoleOutput out;
  RunStatistics stats;
  ErrorCode error;
  int32_t start_time = 0;  // tenths of a second

  Logger logger() { return {log, settings, clock}; }
  void Close() { CloseLog(logger(), error.Get()); }
  void ShowStatistics() { ShowRunStatistics(stats, out, logger(), start_time); }
};

}  // namespace qs::test
