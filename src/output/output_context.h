// What the output stages use: the database context (database, file table,
// error code, console, log), the output and statistics state, the area and
// netmail tables, and what the command line asked for.
#pragma once
#include <string>
#include <vector>

#include "config/area_tables.h"
#include "config/netmail_tables.h"
#include "database/database.h"
#include "logs/run_statistics.h"
#include "output/file_creation.h"

namespace qs {

struct OutputContext : DatabaseContext {
  OutputState& output;
  RunStatistics& stats;
  const AreaTables& areas;
  const NetmailTables& netmail;
  const std::vector<std::string>& args;  // the command line (the list switch)
  const std::string& extract_override;   // ExtractOverride: "" or ends with "/"
  bool x_given = false;                  // -X: analyse and create without new parts
  bool manual = false;                   // the manual mode runs
};

}  // namespace qs
