#include "tests/support/x_windows.h"

#include "tests/support/eventually.h"

namespace vorlap::testing {

namespace {

std::string nameOf(Display* display, Window window) {
  // _NET_WM_NAME first: toolkits put the title there in UTF-8.
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) {
    XFree(data);
  }
  if (name.empty()) {
    char* fetched = nullptr;
    if (XFetchName(display, window, &fetched) != 0 && fetched != nullptr) {
      name = fetched;
      XFree(fetched);
    }
  }
  return name;
}

}  // namespace

Window viewableWindow(Display* display, const std::string& title) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return None;
  }
  for (unsigned int i = 0; i < count && found == None; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && nameOf(display, children[i]) == title) {
      found = children[i];
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

std::optional<ShownWindow> waitForWindow(Display* display, const std::string& title,
                                         std::chrono::milliseconds timeout) {
  Window window = None;
  if (!eventually(
          [&] {
            window = viewableWindow(display, title);
            return window != None;
          },
          timeout)) {
    return std::nullopt;
  }
  ShownWindow shown{window, 0, 0};
  Window child = None;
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
