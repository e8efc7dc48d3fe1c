// The question that asks whether a missing directory is to be created.
#pragma once
#include <cstdint>
#include <string_view>

namespace qs {

struct ConsoleOutput;
struct Screen;

inline constexpr int64_t kQuestionMillis = 60000;
inline constexpr uint8_t kAnswerEsc = 27;

// Prints an empty line, "<path> doesn't exist" and "Create (Yes/No/All) ?",
// then counts the seconds down on one line until a key answers. Keys waiting
// before the question are dropped; of the keys waiting at one look the last
// counts. Returns 'Y', 'J' (yes), 'N', 'A' (all) or kAnswerEsc; 'N' when the
// 60 seconds pass or there is no keyboard; kAnswerEsc when the run is
// interrupted meanwhile. Time comes from the screen's monotonic clock.
uint8_t AskCreateDirectory(ConsoleOutput& out, Screen& screen, std::string_view path);

}  // namespace qs
