#include "tests/support/x_test_support.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <thread>

#include "tests/support/eventually.h"

namespace vorlap::xtest {

namespace {

// As long as a user's finger holds a button down in a click.
constexpr std::chrono::milliseconds kClickHeld{60};

// Never negative, since poll() takes a negative timeout as waiting forever. Less than a
// millisecond counts as 0.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

XClient::XClient(const std::string& displayName) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ != nullptr) {
    root_ = DefaultRootWindow(display_);
  }
}

XClient::~XClient() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

Window XClient::createWindow(int x, int y, int width, int height, unsigned long background,
                             Window parent, int border) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = background;
  attributes.border_pixel = 0;
  // No window manager places or decorates the test windows.
  attributes.override_redirect = parent == None ? False : True;
  attributes.event_mask = StructureNotifyMask;
  const Window window = XCreateWindow(
      display_, parent == None ? root_ : parent, x, y, static_cast<unsigned>(width),
      static_cast<unsigned>(height), static_cast<unsigned>(border), CopyFromParent, InputOutput,
      CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  // The event mask was set at creation, before this request, so the MapNotify cannot be missed.
  // Other events that arrive ahead of it are discarded by the wait.
  XMapRaised(display_, window);
  waitForEvent([window](const XEvent& e) { return e.type == MapNotify && e.xmap.window == window; },
               std::chrono::seconds(5));
  sync();
  return window;
}

Window XClient::paint(Window window, int x, int y, int width, int height, unsigned long colour) {
  return createWindow(x, y, width, height, colour, window);
}

void XClient::focus(Window window) {
  // X refuses the focus to a window that is not viewable, so it must be mapped first. If the
  // window later disappears, the focus falls back to the pointer root.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  sync();
}

void XClient::setPointer(int x, int y) {
  // With the root as destination, x and y are absolute screen positions, not an offset from where
  // the pointer is.
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  sync();
}

void XClient::click(int x, int y, unsigned button) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  sync();
  std::this_thread::sleep_for(kClickHeld);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  sync();
}

void XClient::tap(KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  sync();
}

bool XClient::waitForPointerGrab(std::chrono::milliseconds timeout) {
  return testing::eventually(
      [this] {
        const int status = XGrabPointer(display_, root_, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (status == GrabSuccess) {
          XUngrabPointer(display_, CurrentTime);
          sync();
        }
        return status == AlreadyGrabbed;
      },
      timeout);
}

void XClient::pointer(int& x, int& y) {
  Window rootReturn = None;
  Window child = None;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
}

void XClient::setProperty(Window window, const char* name, Atom type,
                          const std::vector<long>& values) {
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits; an array of
  // 32-bit integers would be misread there.
  XChangeProperty(display_, window, XInternAtom(display_, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  sync();
}

void XClient::deleteProperty(Window window, const char* name) {
  XDeleteProperty(display_, window, XInternAtom(display_, name, False));
  sync();
}

void XClient::sync() {
  XSync(display_, False);
}

void XClient::selectEvents(Window window, long mask) {
  // XSelectInput replaces this client's whole mask for the window, so the structure events are
  // added back each time.
  XSelectInput(display_, window, mask | StructureNotifyMask);
  sync();
}

bool XClient::nextEvent(XEvent& event, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Events may already sit in Xlib's own queue, where poll() on the socket would not see them,
    // so the queue is checked before each wait.
    if (XPending(display_) > 0) {
      XNextEvent(display_, &event);
      return true;
    }
    const int wait = remainingMs(deadline);
    if (wait == 0) {
      return false;
    }
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, wait);
  }
}

bool XClient::waitForEvent(const std::function<bool(const XEvent&)>& match,
                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  XEvent event;
  while (nextEvent(event, deadline)) {
    if (match(event)) {
      return true;
    }
  }
  return false;
}

bool XClient::selectRawEvents() {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
    return false;
  }
  // The client has to announce the XInput version it speaks, here 2.2, before it uses the
  // extension's other requests.
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display_, &major, &minor) != Success) {
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XISetMask(bits, XI_RawMotion);
  // Raw events belong to no window and can be selected only on the root.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, root_, &mask, 1);
  sync();
  return true;
}

std::vector<RawEvent> XClient::rawEvents(
    std::chrono::milliseconds timeout,
    const std::function<bool(const std::vector<RawEvent>&)>& enough) {
  std::vector<RawEvent> events;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  XEvent event;
  while (nextEvent(event, deadline)) {
    XGenericEventCookie* cookie = &event.xcookie;
    // The body of a generic event is fetched separately, and each successful fetch needs the
    // XFreeEventData() below. Other events are skipped without extending the deadline.
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ ||
        !XGetEventData(display_, cookie)) {
      continue;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    RawEvent seen{cookie->evtype, static_cast<unsigned>(raw->detail)};
    if (cookie->evtype == XI_RawMotion) {
      // raw_values is packed: it has entries only for the axes set in the mask. When only axis 1
      // moved, its value is the first entry, so the pointer advances just on set bits.
      const double* value = raw->raw_values;
      for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
        if (XIMaskIsSet(raw->valuators.mask, axis)) {
          (axis == 0 ? seen.dx : seen.dy) = *value++;
        }
      }
    }
    XFreeEventData(display_, cookie);
    events.push_back(seen);
    if (enough && enough(events)) {
      break;
    }
    // Each raw event starts the timeout afresh, so it measures silence, not the length of the
    // whole call.
    deadline = std::chrono::steady_clock::now() + timeout;
  }
  return events;
}

void XClient::discardEvents() {
  // The round trip brings in the events the server has already sent, so that they are dropped too.
  sync();
  XEvent event;
  while (XPending(display_) > 0) {
    XNextEvent(display_, &event);
  }
}

KeySym XClient::keysymOf(unsigned keycode) {
  return XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
}

}  // namespace vorlap::xtest
