// The countdown question before a directory is created.
#include "config/directory_question.h"

#include <string>

#include "console/console_output.h"
#include "console/screen.h"
#include "system/code_page.h"

namespace qs {

namespace {

constexpr int kPollMillis = 100;

bool IsAnswer(uint8_t key) {
  return key == 'Y' || key == 'J' || key == 'N' || key == 'A' || key == kAnswerEsc;
}

}  // namespace

uint8_t AskCreateDirectory(ConsoleOutput& out, Screen& screen, std::string_view path,
                           const std::function<int64_t()>& now_ms) {
  out.EndLine();
  out.PrintLine(std::string(path) + " doesn't exist");
  out.PrintLine("Create (Yes/No/All) ?");
  const bool keyboard = static_cast<bool>(screen.keys.available);
  const int64_t deadline = now_ms() + kQuestionMillis;
  if (keyboard) DiscardKeys(screen);
  uint8_t answer = 0;
  int64_t shown = -1;
  do {
    int64_t now = now_ms();
    int64_t left = deadline > now ? (deadline - now) / 1000 : 0;
    if (left != shown) {
      out.Print("\r" + RightNumber(left, 2));
      out.Flush();
      shown = left;
    }
    if (!keyboard || now >= deadline) {
      answer = 'N';
      break;
    }
    while (KeyPressed(screen)) {
      KeyRecord key = ReadKeyRecord(screen);
      answer = key.code == kKeyEsc ? kAnswerEsc : UpperByte(key.character);
    }
    if (!IsAnswer(answer)) Delay(screen, kPollMillis);
  } while (!IsAnswer(answer));
  out.Print("\r  ");
  out.EndLine();
  return answer;
}

}  // namespace qs
