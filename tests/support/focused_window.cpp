/*
 * Opens a connection of its own to an X display, maps a small window there and hands back the key
 * events that reach it. The constructor blocks until the window is mapped and focused; nextKey()
 * then takes events off that connection's queue, and keysDuring() calls it repeatedly for a fixed
 * period. The other methods use the connection unchecked, so ok() has to hold before they are
 * called.
 */
#include "tests/support/focused_window.h"

#include <poll.h>

namespace vorlap::keyboard::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

FocusedWindow::FocusedWindow(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) {
    return;
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0,
                                WhitePixel(display_, DefaultScreen(display_)));
  XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display_, window_);
  XEvent event;
  // X rejects the input focus for a window that is not viewable, so focus() has to wait for the
  // MapNotify selected above.
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  focus();
}

FocusedWindow::~FocusedWindow() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

void FocusedWindow::focus() {
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

unsigned FocusedWindow::keycode(KeySym keysym) const {
  return XKeysymToKeycode(display_, keysym);
}

std::optional<KeyRecord> FocusedWindow::nextKey(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Empties the queue before looking at the clock, so a key that has already arrived is returned
    // even with a timeout of 0; other events are dropped.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        return KeyRecord{event.type, event.xkey.keycode, event.xkey.send_event != 0,
                         event.xkey.state, event.xkey.window};
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast truncates: with 0.4 ms left the count is 0 and the wait ends here.
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()));
  }
}

std::vector<KeyRecord> FocusedWindow::keysDuring(std::chrono::milliseconds period) {
  std::vector<KeyRecord> keys;
  const auto end = Clock::now() + period;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (std::optional<KeyRecord> key = nextKey(left)) {
      keys.push_back(*key);
    }
  }
  return keys;
}

}  // namespace vorlap::keyboard::testing
