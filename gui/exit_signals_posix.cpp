/*
 * Turns SIGTERM, SIGHUP and SIGINT into an ordinary call on the GUI thread. They are blocked
 * first, then collected by a detached thread with sigwait, which passes the first one on through
 * FLTK's wake-up and ends the process itself on the second.
 */
#include <FL/Fl.H>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/exit_signals.h"
#include "system/thread_name.h"

namespace vorlap {

namespace {

// Set and read on the GUI thread, set before the signal thread starts.
std::function<void()>& shutdownAction() {
  static std::function<void()> action;
  return action;
}

sigset_t exitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

void shutdown_callback(void*) {
  if (shutdownAction()) {
    shutdownAction()();
  }
}

// FLTK's wake-up queue is full only for a moment: the GUI thread empties it at every wait.
void handOver() {
  while (Fl::awake(shutdown_callback, nullptr) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void takeSignals(void (*letGo)()) {
  nameThisThread("exit signals");
  const sigset_t set = exitSignals();
  // A plain local is enough, as only this thread reads it.
  bool shuttingDown = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) {
      continue;
    }
    if (!shuttingDown) {
      shuttingDown = true;
      handOver();
      continue;
    }
    if (letGo != nullptr) {
      letGo();
    }
    // _exit skips atexit handlers and static destructors, which could hang or clash with running
    // threads. SIGTERM, 15, gives status 143.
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

void takeExitSignals(std::function<void()> shutdown, void (*letGo)()) {
  // Stored before the thread starts, so a signal already pending finds the action set.
  shutdownAction() = std::move(shutdown);
  try {
    std::thread(takeSignals, letGo).detach();
  } catch (const std::system_error&) {
    const sigset_t set = exitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace vorlap
