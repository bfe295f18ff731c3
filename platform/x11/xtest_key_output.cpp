#include "platform/x11/xtest_key_output.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/held_input.h"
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
  x11::noteKey(keycode, true);
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XFlush(display_);
}

void XTestKeyOutput::keyUp(int button) {
  if (display_ == nullptr || button < 0 || button >= kPlainButtonCount || pressed_[button] == 0) {
    return;
  }
  XTestFakeKeyEvent(display_, pressed_[button], False, CurrentTime);
  // Waited for: the process may end right after a release (an exit signal, the window's
  // close), and the X server drops what it had not yet read of a closed connection.
  XSync(display_, False);
  x11::noteKey(pressed_[button], false);
  pressed_[button] = 0;
}

}  // namespace vorlap::keyboard
