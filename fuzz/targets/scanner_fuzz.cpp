// Fuzz target: message bodies, line by line, through the block scanner and
// the line decoders into a fresh part database. A line that is a lone form
// feed ends one message and starts the next, so parts can span messages.
// Afterwards the stored parts must lie back to back up to DataEnd.
#include <memory>
#include <string>
#include <string_view>

#include "database/database.h"
#include "database/part_writer.h"
#include "decode/block_scanner.h"
#include "fuzz_run.h"
#include "fuzz_targets.h"
#include "run/session.h"
#include "system/buffered_files.h"

namespace qs::fuzz {

int FuzzScanner(const uint8_t* data, size_t size) {
  RunDirectory dir;
  auto session = std::make_unique<Session>();
  Session& s = *session;
  std::string printed;
  s.out.capture = &printed;
  s.out.redraw = false;
  s.settings.DATABASEPATH = dir / "db/";
  SetUpFileTable(s.files, 0);
  OpenDatabase(s);
  QS_FUZZ_CHECK(s.error.Ok(), printed);
  BeginDataAppend(s.db, s.files, s.error);
  QS_FUZZ_CHECK(s.error.Ok(), printed);
  AllocDecoders(s.scanner);
  const ScanContext scan = s;  // built once, as the input stage does

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t position = 0;
  auto begin_message = [&] {
    s.scanner.part = PartRecord{};
    s.scanner.part.subject = "fuzz";
    BeginMessageScan(scan);
  };
  begin_message();
  size_t start = 0;
  while (start < text.size() && s.error.Ok()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "\f") {
      EndMessageScan(scan);
      begin_message();
    } else {
      s.input.line_position = position;
      ScanLine(scan, line);
    }
    position += static_cast<int64_t>(end - start) + 1;
    start = end + 1;
  }
  EndMessageScan(scan);
  FreeDecoders(s.scanner);
  if (s.db.data_registered) EndDataAppend(s.db, s.files, s.error);
  QS_FUZZ_CHECK(s.error.Ok(), "error code " + std::to_string(s.error.Get()) + "\n" + printed);
  QS_FUZZ_CHECK(s.db.data_end == s.db.live_bytes, "DataEnd " + std::to_string(s.db.data_end) +
                                                      ", LiveBytes " + std::to_string(s.db.live_bytes));
  CloseDatabase(s);
  UnlockDatabaseDirectory(s);
  QS_FUZZ_CHECK(s.error.Ok(), "closing: error code " + std::to_string(s.error.Get()) + "\n" + printed);
  CheckPartsBackToBack(ReadStoredDatabase(dir), "after scanning");
  return 0;
}

}  // namespace qs::fuzz
