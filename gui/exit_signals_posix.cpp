/*
 * Turns exit signals into ordinary calls: one detached thread collects them with sigwait and
 * passes the first to the GUI thread through Fl::awake. holdExitSignals has to run before
 * takeExitSignals, since sigwait needs the signals blocked in every thread. The shutdown pointer
 * travels in an atomic, while letGo goes straight to the thread.
 */
#include <FL/Fl.H>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "gui/exit_signals.h"

namespace vorlap {

namespace {

// Set before the signal thread starts, read on the GUI thread.
std::atomic<void (*)()> shutdownAction{nullptr};

sigset_t exitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

void shutdownOnGuiThread(void*) {
  if (void (*const shutdown)() = shutdownAction.load()) {
    shutdown();
  }
}

// FLTK's wake-up queue is full only for a moment: the GUI thread empties it at every wait.
void handOver() {
  while (Fl::awake(shutdownOnGuiThread, nullptr) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void takeSignals(void (*letGo)()) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "exit signals");
#endif
  const sigset_t set = exitSignals();
  bool shuttingDown = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) {
      continue;
    }
    if (!shuttingDown) {
      shuttingDown = true;
      handOver();
      // Waits again at once, so a second signal is noticed even if the GUI thread never runs the
      // shutdown.
      continue;
    }
    if (letGo != nullptr) {
      letGo();
    }
    // Skips atexit handlers and static destructors, which could block or run under live threads;
    // SIGTERM (15) gives 143.
    _exit(128 + signal);
  }
}

}  // namespace

void holdExitSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  const sigset_t set = exitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void takeExitSignals(void (*shutdown)(), void (*letGo)()) {
  shutdownAction.store(shutdown);
  try {
    std::thread(takeSignals, letGo).detach();
  } catch (const std::system_error&) {
    const sigset_t set = exitSignals();
    // A signal that came while blocked is still pending and takes effect here.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace vorlap
