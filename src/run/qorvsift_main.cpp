/*
 * Builds the session on the heap, runs the program with it and shuts the screen down before
 * returning the exit code.
 */
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "run/program.h"
#include "run/session.h"

int main(int argc, char** argv) {
  auto session = std::make_unique<qs::Session>();
  std::vector<std::string> args(argv, argv + argc);
  qs::StartProgram(*session);
  int code = qs::RunProgram(*session, args, qs::kStageTable, qs::CloseRun, session->memory.available());
  qs::ShutdownScreen(session->screen);
  return code;
}
