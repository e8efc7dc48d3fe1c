// The memory stage of a run and its two ends: the budget line on the console,
// the buffered file table set up with the budget's cache, the use reported at
// the close of a decoding run, and the table freed at the end.
#pragma once

namespace qs {

struct Session;

// Stage CmdMemory: computes the budget from MEMSIZE, prints it, and sets the
// buffered file table up. Nothing when the table is set up already.
void SetUpMemory(Session& session);
// At the close of a decoding run: completes the budget line with the use.
void ReportMemoryUse(Session& session);
// At the end of the run: frees the file table and its cache.
void ReleaseMemory(Session& session);

}  // namespace qs
