/*
 * Finds a window by its title, asks it to close and reads the state of keys, all through a display
 * the caller has opened. waitForWindow() repeats findViewable() until the window shows or the time
 * is up, then works out where it is on the screen.
 */
#include "tests/support/x_windows.h"

#include "tests/support/eventually.h"

namespace vorlap::testing {

namespace {

Window findViewable(Display* display, const std::string& title) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return None;
  }
  // Only direct children of the root are searched, and the first one that is viewable with exactly
  // this title wins.
  for (unsigned int i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

}  // namespace

std::optional<ShownWindow> waitForWindow(Display* display, const std::string& title,
                                         std::chrono::milliseconds timeout) {
  Window window = None;
  if (!eventually(
          [&] {
            window = findViewable(display, title);
            return window != None;
          },
          timeout)) {
    return std::nullopt;
  }
  ShownWindow shown{window, 0, 0};
  Window child = None;
  // Translates the window's own origin into root coordinates.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &shown.x, &shown.y,
                        &child);
  return shown;
}

void requestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // This asks the program to close its window; the server destroys nothing itself. With no event
  // mask, the message goes to the client that created the window.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

bool KeyState::down(KeySym keysym) const {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  char keys[32];
  XQueryKeymap(display_, keys);
  // The map has one bit per keycode, lowest first: keycode 38 is bit 6 of byte 4.
  return (keys[code / 8] >> (code % 8)) & 1;
}

bool KeyState::becomes(KeySym keysym, bool wanted) const {
  return eventually([&] { return down(keysym) == wanted; }, std::chrono::seconds(5));
}

}  // namespace vorlap::testing
