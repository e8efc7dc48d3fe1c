// The input file list: the file arguments expanded into the files to read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct ConsoleOutput;
struct InputState;
struct RunStatistics;
class ErrorCode;

enum class ExpandResult : uint8_t {
  Complete,     // every argument was expanded
  Interrupted,  // the error code was set before every argument was
  NoDirectory,  // the directory of an argument does not exist: message printed, list emptied
};

// Expands every file argument, in order, into the one input list.
ExpandResult ExpandFileArguments(InputState& input, RunStatistics& stats, const ErrorCode& error,
                                 ConsoleOutput& out, const std::vector<std::string>& arguments);
// Adds the files matching one pattern (a name, possibly with wildcards) to the list.
// False when its directory does not exist (the message is printed by the caller).
bool AddMatchingFiles(InputState& input, RunStatistics& stats, const ErrorCode& error,
                      std::string_view pattern);

}  // namespace qs
