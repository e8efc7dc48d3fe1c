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

// What the file form of the list did.
enum class ListFileResult {
  NoFileName,  // no name follows the switch: the screen form is wanted
  Written,     // the list file is complete under its name
  Failed,      // it could not be created or written; the reason was printed
};

// Stage CmdList: the file form when a name follows the switch, else the list
// on the screen. False when the list file could not be made (the run then
// ends as a reported failure).
bool ListDatabase(const OutputContext& context);
// Stage CmdList, file form: -Lname / -LISTname writes the list into a file.
ListFileResult ListDatabaseToFile(const OutputContext& context);
// The list file name behind a -L / -LIST switch; empty when there is none.
std::string ListFileNameFromSwitch(const std::string& argument);

}  // namespace qs
