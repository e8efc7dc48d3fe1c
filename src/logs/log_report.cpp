// The log report message: the lines a run collected in QORVSIFT.ZER become one
// ZConnect message appended to the last ZConnect buffer of the run.
#include "logs/log_report.h"

#include <cstdio>
#include <vector>

#include "system/dates.h"

namespace qs {

namespace {

constexpr size_t kCopyBlock = 32768;

std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string ReportHeader(const Logger& logger, int64_t body_length) {
  ClockReading now = logger.clock.source();
  std::string eda = Digits(now.year % 10000, 4) + Digits(now.month, 2) + Digits(now.day, 2) +
                    Digits(now.hour, 2) + Digits(now.minute, 2) + Digits(now.second, 2) + "W";
  std::string h;
  h += "EMP: " + logger.settings.LOGMAILAREA + "\r\n";
  h += "ABS: QorvSift/2 1.24e\r\n";
  h += "BET: QorvSift " + LogDateTime(logger.clock) + "\r\n";
  h += "EDA: " + eda + "\r\n";
  h += "MID: \r\n";
  h += "ROT:\r\n";
  h += "X-XP-NTP: 30\r\n";
  h += "LEN: " + std::to_string(body_length) + "\r\n";
  h += "\r\n";
  return h;
}

// Appends header and body to `target`; on any failure the target is cut back
// to the size it had, so it never holds half a message.
void AppendReport(const Logger& logger, const std::string& target, const std::string& collection) {
  File source;
  if (OpenFile(source, collection, OpenRead) != kIoOk) return;
  int64_t length = 0;
  File dest;
  if (FileSize(source, &length) != kIoOk || OpenFile(dest, target, OpenUpdate) != kIoOk) {
    CloseFile(source);
    return;
  }
  int64_t old_size = 0;
  IoStatus status = FileSize(dest, &old_size);
  std::string header = ReportHeader(logger, length);
  int64_t pos = old_size;
  if (status == kIoOk) {
    status = WriteFileAt(dest, pos, header.data(), header.size());
    pos += static_cast<int64_t>(header.size());
  }
  std::vector<char> block(kCopyBlock);
  int64_t copied = 0;
  while (status == kIoOk && copied < length) {
    size_t n = static_cast<size_t>(std::min<int64_t>(kCopyBlock, length - copied));
    status = ReadFileAt(source, copied, block.data(), n);
    if (status == kIoOk) status = WriteFileAt(dest, pos, block.data(), n);
    copied += static_cast<int64_t>(n);
    pos += static_cast<int64_t>(n);
  }
  if (status == kIoOk) status = SyncFile(dest);
  if (status != kIoOk) TruncateFile(dest, old_size);
  CloseFile(dest);
  CloseFile(source);
}

}  // namespace

void BuildLogReport(const Logger& logger) {
  std::string collection = logger.settings.DATABASEPATH + kReportFileName;
  const std::string& target = logger.state.last_zconnect_file;
  if (!target.empty() && FileExists(target)) AppendReport(logger, target, collection);
  DeleteFile(collection);
}

}  // namespace qs
