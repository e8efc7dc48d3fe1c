// The database list on the screen: a whole-screen window with 21 lines that
// the cursor keys move through the records.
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

}  // namespace qs
