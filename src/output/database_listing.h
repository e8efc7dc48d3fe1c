// The database listing: the list of stored parts written into a file.
#pragma once
#include <string>

namespace qs {

struct Session;

// Stage CmdList: the file form when a name follows the switch (the screen
// form is not part of this stage yet).
void ListDatabase(Session& session);
// Stage CmdList, file form: -Lname / -LISTname writes the list into a file.
// Returns false when no file name follows the switch (the screen form is
// then the console's job).
bool ListDatabaseToFile(Session& session);
// The list file name behind a -L / -LIST switch; empty when there is none.
std::string ListFileNameFromSwitch(const std::string& argument);

}  // namespace qs
