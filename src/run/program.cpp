/*
 * Carries a run from start to exit code: banner, early exits, command line, stages, closing step
 * and error text. Stages steer the loop through the session, by setting the error code or changing
 * the command set. The early exits return before the closing step, since no stage has run by then.
 */
#include "run/program.h"

#include "console/break_handler.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "forward/bink_out.h"
#include "run/command_line.h"
#include "run/session.h"
#include "system/memory_budget.h"

namespace qs {

void StartProgram(Session& s) {
  // The screen layer and the break handler share the session's error cell, which the dispatch loop
  // tests between stages.
  InitScreen(s.screen, s.out, &s.error.Cell());
  s.clock.RecordStart();
  InstallBreakHandler(s.error.Cell());
  BinkOutStart(s.bink);
}

void PrintBanner(ConsoleOutput& out) {
  out.PrintLine("QorvSift/2 1.24e, written and maintained by the QorvSift authors");
  out.PrintLine("This program is free software: you may pass it on and change it under the");
  out.PrintLine("terms of the GNU General Public License, version 2 or later (see COPYING).");
  out.PrintLine("It comes WITHOUT ANY WARRANTY, not even for fitness for a particular purpose.");
}

void RunDispatchLoop(Session& s, const StageTable& table) {
  for (int bit = 0; bit < 16; ++bit) {
    // Tested before each bit, so a stage can add a later one: CheckDirectory at bit 2 sets
    // CmdDecodeInput, bit 9. A bit already passed is not visited again.
    if (!s.error.Ok() || (s.run.command_set & CmdStop) != 0) break;
    s.run.stage = static_cast<uint8_t>(bit);
    const StageRow& row = table[static_cast<size_t>(bit)];
    if ((s.run.command_set & row.bit) != 0 && row.run != nullptr) row.run(s);
  }
}

int RunProgram(Session& s, const std::vector<std::string>& args, const StageTable& table,
               StageProc closing, int64_t available_memory) {
  s.run.args = args;
  if (s.run.args.empty()) s.run.args.emplace_back("qorvsift");
  PrintBanner(s.out);
  if (VersionAsked(s.run)) return 0;
  if (!EnoughMemoryToStart(available_memory)) {
    s.out.ErrorLine(MemoryShortfallText(available_memory));
    return 1;
  }
  if (ArgumentCount(s.run) == 0) {
    ShowUsage(s.out);
    return s.error.Get();
  }
  s.run.start_time = s.clock.ClockTenths();
  ParseCommandLine(s.run, s.out);
  RunDispatchLoop(s, table);
  if (closing) closing(s);
  // A run that stopped after reporting its reason ends with 254, not with success.
  if ((s.run.command_set & CmdStop) != 0 && s.error.Ok()) s.error.Set(kErrStop);
  // Read only after the closing step, which works on the same error code.
  const uint8_t code = s.error.Get();
  if (code != kErrNone && code != kErrStop) {
    s.out.EndLine();
    s.out.ErrorLine(ErrorText(code));
  }
  return code;
}

}  // namespace qs
