// Groups the writes of one drawing step into one terminal update: while an
// object of this class lives, writes change the cells only; when it ends the
// terminal is brought in line once. A step that writes many fields (the
// progress box, a scrolled window) then costs one update instead of one per field.
#pragma once
#include <memory>
#include <utility>

#include "console/screen.h"

namespace qs {

class OneScreenUpdate {
 public:
  explicit OneScreenUpdate(Screen& screen) : screen_(screen), terminal_(std::move(screen.terminal)) {}
  ~OneScreenUpdate() {
    screen_.terminal = std::move(terminal_);
    RefreshScreen(screen_);
  }
  OneScreenUpdate(const OneScreenUpdate&) = delete;
  OneScreenUpdate& operator=(const OneScreenUpdate&) = delete;

 private:
  Screen& screen_;
  std::shared_ptr<TerminalBackend> terminal_;
};

}  // namespace qs
