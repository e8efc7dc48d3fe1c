/*
 * Sends log lines to up to two files, a log that grows over many runs and a collection made anew
 * for each run, and opens them when a first line arrives. All text passes through WriteLog, and
 * the file event functions hold a head line back until it is asked for. LogState records what is
 * open and which head is pending. A failed open empties the setting behind that output, so later
 * calls skip it. CloseLog ends the run.
 */
#include "logs/log_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "logs/log_report.h"
#include "system/dates.h"
#include "system/error_code.h"
#include "system/code_page.h"

namespace qs {

namespace {

std::string TwoDigits(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

// Cuts a line to `limit` bytes without splitting a UTF-8 sequence.
void CutLine(std::string& line, size_t limit) {
  if (line.size() <= limit) return;
  // The byte at limit is the first one to go, and it exists because the line is longer than that.
  // With limit 253 and a two-byte character at 252 and 253, the loop steps back to 252 and both
  // bytes are dropped.
  size_t end = limit;
  // Back up over continuation bytes so that a multi-byte character goes whole.
  while (end > 0 && (static_cast<uint8_t>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
}

bool OpenLog(const Logger& logger) {
  LogState& log = logger.state;
  std::string name = logger.settings.LOGPATH + kLogFileName;
  if (OpenLineFile(log.log_file, name, OpenUpdate) != kIoOk) {
    logger.settings.LOGPATH.clear();
    return false;
  }
  int64_t size = 0;
  if (FileSize(log.log_file.file, &size) != kIoOk) size = 0;
  if (size == 0) {
    WriteLine(log.log_file, kLogHeaderLine);
    WriteLine(log.log_file, "");
  }
  log.log_open = true;
  return true;
}

bool OpenReport(const Logger& logger) {
  LogState& log = logger.state;
  std::string name = logger.settings.DATABASEPATH + kReportFileName;
  DeleteFile(name);  // a collection a killed run left behind
  if (OpenLineFile(log.report_file, name, OpenCreate) != kIoOk) {
    logger.settings.LOGMAILAREA.clear();
    return false;
  }
  WriteLine(log.report_file, kReportHeaderLine);
  WriteLine(log.report_file, "");
  log.report_open = true;
  return true;
}

}  // namespace

std::string LogDateTime(const Clock& clock) {
  ClockReading r = clock.source();
  // Hours 0 and 12 both show as 12, so 00:05 becomes 12:05a and 13:05 becomes 01:05p.
  int hour12 = r.hour % 12;
  if (hour12 == 0) hour12 = 12;
  std::string text = TwoDigits(r.month) + "-" + TwoDigits(r.day) + "-";
  char year[16];
  std::snprintf(year, sizeof year, "%04d", r.year % 10000);
  text += year;
  text += " " + TwoDigits(hour12) + ":" + TwoDigits(r.minute);
  text += r.hour < 12 ? "a" : "p";
  return text;
}

void WriteLog(const Logger& logger, uint16_t level_bit, std::string_view text) {
  // kLogAlways is 0 and would fail the bit test, so it is compared first.
  if (level_bit != kLogAlways && (logger.settings.LOGLEVEL & level_bit) == 0) return;
  LogState& log = logger.state;
  constexpr size_t kTextMax = kLogLineMax - 2;  // room for CR LF
  std::string line;
  if (!logger.settings.LOGPATH.empty()) {
    if (!log.log_open) {
      if (!OpenLog(logger)) return;  // the text goes to neither file
      // The 17 characters of the date and one blank add up to kLogIndent, which keeps later lines
      // in the same column.
      line = LogDateTime(logger.clock);
      line += ' ';
    } else {
      line.assign(kLogIndent, ' ');
    }
    line += text;
    CutLine(line, kTextMax);
    WriteLine(log.log_file, line);
  } else {
    // Without a log file the collection gets the bare text, with neither date nor indent.
    line.assign(text);
    CutLine(line, kTextMax);
  }
  if (!logger.settings.LOGMAILAREA.empty()) {
    if (!log.report_open && !OpenReport(logger)) return;
    WriteLine(log.report_file, line);
  }
}

std::string LogMailText(std::string_view mail_text) {
  std::string kept;
  kept.reserve(mail_text.size());
  for (char c : mail_text) {
    // The cast keeps bytes from 0x80 up, which would compare as negative where char is signed.
    if (static_cast<uint8_t>(c) >= 0x20) kept.push_back(c);
  }
  return Cp437ToUtf8(kept, ControlBytes::Glyphs);
}

void BeginFileEvents(const Logger& logger, std::string_view head) {
  LogState& log = logger.state;
  log.file_head.assign(head);
  log.file_active = true;
  log.file_head_logged = false;
}

void SetFileHead(const Logger& logger, std::string_view head) {
  LogState& log = logger.state;
  if (log.file_active && !log.file_head_logged) log.file_head.assign(head);
}

void LogFileHead(const Logger& logger) {
  LogState& log = logger.state;
  if (!log.file_active || log.file_head_logged) return;
  log.file_head_logged = true;
  WriteLog(logger, kLogAlways, log.file_head);
}

void LogFileDetail(const Logger& logger, uint16_t level_bit, std::string_view detail) {
  // The level is tested before the head goes out, so a filtered detail leaves no lone head behind.
  // The detail then passes as kLogAlways because its level is already settled.
  if (level_bit != kLogAlways && (logger.settings.LOGLEVEL & level_bit) == 0) return;
  LogFileHead(logger);
  std::string line = "  ";
  line += detail;
  WriteLog(logger, kLogAlways, line);
}

void EndFileEvents(const Logger& logger) {
  LogState& log = logger.state;
  log.file_active = false;
  log.file_head_logged = false;
  log.file_head.clear();
}

void CloseLog(const Logger& logger, uint8_t error_code) {
  LogState& log = logger.state;
  uint8_t code = error_code;
  // The error text comes before the closing steps because WriteLog may have to open the files for
  // it.
  if (code != kErrNone) {
    std::string text = ErrorText(code);
    if (!text.empty()) WriteLog(logger, kLogErrors, text);
  }
  if (log.log_open) {
    CloseLineFile(log.log_file);
    log.log_open = false;
  }
  if (log.report_open) {
    CloseLineFile(log.report_file);
    log.report_open = false;
    BuildLogReport(logger);
  }
}

}  // namespace qs
