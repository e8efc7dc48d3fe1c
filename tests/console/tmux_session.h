// A tmux server of its own running one command in an 80 x 25 session, for
// tests that look at what a program draws on a real terminal.
#pragma once
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace qs::test {

class TmuxSession {
 public:
  static bool Available() { return RunCommand("command -v tmux").exit_code == 0; }
  TmuxSession() {
    static int sessions = 0;
    socket_ = "qorvsift-screens-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  }
  ~TmuxSession() {
    Shell("kill-server");
    RunCommand("rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket_ + "\"");
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs `command` (a shell command line) in a new session "t"; the pane
  // stays open for a minute after it ends.
  void Start(const std::string& command, int columns = 80, int rows = 25) {
    Shell("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
          " \"LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 " + command + "; sleep 60\"");
  }
  // A tmux format of the pane, e.g. "#{alternate_on}".
  std::string Query(const std::string& format) const {
    std::string value = Shell("display-message -p -t t '" + format + "'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  std::string Pane() const { return Shell("capture-pane -p -t t"); }
  void Keys(const std::string& keys) const { Shell("send-keys -t t " + keys); }
  // Waits until the pane shows `text` (true) or `seconds` pass, looking every `step_ms`.
  bool WaitFor(const std::string& text, int seconds = 30, int step_ms = 100) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      matched_ = Pane();
      if (matched_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return false;
  }
  // The pane as WaitFor last saw it (the one that showed the text when it returned true).
  const std::string& Matched() const { return matched_; }

 private:
  std::string Shell(const std::string& args) const {
    return RunCommand("TERM=xterm tmux -u -L " + socket_ + " -f /dev/null " + args).output;
  }
  std::string socket_;
  mutable std::string matched_;
};

}  // namespace qs::test
