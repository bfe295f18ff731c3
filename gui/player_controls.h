#pragma once
// PlayerControls: the start and stop buttons of one player, the same in VorlapWin's window and
// the keyboard-only servers'. A start shows the player running once both its sockets are up. A
// stop shows the player stopping at once (stop down and greyed) and stopped once the slot says
// the stop is done, so the GUI thread never waits for the run's threads to end. A player whose
// worker failed shows stopped in the same way. Everything here runs on the GUI thread but
// stoppedNotice(), which any thread may call.

#include <functional>

#include "gui/wake_up.h"

class Fl_Button;

namespace vorlap {

class PlayerControls {
 public:
  // What the buttons drive: one player's slot.
  struct Slot {
    // At each press of start, running or not, before anything starts: false refuses the
    // press. May be empty.
    std::function<bool(bool running)> prepare;
    // The start; true when both sockets were set up.
    std::function<bool()> start;
    // The slot close; what remains of the stop may go on elsewhere and ends with
    // stoppedNotice().
    std::function<void()> stop;
    // Whether a run is in progress.
    std::function<bool()> running;
  };

  // `startButton` and `stopButton` are the player's; the stop button begins down (stopped).
  // Made once, kept for the life of the window: notices may come from the slot's threads.
  PlayerControls(Fl_Button* startButton, Fl_Button* stopButton, Slot slot);
  PlayerControls(const PlayerControls&) = delete;
  PlayerControls& operator=(const PlayerControls&) = delete;

  // The buttons' actions. A plain button's value is restored before its callback runs, so it
  // still tells whether the state the button stands for is in force.
  void start();
  void stop();
  // Any thread: the stop has finished, or a failed worker left the player stopped. The
  // window shows it stopped, unless it was started again meanwhile. One wake-up of the GUI
  // thread at a time carries any number of notices.
  void stoppedNotice();

 private:
  void showStopped();

  Fl_Button* const start_;
  Fl_Button* const stop_;
  const Slot slot_;
  WakeUp stopped_{[this] { showStopped(); }};
};

}  // namespace vorlap
