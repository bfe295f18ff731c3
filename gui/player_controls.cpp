#include "gui/player_controls.h"

#include <FL/Fl_Button.H>

#include <utility>

namespace vorlap {

PlayerControls::PlayerControls(Fl_Button* startButton, Fl_Button* stopButton, Slot slot)
    : start_(startButton), stop_(stopButton), slot_(std::move(slot)) {
  stop_->value(1);
}

void PlayerControls::start() {
  const bool running = start_->value() == 1;
  if (slot_.prepare && !slot_.prepare(running)) {
    return;
  }
  if (running) {
    return;
  }
  // Shows running only once both the presence listener and the receive loop have their
  // sockets; a failed start has already ended what it started.
  if (slot_.start()) {
    start_->value(1);
    stop_->value(0);
    // A stop that had not finished when this start waited for it may still have its
    // notice on the way.
    stop_->activate();
  }
}

void PlayerControls::stop() {
  if (stop_->value() == 1) {
    return;
  }
  start_->value(0);
  stop_->value(1);
  stop_->deactivate();
  slot_.stop();
}

void PlayerControls::stoppedNotice() {
  stopped_.post();
}

void PlayerControls::showStopped() {
  stop_->activate();
  if (slot_.running()) {
    return;
  }
  start_->value(0);
  stop_->value(1);
}

}  // namespace vorlap
