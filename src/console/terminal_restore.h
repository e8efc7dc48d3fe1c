// Puts the terminal back the way the program found it, on every way out:
// normal exit (atexit) and fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), after which the signal's previous handler runs as before.
#pragma once

namespace qs {

// Remembers the current mode of a terminal descriptor (once per descriptor)
// so that it can be restored. The first call installs the exit hooks.
void RememberTerminalMode(int fd);
// While full-screen drawing is on, the bytes that leave it (attributes off,
// cursor on, back to the normal screen). Null when full-screen is off.
void SetFullScreenExit(const char* sequence);
// Restores every remembered mode and leaves full-screen. Async-signal-safe.
void RestoreTerminalNow();

}  // namespace qs
