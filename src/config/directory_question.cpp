// The countdown question before a directory is created.
#include "config/directory_question.h"

#include <string>

#include "console/console_output.h"
#include "console/screen.h"
#include "system/code_page.h"

namespace qs {

namespace {

// The question runs as a polling loop. Each pass redraws the countdown when its number changed,
// then tests timeout, interrupt and keys in that order and sleeps this long.
constexpr int kPollMillis = 100;

bool IsAnswer(uint8_t key) {
  return key == 'Y' || key == 'J' || key == 'N' || key == 'A' || key == kAnswerEsc;
}

bool Interrupted(const Screen& screen) {
  return screen.abort && screen.abort->load(std::memory_order_relaxed) != 0;
}

}  // namespace

uint8_t AskCreateDirectory(ConsoleOutput& out, Screen& screen, std::string_view path) {
  out.EndLine();
  out.PrintPathLine("", path, " doesn't exist");
  out.PrintLine("Create (Yes/No/All) ?");
  const bool keyboard = static_cast<bool>(screen.keys.read);
  const int64_t deadline = NowMillis(screen) + kQuestionMillis;
  DiscardKeys(screen);
  uint8_t answer = 0;
  int64_t shown = -1;
  for (;;) {
    const int64_t now = NowMillis(screen);
    // Whole seconds, rounded down: 59,950 ms left shows 59, and the last second shows 0 while keys
    // still count.
    const int64_t left = deadline > now ? (deadline - now) / 1000 : 0;
    if (left != shown && out.redraw) {
      out.Print("\r" + RightNumber(left, 2));
      out.Flush();
      shown = left;
    }
    // Tested before the keys are read, so the first pass without a keyboard already answers No.
    if (!keyboard || now >= deadline) {
      answer = 'N';
      break;
    }
    if (Interrupted(screen)) {
      answer = kAnswerEsc;
      break;
    }
    // Emptying the queue lets a later key replace an earlier one: Y followed by X leaves X, and
    // the question stays open.
    while (KeyPressed(screen)) {
      KeyRecord key = ReadKeyRecord(screen);
      answer = key.code == kKeyEsc ? kAnswerEsc : UpperByte(key.character);
    }
    if (IsAnswer(answer)) break;
    Delay(screen, kPollMillis);
  }
  if (out.redraw) {
    out.Print("\r  ");
    out.EndLine();
  }
  return answer;
}

}  // namespace qs
