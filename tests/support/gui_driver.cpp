/*
 * Sends fake pointer input through the X server and runs FLTK's event loop in the calling thread,
 * so callbacks run inside these calls.
 */
#include "tests/support/gui_driver.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>

namespace vorlap::testing {

void clickAt(int x, int y) {
  Display* display = fl_display;
  // The button events carry no position, so the pointer must move first.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  pumpEvents();
}

void pumpEvents() {
  for (int i = 0; i < 4; ++i) {
    XSync(fl_display, False);
    Fl::check();
  }
}

void click(Fl_Widget* widget) {
  const Fl_Window* window = widget->top_window();
  // Widget coordinates are relative to the window: 100 + 20 + 80 / 2 clicks at 160.
  clickAt(window->x() + widget->x() + widget->w() / 2, window->y() + widget->y() + widget->h() / 2);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    Fl::wait(0.01);
  }
  return true;
}

std::string logText(const Fl_Text_Buffer& buffer) {
  char* text = buffer.text();
  std::string copy = text;
  // The buffer returns a malloc'd copy that the caller must free.
  std::free(text);
  return copy;
}

}  // namespace vorlap::testing
