// Cost of storing part data through the data file: parts appended by the
// part writer (line-sized pieces, whole blocks handed to the buffered file
// table), with and without cache memory, and reading them back.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "run/session.h"
#include "system/buffered_files.h"

namespace {

struct BenchDir {
  std::string path;
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qorvsift-bench-XXXXXX").string();
    if (mkdtemp(templ.data())) path = templ + "/";
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void Prepare(qs::Session& s, const std::string& dir, uint16_t blocks) {
  s.settings.DATABASEPATH = dir;
  s.screen.sleeper = [](int) {};
  qs::SetUpFileTable(s.files, blocks);
}

// Stores 1 MB as parts of part_kb kilobytes, 61 bytes per call (one
// UUENCODE line's worth), then ends the decoding stage.
void StoreMegabyte(qs::Session& s, int part_kb, int batch = 0) {
  static const std::vector<uint8_t> line(61, 0x5A);
  qs::BeginDataAppend(s.db, s.files, s.error);
  const int64_t part_bytes = int64_t{part_kb} * 1024;
  for (int64_t done = 0; done < 1024 * 1024; done += part_bytes) {
    qs::PartRecord r;
    r.file_name = "bench" + std::to_string(batch) + ".zip";  // batches differ too
    r.date = {16, 12, 2026};
    r.part_number = static_cast<uint16_t>(done / part_bytes);  // no two parts alike
    qs::BeginPart(s.db, r, qs::MarkBegin, 1);
    for (int64_t n = 0; n < part_bytes; n += 61) {
      // As a decoder does: one line's bytes written into the space handed out.
      uint32_t room = 0;
      uint8_t* at = qs::PartSpace(s.db, room);
      const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(61, part_bytes - n));
      std::memcpy(at, line.data(), count);
      qs::CommitBytes(s.db, s.files, s.error, count);
    }
    qs::EndPart(s.db, s.files, s.error, r, true);
  }
  qs::EndDataAppend(s.db, s.files, s.error);
}

void BM_StoreParts(benchmark::State& state) {
  const uint16_t blocks = static_cast<uint16_t>(state.range(0));
  const int part_kb = static_cast<int>(state.range(1));
  BenchDir dir;
  qs::Session s;
  Prepare(s, dir.path, blocks);
  qs::OpenDatabase(s);
  for (auto _ : state) {
    StoreMegabyte(s, part_kb);
    if (!s.error.Ok()) {
      state.SkipWithError(("store failed, error " + std::to_string(s.error.Get())).c_str());
      break;
    }
    // Start the next megabyte on an empty database, so the files stay small.
    state.PauseTiming();
    qs::FlushCache(s);
    s.db.data_end = s.db.live_bytes = 0;
    s.db.last_record = 0;
    s.db.cache_first = s.db.cache_last = -1;
    s.db.cache_dirty = false;
    s.db.part_keys.clear();
    s.db.part_keys_built = false;
    qs::TruncateFile(s.db.data_file, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 1024);
  state.counters["parts_per_MB"] = 1024.0 / part_kb;
  state.SetLabel(blocks == 0 ? "no cache" : std::to_string(blocks) + " cache blocks");
  s.db.index_changed = false;  // keep the close from compressing the bench data
  s.db.cache_dirty = false;
  qs::CloseDatabase(s);
  qs::UnlockDatabaseDirectory(s);
}
BENCHMARK(BM_StoreParts)
    ->Args({0, 16})
    ->Args({64, 16})
    ->Args({0, 256})
    ->Args({64, 256})
    ->UseRealTime()  // the time per iteration is the cost of one stored MB
    ->Unit(benchmark::kMillisecond);

// Reads stored parts back record by record (ReadPartRecord + ReadData), as
// file creation does.
void BM_ReadParts(benchmark::State& state) {
  BenchDir dir;
  qs::Session s;
  Prepare(s, dir.path, 64);
  qs::OpenDatabase(s);
  for (int i = 0; i < 8; ++i) StoreMegabyte(s, 16, i);
  std::vector<uint8_t> buffer(32768);
  for (auto _ : state) {
    for (int32_t n = 1; n <= s.db.last_record; ++n) {
      qs::PartRecord r;
      if (!qs::ReadPartRecord(s, n, r)) break;
      qs::ReadData(s, r.data_offset, static_cast<size_t>(r.data_size), buffer.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * 1024 * 1024);
  s.db.index_changed = false;
  s.db.cache_dirty = false;
  qs::CloseDatabase(s);
  qs::UnlockDatabaseDirectory(s);
}
BENCHMARK(BM_ReadParts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
