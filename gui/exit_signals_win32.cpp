// Windows' counterparts of the exit signals: the console's Ctrl+C, Ctrl+Break and close and
// its logoff and shutdown events (for a program that has a console), and the end of the
// session, which Windows tells every top-level window with WM_ENDSESSION. Each ends the
// program as its window's close does. A broken socket is an error there, never a signal.
#include <windows.h>
// After windows.h, whose MSG it uses.
#include <FL/Fl.H>
#include <FL/x.H>

#include <atomic>

#include "gui/exit_signals.h"

namespace vorlap {

namespace {

// Set before either kind of end can arrive, read where it does.
std::atomic<void (*)()> shutdownAction{nullptr};
std::atomic<void (*)()> letGoAction{nullptr};
std::atomic<bool> shuttingDown{false};

void shutdownOnGuiThread(void*) {
  if (void (*const shutdown)() = shutdownAction.load()) {
    shutdown();
  }
}

// On a thread the system starts for the event. Windows ends the process once this returns
// (or a few seconds after a close, logoff or shutdown event), so the first event waits for
// the shutdown on the GUI thread, which ends the process. A second one, arriving while that
// has not happened, lets go of what it can and ends the process at once, with the status
// of a process that a Ctrl+C ended.
BOOL WINAPI consoleEvent(DWORD) {
  if (!shuttingDown.exchange(true)) {
    // FLTK's wake-up queue is full only for a moment: the GUI thread empties it at every wait.
    while (Fl::awake(shutdownOnGuiThread, nullptr) != 0) {
      Sleep(10);
    }
    Sleep(INFINITE);
  }
  if (void (*const letGo)() = letGoAction.load()) {
    letGo();
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// FLTK hands the window messages it does not know to its handlers, with the message in
// fl_msg, on the GUI thread. WM_QUERYENDSESSION is left to the default answer (the session
// may end); WM_ENDSESSION with a true wParam says it does, and the process is ended once the
// window procedure returns.
int sessionEvent(int) {
  if (fl_msg.message == WM_ENDSESSION && fl_msg.wParam != 0 && !shuttingDown.exchange(true)) {
    shutdownOnGuiThread(nullptr);
  }
  return 0;
}

}  // namespace

void holdExitSignals() {}

void takeExitSignals(void (*shutdown)(), void (*letGo)()) {
  shutdownAction.store(shutdown);
  letGoAction.store(letGo);
  SetConsoleCtrlHandler(consoleEvent, TRUE);
  Fl::add_handler(sessionEvent);
}

}  // namespace vorlap
