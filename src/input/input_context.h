// What the readers and the input file loop work on, handed down by the run:
// the scanner's context, whose mail and copy editor are the input state, and
// what the readers use besides it.
#pragma once
#include <cstdint>

#include "decode/scan_context.h"
#include "logs/log_file.h"

namespace qs {

struct InputState;
struct NetmailTables;
struct ConsoleOutput;
struct Screen;

struct InputContext : ScanContext {
  InputState& input;             // the same object as ScanContext::mail and ::copy
  const NetmailTables& netmail;  // the netmail filter and the forwarding
  Logger log;
  ConsoleOutput& out;
  Screen& screen;
  int64_t start_time = 0;        // StartTime of the run, for the progress box
};

}  // namespace qs
