#pragma once
// The ends of a program that do not come through its window: a desktop session's logout
// sends SIGHUP and then SIGTERM, a terminal's Ctrl-C sends SIGINT. Each ends the program the
// way its window's close does, so that nothing it holds stays down, but without a question
// the close may ask, which nobody may be there to answer. On Windows the same
// comes from a console's events (Ctrl+C, its close, logoff, shutdown) and from the end of the
// session (WM_ENDSESSION); a second console event lets go and ends the process with
// STATUS_CONTROL_C_EXIT.

#include <functional>

namespace vorlap {

// First thing in main, before any thread starts, since threads inherit the mask: SIGTERM,
// SIGHUP and SIGINT are blocked, to be taken by the signal thread alone (no other thread is
// interrupted by them, and no handler runs), and SIGPIPE is ignored, so that a closed
// standard error or a broken socket is an error to handle, not the end of the program.
// Nothing on Windows.
void holdExitSignals();

// Starts the signal thread (on Windows: takes the console's events, and the session's end on
// the GUI thread once the main window exists). The first signal runs `shutdown` on the GUI
// thread, handed over with FLTK's wake-up, so it must end the process. A second one, arriving
// while that has not happened (the shutdown is stuck, say), runs `letGo` on the signal thread
// for a best-effort release of what the program holds and ends the process at once with
// status 128 + the signal. `letGo` may be null. When no thread can be started, the signals
// are let through to the calling thread, whose default action ends the process.
void takeExitSignals(std::function<void()> shutdown, void (*letGo)());

}  // namespace vorlap
