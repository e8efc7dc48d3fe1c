/*
 * Turns the counters of a run into a statistics block for console and log, then adds them to
 * lifetime totals and rewrites the summary file from those. ShowSummaryOrNothing drives both
 * steps, and their order matters: ShowRunStatistics stores the run time in the counters, and
 * WriteSummary reads it from there. The caller owns the totals and their start date, which are
 * changed in place. Counters are 64 bits wide while the totals are 32, so additions are clamped.
 */
#include "logs/run_statistics.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "logs/log_file.h"
#include "console/console_output.h"
#include "system/dates.h"
#include "system/file_services.h"

namespace qs {

namespace {

constexpr const char* kSummaryFileName = "QORVSIFT.SUM";
constexpr size_t kConsoleWidth = 80;

// Decimal, right-aligned to `width` (a wider number takes the room it needs).
std::string Num(int64_t value, int width = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(value));
  return buf;
}

std::string Pad(std::string_view label, size_t width) {
  std::string s(label);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string PercentText(int64_t part, int64_t total) {
  return " (" + Num(Percent(part, total), 3) + "%)";
}

// Adds a run's count to a 32-bit total; a total that would leave its field
// stays at the largest value the field holds.
int32_t AddTotal(int32_t total, int64_t add) {
  // Adding in 64 bits keeps the sum from wrapping before the clamp: 2147483000 plus 1000 ends as
  // 2147483647.
  int64_t sum = int64_t{total} + add;
  sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(sum);
}

// Rounds down, so 1023 bytes give 0. WriteSummary converts each run before adding it, and the
// remainders are not carried over to later runs.
int64_t Kilobytes(int64_t bytes) { return bytes >> 10; }

// Writes `text` under a temporary name beside `name`, syncs it and renames it
// over `name`; on failure the old file stays and the temporary one goes.
void ReplaceWholeFile(const std::string& name, const std::string& text) {
  // The last character of the name becomes an underscore, which turns QORVSIFT.SUM into
  // QORVSIFT.SU_ in the same directory.
  std::string temp = name.substr(0, name.size() - 1) + "_";
  // A leftover temporary file would make the exclusive create fail.
  DeleteFile(temp);
  File file;
  if (CreateExclusive(file, temp, 0644) != kIoOk) return;
  IoStatus status = WriteFile(file, text.data(), text.size());
  if (status == kIoOk) status = SyncFile(file);
  // A failed close counts as a failed write, because data may be lost there; the rename must not
  // follow it.
  if (CloseFile(file) != kIoOk) status = kIoOther;
  if (status == kIoOk) status = ReplaceFile(temp, name);
  if (status != kIoOk) DeleteFile(temp);
}

// Returns null on days without a greeting, and the caller then prints neither the empty line nor
// the text.
const char* Greeting(const RecordDate& today) {
  int d = today.day, m = today.month;
  if (m == 12 && (d == 25 || d == 26)) return "Happy christmas!";
  if (m == 12 && (d == 30 || d == 31)) return "A good change to the new year!";
  if (m == 1 && d == 1) return "A happy new year!";
  if (m == 5 && d == 3) return ">>> QorvSift - the better one wins <<<";
  if (m == 11 && d >= 25 && d <= 30) return "QorvSift - take its time";
  if (m == 4 && d == 1) return "fast, faster, QorvSift";
  return nullptr;
}

}  // namespace

int64_t Percent(int64_t part, int64_t total) {
  if (total == 0) return 0;
  // Up to 21474836 the product part * 100 stays within 31 bits. Above that the total is divided
  // first: 30000000 of 40000000 gives 30000000 / 400000 = 75. Totals below 100 take the other
  // formula, since total / 100 would be a zero divisor. Both forms cut off the fraction.
  if (part > 21474836 && total / 100 != 0) return part / (total / 100);
  return part * 100 / total;
}

void ShowRunStatistics(RunStatistics& s, ConsoleOutput& out, const Logger& log,
                       int32_t start_time) {
  out.PrintLine("");
  // The separating blank line is written only to a log already in use; otherwise it would open the
  // log and become the dated first line.
  if (log.state.log_open) WriteLog(log, kLogAlways, "");

  uint16_t level = log.settings.LOGLEVEL;
  // One bit logs the block for every run, the other only when at least one message was decoded.
  bool to_log = (level & kLogStatisticEver) != 0 ||
                ((level & kLogStatisticData) != 0 && s.messages_decoded > 0);
  auto emit = [&](const std::string& line) {
    // The width limit applies to the console alone; the log receives the whole line.
    out.PrintLine(line.substr(0, kConsoleWidth));
    if (to_log) WriteLog(log, kLogAlways, line);
  };

  bool any_messages = s.messages_read != 0;
  emit(Pad("processed files:", 30) + Num(s.input_files, 4) + " (" +
       Num(s.input_bytes_read / 1024) + " kb)");

  std::string line = Pad("messages/processed/decoded:", 30) + Num(s.messages_read, 4) + " / " +
                     Num(s.messages_scanned) + " / " + Num(s.messages_decoded);
  if (any_messages) line += PercentText(s.messages_decoded, s.messages_read);
  emit(line);

  line = Pad("messages shortened/deleted:", 30) + Num(s.messages_shortened, 4);
  if (any_messages) line += PercentText(s.messages_shortened, s.messages_read);
  line += " / " + Num(s.messages_deleted);
  if (any_messages) line += PercentText(s.messages_deleted, s.messages_read);
  emit(line);

  line = Pad("data volume:", 30) + Num(s.data_bytes / 1024, 4) + " kb";
  if (s.input_bytes_read != 0) line += PercentText(s.data_bytes, s.input_bytes_read);
  emit(line);

  emit(Pad("complete files:", 30) + Num(s.complete_files, 4) + " (" +
       Num(s.complete_bytes / 1024) + " kb)");

  // A clock reading below the start time counts as 0, which also keeps the rate below from being
  // computed.
  s.run_time = std::max<int64_t>(0, log.clock.ClockTenths() - start_time);
  // The label is two columns narrower than the others because the point and the tenths digit
  // follow, so the last digit still ends in column 34.
  line = Pad("needed time:", 28) + Num(s.run_time / 10, 4) + "." + Num(s.run_time % 10) + "s";
  if (s.run_time > 0) {
    // The factor 10 turns tenths into seconds: 1048576 bytes in 20 tenths give 10485760 / 20480 =
    // 512 kb/s.
    line += " (" + Num(s.input_bytes_listed * 10 / (s.run_time * 1024)) + " kb/s)";
  }
  emit(line);

  if (const char* greeting = Greeting(log.clock.Today())) {
    emit("");
    emit(greeting);
  }
}

void WriteSummary(const RunStatistics& s, const Settings& settings, const Clock& clock,
                  RecordDate& since, LifetimeCounts& lifetime) {
  const std::string& dir = settings.LOGSUMPATH;
  if (dir.empty()) return;
  std::string name = dir + kSummaryFileName;

  // A missing summary file restarts the totals at today's date. Totals that a
  // damaged header made negative start again from 0.
  bool continued = FileExists(name);
  if (!continued) since = clock.Today();
  // The values stand in the order of LifetimeCounter, because the loop pairs both arrays by index.
  // A new counter needs its place in both.
  const int64_t run[kLifetimeCounters] = {
      s.input_files,        Kilobytes(s.input_bytes_listed), s.messages_read,
      s.messages_scanned,   s.messages_decoded,              s.messages_shortened,
      s.messages_deleted,   Kilobytes(s.data_bytes),         s.complete_files,
      Kilobytes(s.complete_bytes), s.run_time};
  for (int i = 0; i < kLifetimeCounters; ++i) {
    int32_t total = continued && lifetime[i] > 0 ? lifetime[i] : 0;
    lifetime[i] = AddTotal(total, run[i]);
  }
  const auto& T = lifetime;
  struct {
    int32_t input_files, input_kb_listed, messages_read, messages_scanned, messages_decoded,
        messages_shortened, messages_deleted, data_kb, complete_files, complete_kb, run_time;
  } t = {T[LifeInputFiles],       T[LifeInputKilobytes],    T[LifeMessagesRead],
         T[LifeMessagesScanned],  T[LifeMessagesDecoded],   T[LifeMessagesShortened],
         T[LifeMessagesDeleted],  T[LifeDataKilobytes],     T[LifeCompleteFiles],
         T[LifeCompleteKilobytes], T[LifeRunTime]};

  // The text is put together first and replaces the old summary in one step.
  std::string text;
  auto AddLine = [&text](std::string_view line) {
    text.append(line);
    text.append("\r\n");
  };
  auto label = [](std::string_view text, size_t width = 32) {
    return Pad(std::string("     ") + std::string(text), width);
  };
  char since_text[32];
  // The remainders hold each part to its field width, so a month of 113 from a damaged header
  // prints as 13.
  std::snprintf(since_text, sizeof since_text, "%02d-%02d-%04d", since.month % 100,
                since.day % 100, since.year % 10000);

  AddLine("QorvSift/2 1.24e - summary");
  AddLine("");
  AddLine(std::string("processed data since ") + since_text + ":");
  AddLine(label("processed pakets:") + Num(t.input_files, 6) + " (" +
                      Num(t.input_kb_listed) + " kb)");
  // Averages are left out when the count is 0, as it is the divisor.
  if (t.input_files != 0) {
    AddLine(label("average paket size:") + Num(t.input_kb_listed / t.input_files, 6) +
                        " kb");
  }
  std::string line = label("processed messages:") + Num(t.messages_scanned, 6) + " of " +
                      Num(t.messages_read);
  if (t.messages_scanned != 0) line += PercentText(t.messages_scanned, t.messages_read);
  AddLine(line);
  auto of_read = [&](std::string_view text, int32_t count) {
    std::string l = label(text) + Num(count, 6) + " of " + Num(t.messages_read);
    if (t.messages_read != 0) l += PercentText(count, t.messages_read);
    AddLine(l);
  };
  of_read("decoded messages:", t.messages_decoded);
  of_read("shortened messages:", t.messages_shortened);
  of_read("deleted messages:", t.messages_deleted);
  line = label("data volume:") + Num(t.data_kb, 6) + " kb";
  if (t.input_kb_listed != 0) line += PercentText(t.data_kb, t.input_kb_listed);
  AddLine(line);
  AddLine(label("complete files:") + Num(t.complete_files, 6) + " (" +
                      Num(t.complete_kb) + " kb)");
  if (t.complete_files != 0) {
    AddLine(label("average file size:") + Num(t.complete_kb / t.complete_files, 6) +
                        " kb");
  }
  line = label("needed time:", 30) + Num(t.run_time / 10, 6) + "." + Num(t.run_time % 10) + "s";
  if (t.run_time > 0) {
    // Widening comes before the multiplication, because a total above 214748364 kb times 10 would
    // not fit 32 bits.
    line += " (" + Num(int64_t{t.input_kb_listed} * 10 / t.run_time) + " kb/s)";
  }
  AddLine(line);
  ReplaceWholeFile(name, text);
}

void ShowSummaryOrNothing(RunStatistics& stats, ConsoleOutput& out, const Logger& log,
                          int32_t start_time, RecordDate& since, LifetimeCounts& lifetime) {
  // Listed bytes decide here, not the number of files: a run that listed only empty files and
  // created none reports no files found and leaves the totals unchanged.
  if (stats.input_bytes_listed > 0 || stats.complete_files > 0) {
    ShowRunStatistics(stats, out, log, start_time);
    WriteSummary(stats, log.settings, log.clock, since, lifetime);
  } else {
    out.PrintLine("no files found");
  }
}

}  // namespace qs
