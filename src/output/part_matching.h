// Part matching: the analysis stage that links the stored parts into chains
// and marks the complete ones.
#pragma once

namespace qs {

struct OutputContext;

// Stage CmdAnalyse: links the stored parts into chains and marks complete
// chains with MarkFileReady. Runs when the database holds records and either
// parts were stored in this run, the manual mode is on, or -X was given.
void AnalyseDatabase(const OutputContext& context);

}  // namespace qs
