#include "console/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qs {

namespace {

struct SavedMode {
  std::atomic<bool> used{false};
  int fd = -1;
  termios mode{};
};

SavedMode g_modes[3];
char g_exit_sequence[256];
std::atomic<bool> g_full_screen{false};
bool g_hooks_installed = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void WriteRaw(const char* s) {
  size_t left = std::strlen(s);
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, s, left);
    if (n <= 0) return;
    s += n;
    left -= static_cast<size_t>(n);
  }
}

extern "C" void OnFatalSignal(int sig) {
  RestoreTerminalNow();
  // Hand the signal on to whoever had it before (the default action, or a
  // sanitizer's report); returning re-runs the faulting instruction.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  if (sig == SIGABRT) raise(sig);
}

void AtExit() { RestoreTerminalNow(); }

void InstallHooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  std::atexit(AtExit);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &sa, &g_previous[i]);
  }
}

}  // namespace

void RememberTerminalMode(int fd) {
  for (auto& m : g_modes)
    if (m.used.load() && m.fd == fd) return;
  for (auto& m : g_modes) {
    if (m.used.load()) continue;
    if (tcgetattr(fd, &m.mode) != 0) return;
    m.fd = fd;
    m.used.store(true);
    InstallHooks();
    return;
  }
}

void SetFullScreenExit(const char* sequence) {
  if (!sequence) {
    g_full_screen.store(false);
    return;
  }
  g_full_screen.store(false);
  std::strncpy(g_exit_sequence, sequence, sizeof g_exit_sequence - 1);
  g_exit_sequence[sizeof g_exit_sequence - 1] = '\0';
  g_full_screen.store(true);
  InstallHooks();
}

void RestoreTerminalNow() {
  if (g_full_screen.exchange(false)) WriteRaw(g_exit_sequence);
  // Newest first: when two descriptors share one terminal, the mode saved
  // first (before the program changed anything) is the one left in place.
  for (int i = static_cast<int>(sizeof g_modes / sizeof g_modes[0]) - 1; i >= 0; --i)
    if (g_modes[i].used.load()) tcsetattr(g_modes[i].fd, TCSANOW, &g_modes[i].mode);
}

}  // namespace qs
