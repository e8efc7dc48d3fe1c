// The input file list: the file arguments expanded into the files to read.
#pragma once
#include <string_view>

namespace qs {

struct Session;

// Stage CmdExpandFiles: expands every file argument into the one input list.
void ExpandFileArgument(Session& session);
// Adds the files matching one pattern (a name, possibly with wildcards) to the list.
// False when its directory does not exist (the message is printed by the caller).
bool AddMatchingFiles(Session& session, std::string_view pattern);

}  // namespace qs
