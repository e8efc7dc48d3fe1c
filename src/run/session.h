// Everything one run of the program holds, one struct per subsystem. Stage
// procedures take the session; a test builds a fresh one.
#pragma once

#include "config/area_tables.h"
#include "config/config_reader.h"
#include "config/netmail_tables.h"
#include "config/settings.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "database/database.h"
#include "decode/block_scanner.h"
#include "forward/bink_out.h"
#include "input/input_context.h"
#include "input/input_files.h"
#include "logs/log_file.h"
#include "logs/run_statistics.h"
#include "output/file_creation.h"
#include "output/output_context.h"
#include "system/error_code.h"
#include "run/run_state.h"
#include "system/buffered_files.h"
#include "system/dates.h"
#include "system/memory_budget.h"

namespace qs {

struct Session {
  // Points the file table's error code and flushing notice at this session's
  // error code and screen. A Session does not move.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The database's view of the run: a Session converts where a database
  // procedure is called (run/ and the tests).
  operator DatabaseContext();
  // The output stages' view of the run, the same way.
  operator OutputContext();
  // The scanner's view of the run: the input's mail and its copy.
  operator ScanContext();

  ErrorCode error;
  RunState run;
  ConsoleOutput out;
  Screen screen;
  Clock clock;
  Settings settings;
  AreaTables areas;
  NetmailTables netmail;
  BinkOut bink;
  MemoryBudget memory;
  BufferedFileTable files;
  Database db;
  Scanner scanner;
  InputState input;
  LogState log;
  RunStatistics stats;
  OutputState output;
};

// The log of the run, for code that still takes the whole Session.
inline Logger LoggerOf(Session& session) { return {session.log, session.settings, session.clock}; }

// What reading the INI fills and uses, out of the session.
ConfigContext ConfigOf(Session& session);
// What the input stage reads and fills, out of the session.
InputContext InputOf(Session& session);

}  // namespace qs
