#include "platform/x11/xtest_key_output.h"

#include "platform/x11/x11_key_injector.h"
#include "platform/x11/xtest_display.h"

namespace vorlap::keyboard {

XTestKeyOutput::XTestKeyOutput(int player) : player_(player) {}

XTestKeyOutput::~XTestKeyOutput() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

bool XTestKeyOutput::open(const std::string& displayName, std::string* error) {
  display_ = openXTestDisplay(displayName, error);
  if (display_ != nullptr) {
    events_.emplace(display_);
  }
  return display_ != nullptr;
}

void XTestKeyOutput::keyDown(int button) {
  if (display_ == nullptr || button < 0 || button >= kPlainButtonCount) {
    return;
  }
  // A keysym the keyboard map lacks has keycode 0, which XTest refuses: nothing is typed.
  const unsigned keycode = XKeysymToKeycode(display_, playerKeysym(player_, button));
  if (keycode == 0) {
    return;
  }
  pressed_[button] = keycode;
  events_->key(keycode, true);
  XFlush(display_);
}

void XTestKeyOutput::keyUp(int button) {
  if (display_ == nullptr || button < 0 || button >= kPlainButtonCount || pressed_[button] == 0) {
    return;
  }
  events_->key(pressed_[button], false);
  XFlush(display_);
  pressed_[button] = 0;
}

void XTestKeyOutput::finishOutput() {
  if (events_) {
    events_->waitTaken();
  }
}

}  // namespace vorlap::keyboard
