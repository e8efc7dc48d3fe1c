// The break handler: Ctrl+C (SIGINT), SIGTERM and SIGHUP do not end the
// program; they store 255 ("aborted by user") into the error code and every
// loop that tests it ends in order. SIGPIPE is ignored, so a closed pipe shows
// up as a failed write instead of killing the run.
#pragma once
#include <atomic>
#include <cstdint>

namespace qs {

// The error code cell the handler writes into. Can be called again to point
// it at another cell (tests build fresh sessions).
void InstallBreakHandler(std::atomic<uint8_t>& error_cell);
// Restores the default dispositions and forgets the cell.
void RemoveBreakHandler();

// SIGWINCH: the terminal changed its size. True once per change.
bool TakeResizeRequest();

}  // namespace qs
