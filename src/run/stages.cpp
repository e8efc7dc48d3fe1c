// The dispatch table: which procedure runs for which bit of the command set.
// Each subsystem puts its stage procedure into its own row; the loop that
// walks this table lives in run/program.cpp.
#include "input/file_list.h"
#include "input/line_reader.h"
#include "output/database_listing.h"
#include "output/part_matching.h"
#include "run/stages.h"

#include "config/area_tables.h"
#include "config/config_reader.h"
#include "database/database.h"
#include "database/maintenance.h"
#include "forward/sent_register.h"
#include "config/area_matching.h"
#include "input/directory_prescan.h"
#include "input/input_files.h"
#include "logs/log_file.h"
#include "output/file_creation.h"
#include "run/command_line.h"
#include "run/commands.h"
#include "run/session.h"
#include "run/memory_stage.h"

namespace qs {

namespace {
void ShowUsageStage(Session& s) { ShowUsage(s.out); }
void OpenDatabaseStage(Session& s) { OpenDatabase(s); }
void ListDatabaseStage(Session& s) {
  if (!ListDatabase(s)) s.run.command_set |= CmdStop;
}
void AnalyseDatabaseStage(Session& s) { AnalyseDatabase(s); }
void CreateFilesStage(Session& s) { CreateFiles(s); }
void CheckDatabaseStage(Session& s) { CheckDatabase(s); }
void ReadConfigurationStage(Session& s) {
  ConfigContext config = ConfigOf(s);
  ReadConfiguration(config);
}
void ReadDirectoryStage(Session& s) {
  if (!ReadDirectory(s.out, s.screen, s.error, s.settings.DATABASEPATH, s.run.command_path)) {
    s.run.command_set |= CmdStop;
  }
}
void CheckDirectoryStage(Session& s) {
  s.run.command_set |= CmdDecodeInput;
  if (!CheckDirectory(s.input, s.stats, s.out, s.error, s.settings.DATABASEPATH)) {
    s.run.command_set |= CmdStop;
  }
}
// The file arguments, or the command path when there are none.
void ExpandFileArgumentStage(Session& s) {
  std::vector<std::string> arguments = s.run.input_paths;
  if (arguments.empty() && !s.run.command_path.empty()) arguments.push_back(s.run.command_path);
  switch (ExpandFileArguments(s.input, s.stats, s.error, s.out, arguments)) {
    case ExpandResult::Complete:
      if (s.input.list_active) s.run.command_set |= CmdDecodeInput;
      break;
    case ExpandResult::NoDirectory:
      s.run.command_set |= CmdStop;
      break;
    case ExpandResult::Interrupted:
      break;
  }
}
void ProcessInputFilesStage(Session& s) { ProcessInputFiles(InputOf(s)); }
}  // namespace

const StageTable kStageTable = {{
    {CmdReadIni, "ReadConfiguration", ReadConfigurationStage},
    {CmdReadDir, "ReadDirectory", ReadDirectoryStage},
    {CmdCheckDir, "CheckDirectory", CheckDirectoryStage},
    {CmdExpandFiles, "ExpandFileArgument", ExpandFileArgumentStage},
    {CmdMemory, "SetUpMemory", SetUpMemory},
    {CmdOpenDatabase, "OpenDatabase", OpenDatabaseStage},
    {CmdVerify, "CheckDatabase", CheckDatabaseStage},
    {CmdIniOkay, "ReportConfigOkay", ReportConfigOkay},
    {CmdList, "ListDatabase", ListDatabaseStage},
    {CmdDecodeInput, "ProcessInputFiles", ProcessInputFilesStage},
    {CmdAnalyse, "AnalyseDatabase", AnalyseDatabaseStage},
    {CmdCreateFiles, "CreateFiles", CreateFilesStage},
    {CmdManual, "ManualEdit", ManualEdit},
    {CmdSummary, "summary mark (no stage)", nullptr},
    {CmdUsage, "ShowUsage", ShowUsageStage},
    {CmdStop, "stop (no stage)", nullptr},
}};

void CloseRun(Session& s) {
  // 1. Free the three area tables of the configuration.
  FreeAreaTables(s.areas);
  // 2. When the netmail filter has entries: process the register of sent
  //    files and write the outbound entries.
  if (NetmailFilterActive(s.netmail)) {
    Forwarding forwarding{s.netmail, s.bink, s.clock.source, {},
                          [&s](std::string_view text) { WriteLog(LoggerOf(s), kLogErrors, text); }};
    ProcessRegister(forwarding, s.settings.DATABASEPATH, s.error.Cell());
  }
  // 3. Close the part database (compression, expiry; the statistics for a
  //    run with CmdSummary).
  CloseDatabase(s);
  // 4. Close the log file and finish the log report; a non-empty error text
  //    is logged first when the log level includes errors.
  CloseLog(LoggerOf(s), s.error.Get());
  // 5. Release the memory cache.
  ReleaseMemory(s);
  // 6. The database directory stays locked until here.
  UnlockDatabaseDirectory(s);
}

}  // namespace qs
