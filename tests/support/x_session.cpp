/*
 * Drives and observes an X display from a test: one class finds windows, clicks and asks about
 * keys, the other counts key events that reach a window of its own. The watcher holds two
 * connections so that its thread alone reads events while the caller moves the focus over the
 * other. The thread publishes presses, releases and held keys through atomics, which the counting
 * methods read without a lock. The watcher needs takeFocus before keys typed on the display go to
 * its window.
 */
#include "tests/support/x_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <vector>

#include "tests/support/x_windows.h"

namespace vorlap::soak {

namespace {

constexpr int kWatcherWidth = 300;
constexpr int kWatcherHeight = 200;
constexpr int kDrainSliceMs = 100;

}  // namespace

XSession::XSession(const std::string& displayName) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr) {
    return;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // The extension query insists on places for all four numbers, but only its result is kept.
  haveXTest_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) != 0;
}

XSession::~XSession() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

std::optional<Point> XSession::waitForWindow(const std::string& title,
                                             std::chrono::milliseconds timeout) {
  const std::optional<testing::ShownWindow> shown =
      testing::waitForWindow(display_, title, timeout);
  if (!shown) {
    return std::nullopt;
  }
  return Point{shown->x, shown->y};
}

void XSession::click(Point at) {
  // Screen -1 means the one the pointer is on; the coordinates count from its root window's
  // corner. The pointer must arrive before the button goes down, as the press goes to whatever
  // lies beneath it.
  XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  // Flushes the requests and waits until the server has processed them; otherwise they could
  // linger in the library's buffer.
  XSync(display_, False);
}

bool XSession::requestClose(const std::string& title) {
  const Window window = testing::viewableWindow(display_, title);
  if (window == None) {
    return false;
  }
  testing::requestClose(display_, window);
  return true;
}

bool XSession::keyboardAllUp() {
  // One bit per keycode, 256 in all: keycode 38 is bit 6 of byte 4. Any nonzero byte therefore
  // means a key is down.
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  for (const char k : keys) {
    if (k != 0) {
      return false;
    }
  }
  return true;
}

unsigned long XSession::keysymOf(unsigned keycode) {
  // Group 0, level 0 is the symbol of the key without modifiers in the first layout.
  return XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
}

unsigned XSession::keycodeOf(unsigned long keysym) {
  return XKeysymToKeycode(display_, keysym);
}

KeyWatcher::KeyWatcher(const std::string& displayName) {
  events_ = XOpenDisplay(displayName.c_str());
  control_ = XOpenDisplay(displayName.c_str());
  if (events_ == nullptr || control_ == nullptr) {
    return;
  }
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(events_, DefaultScreen(events_));
  attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
  const Window window = XCreateWindow(events_, DefaultRootWindow(events_), 0, 0, kWatcherWidth,
                                      kWatcherHeight, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(events_, window, "key watcher");
  XMapRaised(events_, window);
  XEvent event;
  // Focus can only be given to a viewable window, and asking too early is an X error. So window_
  // is set after the map event, and takeFocus refuses while it is None.
  do {
    XWindowEvent(events_, window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  window_ = window;
  thread_ = std::thread(&KeyWatcher::drain, this);
}

KeyWatcher::~KeyWatcher() {
  // The thread must have ended before its connection is closed. When idle it notices the flag
  // after at most one poll slice, about 100 ms.
  quit_.store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
  if (events_ != nullptr) {
    XCloseDisplay(events_);
  }
  if (control_ != nullptr) {
    XCloseDisplay(control_);
  }
}

bool KeyWatcher::takeFocus() {
  if (window_ == None) {
    return false;
  }
  XSetInputFocus(control_, window_, RevertToPointerRoot, CurrentTime);
  XSync(control_, False);
  Window focus = None;
  int revert = 0;
  // Asked back from the server because setting the focus returns no result; something else may
  // hold it by now.
  XGetInputFocus(control_, &focus, &revert);
  return focus == window_;
}

KeyWatcher::Tally KeyWatcher::total() const {
  Tally sum{0, 0};
  // The counters are loaded one by one while the thread may be adding, so the sum is not a
  // snapshot of a single moment.
  for (std::size_t i = 0; i < presses_.size(); ++i) {
    sum.presses += presses_[i].load();
    sum.releases += releases_[i].load();
  }
  return sum;
}

KeyWatcher::Tally KeyWatcher::of(unsigned keycode) const {
  if (keycode >= presses_.size()) {
    return {0, 0};
  }
  return {presses_[keycode].load(), releases_[keycode].load()};
}

int KeyWatcher::keysHeld() const {
  int held = 0;
  for (const std::atomic<bool>& h : held_) {
    held += h.load() ? 1 : 0;
  }
  return held;
}

// `before` must be taken before the key is sent, or the tap may already be in it. From {3, 3}, a
// tally of {4, 3} keeps waiting and {4, 4} returns true. At least one check is made, even with a
// zero timeout.
bool KeyWatcher::waitForTap(unsigned keycode, const Tally& before,
                            std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const Tally now = of(keycode);
    if (now.presses > before.presses && now.releases > before.releases) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KeyWatcher::drain() {
  pollfd ready{ConnectionNumber(events_), POLLIN, 0};
  while (!quit_.load()) {
    // Events already read into the library's queue no longer make the socket readable, so the
    // queue is checked before polling. The bounded poll lets the loop look at quit_ again.
    if (XPending(events_) == 0) {
      poll(&ready, 1, kDrainSliceMs);
      continue;
    }
    XEvent event;
    XNextEvent(events_, &event);
    if (event.type != KeyPress && event.type != KeyRelease) {
      continue;
    }
    const unsigned keycode = event.xkey.keycode;
    if (keycode >= presses_.size()) {
      continue;
    }
    const bool press = event.type == KeyPress;
    (press ? presses_ : releases_)[keycode].fetch_add(1);
    // A press sets the flag and a release clears it, so repeated presses of a held key raise its
    // count but leave it one key held.
    held_[keycode].store(press);
  }
}

}  // namespace vorlap::soak
