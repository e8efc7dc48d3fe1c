// The memory stage: the budget printed and the file table set up with it.
#include "run/memory_stage.h"

#include <string>

#include "run/session.h"
#include "system/buffered_files.h"
#include "system/memory_budget.h"

namespace qs {

void SetUpMemory(Session& s) {
  if (s.files.cache_state != 0) return;
  int64_t available = s.memory.available ? s.memory.available() : -1;
  s.memory.plan = PlanMemory(s.settings.MEMSIZE, available);
  if (s.memory.plan.cache_state == 2) {
    s.out.Print("Using up to " + std::to_string(s.memory.plan.budget_kb) + " kb RAM");
    if (s.run.command_set & CmdDecodeInput) {
      s.memory.line_open = true;  // ReportMemoryUse completes it
    } else {
      s.out.EndLine();
    }
  }
  SetUpFileTable(s.files, s.memory.plan.block_total);
}

void ReportMemoryUse(Session& s) {
  if (s.files.cache_state != 2) return;
  s.out.Print(" -> " + std::to_string(uint32_t{s.files.cache_blocks_used} * 32) + " kb used");
  s.out.EndLine();
  s.memory.line_open = false;
}

void ReleaseMemory(Session& s) {
  // A budget line still waiting (the run ended before the report) is ended
  // here, so that the final message gets a line of its own.
  if (s.memory.line_open && !s.out.at_line_start) s.out.EndLine();
  s.memory.line_open = false;
  if (s.files.cache_state == 0) return;
  ReleaseFileTable(s.files);
}

}  // namespace qs
