// Cost of one refresh of the decoding progress box on the in-memory screen
// (standard output not a terminal), and of the rate check the readers make
// after every refill of the input window.
#include <benchmark/benchmark.h>

#include "console/progress_screen.h"

namespace {

void BM_UpdateProgressScreen(benchmark::State& state) {
  qs::Screen screen;
  qs::ProgressScreen box;
  qs::ShowProgressScreen(screen, box, 0);
  qs::ProgressFigures f;
  f.file_label = "BOX001.TXT   Text";
  f.input_files = 12;
  f.input_bytes_listed = 100 << 20;
  int64_t t = 0;
  for (auto _ : state) {
    f.input_bytes_read += 32768;
    f.file_bytes_read += 32768;
    f.messages_read += 3;
    ++t;
    qs::UpdateProgressScreen(screen, box, f, t, t);
    benchmark::DoNotOptimize(screen.cells[5][20]);
  }
}
BENCHMARK(BM_UpdateProgressScreen);

void BM_ProgressRefreshDue(benchmark::State& state) {
  qs::ProgressScreen box;
  qs::Screen screen;
  for (auto _ : state) benchmark::DoNotOptimize(qs::ProgressRefreshDue(box, qs::NowMillis(screen)));
}
BENCHMARK(BM_ProgressRefreshDue);

}  // namespace
