// The database listing: the list of stored parts written into a file, and
// the list on the screen (a whole-screen window with 21 lines that the cursor
// keys move through the records).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "console/screen.h"

namespace qs {

inline constexpr int kListScreenLines = 21;

// Shows the list until ESC or an error (the screen's abort cell). `line_of`
// gives the list line of record n (1 .. last_record).
void ShowListScreen(Screen& screen, int32_t last_record, const std::function<std::string(int32_t)>& line_of);
// The first record shown after `key` when `top` was shown (cursor up/down, Home, End).
int32_t ListTopAfterKey(int32_t top, int32_t last_record, uint16_t key);

struct OutputContext;

// Stage CmdList: the file form when a name follows the switch (the screen
// form is not part of this stage yet).
void ListDatabase(const OutputContext& context);
// Stage CmdList, file form: -Lname / -LISTname writes the list into a file.
// Returns false when no file name follows the switch (the screen form is
// then the console's job).
bool ListDatabaseToFile(const OutputContext& context);
// The list file name behind a -L / -LIST switch; empty when there is none.
std::string ListFileNameFromSwitch(const std::string& argument);

}  // namespace qs
