#pragma once
// Top-level windows of a program under test, seen and closed from a client of its display.
// Include after <gtest/gtest.h>: Xlib's macros (None, Bool) would break gtest's declarations.

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace vorlap::testing {

struct ShownWindow {
  Window window;
  // The root position of the window's top-left corner inside its border.
  int x;
  int y;
};

// The viewable top-level window titled `title` (_NET_WM_NAME, else WM_NAME); None when there
// is none now.
Window viewableWindow(Display* display, const std::string& title);

// The top-level window titled `title`, once it is viewable within `timeout`.
std::optional<ShownWindow> waitForWindow(Display* display, const std::string& title,
                                         std::chrono::milliseconds timeout);

// Asks `window` to close as a window manager's close box does (WM_DELETE_WINDOW).
void requestClose(Display* display, Window window);

// Whether a key is down on the display, as the X server's key state has it (the XTest
// keyboard's state is the core state).
class KeyState {
 public:
  explicit KeyState(Display* display) : display_(display) {}
  bool down(KeySym keysym) const;
  // Waits up to 5 s for the key to be down, or up.
  bool becomes(KeySym keysym, bool wanted) const;

 private:
  Display* display_;
};

}  // namespace vorlap::testing
