// The decoding progress box, filled from the run counters and the counters
// of the file being read. The readers call the refresh after every refill of
// the input window and every tenth message; it draws at most ten times a
// second, so a run of many small files or short messages does not pay for it.
#include "input/input_progress.h"

#include "input/input_files.h"

#include "console/console_output.h"
#include "system/file_services.h"
#include "logs/run_statistics.h"

namespace qs {

namespace {

// Drops the lead bytes (and the continuation bytes behind them) of UTF-8
// sequences that the 8.3 shortening cut short.
std::string DropCutSequences(const std::string& text) {
  std::string kept;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    const size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
    size_t k = 1;
    while (k < len && i + k < text.size() && (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80) ++k;
    if (k == len) kept.append(text, i, len);
    i += k;
  }
  return kept;
}

// Number of characters (a well-formed UTF-8 sequence counts once).
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const size_t len = PrintableUtf8Length(text, i);
    i += len == 0 ? 1 : len;
  }
  return count;
}

}  // namespace

std::string ProgressFileLabel(const std::string& name, std::string_view kind_label) {
  std::string label = name;
  MakeShortName(label);
  label = DropCutSequences(label);
  const size_t chars = CharacterCount(label);
  if (chars < 13) label.append(13 - chars, ' ');
  label += kind_label;
  return label;  // the box shows its first 24 characters
}

void RefreshInputProgress(InputState& input, RunStatistics& stats) {
  InputProgress& p = input.progress;
  if (p.screen == nullptr || !p.box.open) return;
  if (!ProgressRefreshDue(p.box, NowMillis(*p.screen))) return;
  ProgressFigures f;
  f.file_label = input.file.label;
  f.file_number = input.file.file_number;
  f.input_files = stats.input_files;
  f.file_bytes_read = input.file.bytes_read;
  f.input_bytes_read = stats.input_bytes_read;
  f.current_file_size = input.file.size;
  f.input_bytes_listed = stats.input_bytes_listed;
  f.file_messages = input.file.messages;
  f.messages_read = stats.messages_read;
  f.file_data_bytes = input.file.data_bytes;
  f.data_bytes = stats.data_bytes;
  const int64_t now = p.clock ? p.clock->ClockTenths() : 0;
  UpdateProgressScreen(*p.screen, p.box, f, now - p.start_tenths, now);
  stats.input_bytes_listed = f.input_bytes_listed;
}

}  // namespace qs
