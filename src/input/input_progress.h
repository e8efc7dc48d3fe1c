// The decoding progress box of the input stage: what it needs to fill it, the
// label of an input file, and the refresh from the run's counters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/progress_screen.h"
#include "system/dates.h"

namespace qs {

struct InputState;
struct RunStatistics;
struct Screen;

struct InputProgress {
  Screen* screen = nullptr;  // null: no box (tests that read files directly)
  const Clock* clock = nullptr;
  int64_t start_tenths = 0;  // StartTime of the run
  ProgressScreen box;
};

// The label of an input file in the progress box: its 8.3 name padded to 13
// characters, then the label of its kind. A UTF-8 name is never cut inside a
// character.
std::string ProgressFileLabel(const std::string& name, std::string_view kind_label);
// Refreshes the progress box from the counters, at most every 0.1 s.
void RefreshInputProgress(InputState& input, RunStatistics& stats);

}  // namespace qs
