// The command line: argument access, parsing into the command set, usage text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace qs {

struct ConsoleOutput;

// The n-th argument as the shell passed it (n from 1); GetArgument(0) is the
// program's own path. Empty when there are fewer arguments.
std::string GetArgument(const RunState& run, int n);
int ArgumentCount(const RunState& run);

// For a command line that arrives as one string (split at blanks into raw
// words): the n-th logical argument (n from 1), joining words so that a name
// in double quotes with blanks counts as one argument. The quotes are
// removed; an unbalanced quote takes every remaining word. Empty when there
// are fewer logical arguments.
std::vector<std::string> SplitRawWords(std::string_view line);
std::string JoinedArgument(const std::vector<std::string>& words, int n);
int JoinedArgumentCount(const std::vector<std::string>& words);

// Command sets the parser produces.
inline constexpr uint16_t kSetTest = 0x0081;
inline constexpr uint16_t kSetList = 0x0131;
inline constexpr uint16_t kSetManual = 0x1031;
inline constexpr uint16_t kSetVerify = 0x0071;
inline constexpr uint16_t kSetReadDir = 0x0003;
inline constexpr uint16_t kSetCheckDir = 0x2C35;
inline constexpr uint16_t kSetDecode = 0x2C39;
inline constexpr uint16_t kSetDatabaseOnly = 0x2C31;  // -X without a path argument
inline constexpr uint16_t kSetUsage = 0x4000;
inline constexpr uint16_t kSetStop = 0x8000;

// Fills command_set, command_path, input_paths, extract_override,
// prescan_pattern and x_given from run.args. A missing -E= directory is
// reported on `out` ("<dir>/ doesn't exist") and stops the run, whatever
// else the line holds.
void ParseCommandLine(RunState& run, ConsoleOutput& out);

// True when an argument is "--version": the program then prints its banner
// (the version line and the licence notice) and ends with 0.
bool VersionAsked(const RunState& run);

// The usage text, starting with an empty line.
void ShowUsage(ConsoleOutput& out);

}  // namespace qs
