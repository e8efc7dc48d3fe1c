// Log file QORVSIFT.LOG and the report collection file QORVSIFT.ZER.
//
// Every log line goes through WriteLog. The first line of a run carries the
// date and time, every further line is indented by 18 blanks so that the texts
// of one run stand in one column. Lines about one created file are grouped: a
// head line with the file's directory and name, then the details indented by
// two more blanks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"  // the LOGLEVEL bits kLog*
#include "system/file_services.h"

namespace qs {

struct Clock;

// Lines written whatever LOGLEVEL holds (database check, the empty line before
// the statistics).
inline constexpr uint16_t kLogAlways = 0;

inline constexpr const char* kLogFileName = "QORVSIFT.LOG";
inline constexpr const char* kReportFileName = "QORVSIFT.ZER";
inline constexpr const char* kLogHeaderLine = "QorvSift/2 1.24e - log file";
inline constexpr const char* kReportHeaderLine = "QorvSift/2 1.24e - log report";
// A composed line with its CR LF is at most this long.
inline constexpr size_t kLogLineMax = 255;
inline constexpr size_t kLogIndent = 18;

struct LogState {
  bool log_open = false;     // LogOpen: open, and the dated first line of the run is written
  bool report_open = false;  // ReportOpen
  LineFile log_file;         // LOGPATH + QORVSIFT.LOG, appended
  LineFile report_file;      // DATABASEPATH + QORVSIFT.ZER, new for each run

  // LastZConnectFile: full name of the last ZConnect buffer the input stage
  // processed in this run; the log report message is appended to it.
  std::string last_zconnect_file;

  // Grouping of the events of one created file.
  std::string file_head;        // directory + name of the current file
  bool file_active = false;     // BeginFileEvents was called, EndFileEvents not yet
  bool file_head_logged = false;
};

// The log as the code that writes to it sees it: its state, the settings that
// name its files and choose its level (a file that cannot be opened clears its
// setting for the rest of the run), and the clock of the dated first line.
struct Logger {
  LogState& state;
  Settings& settings;
  const Clock& clock;
};

// "MM-DD-YYYY hh:mmA" with a 12-hour clock and "a"/"p": 17 characters.
std::string LogDateTime(const Clock& clock);

// Appends one line to the log file and the report collection, when `level_bit`
// is kLogAlways or is contained in LOGLEVEL. Opens the files at the first line
// of a run; a file that cannot be opened switches that output off for the rest
// of the run (LOGPATH or LOGMAILAREA cleared). The composed line is cut so that
// it fits 255 characters with its line end.
void WriteLog(const Logger& log, uint16_t level_bit, std::string_view text);

// Text from mail for a log line: bytes below 0x20 are dropped, the rest is
// taken as code page 437 and converted to UTF-8 (0x7F shows as its glyph).
std::string LogMailText(std::string_view mail_text);

// File events. BeginFileEvents names the file (directory + name) whose events
// follow; SetFileHead changes the name while the head is not yet logged.
// LogFileHead logs the head line once (it is also the EXTRACT line);
// LogFileDetail logs the head first when needed, then "  " + detail, when
// `level_bit` is in LOGLEVEL. EndFileEvents closes the group.
void BeginFileEvents(const Logger& log, std::string_view head);
void SetFileHead(const Logger& log, std::string_view head);
void LogFileHead(const Logger& log);
void LogFileDetail(const Logger& log, uint16_t level_bit, std::string_view detail);
void EndFileEvents(const Logger& log);

// Closing step: logs the error text of the run's `error_code` (when LOGLEVEL
// has ERRORS and the text is not empty), closes the log file, closes the
// report collection and turns it into the log report message.
void CloseLog(const Logger& log, uint8_t error_code);

}  // namespace qs
