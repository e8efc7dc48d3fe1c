/*
 * Turns signals into atomic values that ordinary code polls. A break signal writes into the cell
 * the caller registered, while a resize sets a flag that TakeResizeRequest reads and clears;
 * neither handler does more than touch atomics.
 */
#include "console/break_handler.h"

#include <signal.h>

namespace qs {

namespace {

// Read by the signal handler: lock-free atomics are async-signal-safe.
std::atomic<std::atomic<uint8_t>*> g_error_cell{nullptr};
std::atomic<bool> g_resized{false};

static_assert(std::atomic<std::atomic<uint8_t>*>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

extern "C" void OnBreak(int) {
  std::atomic<uint8_t>* cell = g_error_cell.load();
  if (cell) cell->store(255);
}

extern "C" void OnResize(int) { g_resized.store(true); }

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking wait returns early and sees the error code.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallBreakHandler(std::atomic<uint8_t>& error_cell) {
  // Stored before the handlers go in, so that a signal arriving right after SetHandler finds its
  // cell.
  g_error_cell.store(&error_cell);
  SetHandler(SIGINT, OnBreak);
  SetHandler(SIGTERM, OnBreak);
  SetHandler(SIGHUP, OnBreak);
  SetHandler(SIGWINCH, OnResize);
  SetHandler(SIGPIPE, SIG_IGN);
}

void RemoveBreakHandler() {
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGTERM, SIG_DFL);
  SetHandler(SIGHUP, SIG_DFL);
  SetHandler(SIGWINCH, SIG_DFL);
  SetHandler(SIGPIPE, SIG_DFL);
  // Cleared last, because OnBreak drops a signal while the pointer is null.
  g_error_cell.store(nullptr);
}

// Reading and clearing are one step, so a resize arriving in between is not lost.
bool TakeResizeRequest() { return g_resized.exchange(false); }

}  // namespace qs
