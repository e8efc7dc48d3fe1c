// The log report message: what a run collected for the report becomes one
// ZConnect message appended to the last ZConnect buffer of the run.
#pragma once
#include "logs/log_file.h"

namespace qs {

// Appends the report message to LastZConnectFile and deletes the collection
// file in every case. Called by CloseLog.
void BuildLogReport(const Logger& log);

}  // namespace qs
