// Program start, the dispatch loop over the command set, and the end of a run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/stages.h"

namespace qs {

struct Session;
struct ConsoleOutput;

// Screen layer, break handler, start date, outbound writer state.
void StartProgram(Session& session);

// The banner: the authors' line and the licence notice.
void PrintBanner(ConsoleOutput& out);

// Runs the stages of the command set in bit order while the error code is 0
// and CmdStop is not set, testing each bit against the set as it is at that
// moment.
void RunDispatchLoop(Session& session, const StageTable& table);

// Banner, memory check, command line, dispatch loop, closing sequence, error
// text. Returns the exit code. `available_memory` is what the system reports
// as available; -1 (unknown) counts as enough.
int RunProgram(Session& session, const std::vector<std::string>& args,
               const StageTable& table = kStageTable, StageProc closing = CloseRun,
               int64_t available_memory = -1);

}  // namespace qs
