// The stage table of the dispatch loop and the closing sequence.
#pragma once
#include <array>
#include <cstdint>

namespace qs {

struct Session;

using StageProc = void (*)(Session&);

// One row per bit of the command set, in bit order. A null `run` means the
// bit has no stage of its own (summary mark, stop) or its stage is not part
// of this build yet.
struct StageRow {
  uint16_t bit;
  const char* name;
  StageProc run;
};
using StageTable = std::array<StageRow, 16>;

extern const StageTable kStageTable;

// Runs after the dispatch loop in every case, also after an error or a stop:
// frees the area tables, processes the register of sent files, closes the
// database and the log, and releases the memory.
void CloseRun(Session& session);

}  // namespace qs
