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
void ListDatabaseStage(Session& s) { ListDatabase(s); }
void AnalyseDatabaseStage(Session& s) { AnalyseDatabase(s); }
void CreateFilesStage(Session& s) { CreateFiles(s); }
void CheckDatabaseStage(Session& s) { CheckDatabase(s); }
void ReadConfigurationStage(Session& s) {
  ConfigContext config = ConfigOf(s);
  ReadConfiguration(config);
}
}  // namespace

const StageTable kStageTable = {{
    {CmdReadIni, "ReadConfiguration", ReadConfigurationStage},
    {CmdReadDir, "ReadDirectory", ReadDirectory},
    {CmdCheckDir, "CheckDirectory", CheckDirectory},
    {CmdExpandFiles, "ExpandFileArgument", ExpandFileArgument},
    {CmdMemory, "SetUpMemory", SetUpMemory},
    {CmdOpenDatabase, "OpenDatabase", OpenDatabaseStage},
    {CmdVerify, "CheckDatabase", CheckDatabaseStage},
    {CmdIniOkay, "ReportConfigOkay", ReportConfigOkay},
    {CmdList, "ListDatabase", ListDatabaseStage},
    {CmdDecodeInput, "ProcessInputFiles", ProcessInputFiles},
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
