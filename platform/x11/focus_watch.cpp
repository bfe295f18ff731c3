#include "platform/x11/focus_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "log/event_log.h"
#include "platform/x11/event_wait.h"
#include "platform/x11/window_geometry.h"
#include "platform/x11/x11_errors.h"
#include "system/thread_name.h"

namespace vorlap::x11 {

namespace {

constexpr const char* kNoWindowManager =
    "no window manager sets _NET_ACTIVE_WINDOW on the root window";

class X11FocusWatch final : public FocusWatch {
 public:
  // Closes `display` at its end; when it throws (no pipe, no thread), `display` is the caller's.
  X11FocusWatch(Display* display, FocusListener listener)
      : display_(display),
        root_(DefaultRootWindow(display)),
        activeWindow_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
        listener_(std::move(listener)) {
    XSelectInput(display_, root_, PropertyChangeMask);
    thread_ = std::thread([this] { run(); });
  }

  ~X11FocusWatch() override {
    wait_.end();
    thread_.join();
    XCloseDisplay(display_);
  }

 private:
  struct Seen {
    bool known = false;
    Window window = None;
    std::vector<std::string> names;
    bool operator==(const Seen& other) const {
      return known == other.known && window == other.window && names == other.names;
    }
  };

  void run() {
    nameThisThread("focus watch");
    try {
      tell();
      while (wait_.forEvents(display_)) {
        bool changed = false;
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          changed = changed ||
                    (event.type == PropertyNotify && event.xproperty.window == root_ &&
                     event.xproperty.atom == activeWindow_) ||
                    (event.type == DestroyNotify && event.xdestroywindow.window == watched_);
        }
        if (changed) {
          tell();
        }
      }
    } catch (const std::exception& failure) {
      // No focus is followed from here on; the profile in use stays.
      eventLog().append(
          ("the focused window is no longer followed: " + std::string(failure.what()) + "\n")
              .c_str());
    }
  }

  // The active window's names, when they differ from what was told last.
  void tell() {
    Seen seen = look();
    if (told_ && seen == last_) {
      return;
    }
    told_ = true;
    last_ = seen;
    FocusedWindow window;
    window.names = seen.names;
    if (!seen.known) {
      window.unknown = kNoWindowManager;
    }
    listener_(window);
  }

  Seen look() {
    Seen seen;
    long active = 0;
    if (readProperty(display_, root_, activeWindow_, XA_WINDOW, 1, &active)) {
      seen.known = true;
      seen.window = static_cast<Window>(active);
    }
    watch(seen.window);
    if (seen.window != None) {
      seen.names = classNames(display_, seen.window);
    }
    return seen;
  }

  // Its destruction is heard of, for a window manager that leaves the property naming a
  // window that has gone. The requests' errors for a window that has gone come back while a
  // reply is awaited, where the trap takes them; arriving with events they would reach the
  // process's handler.
  void watch(Window window) {
    if (window == watched_) {
      return;
    }
    if (watched_ != None) {
      XSelectInput(display_, watched_, NoEventMask);
    }
    if (window != None) {
      XSelectInput(display_, window, StructureNotifyMask);
    }
    XSync(display_, False);
    watched_ = window;
  }

  Display* const display_;
  const Window root_;
  const Atom activeWindow_;
  EventWait wait_;
  const FocusListener listener_;
  Window watched_ = None;
  bool told_ = false;
  Seen last_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FocusWatch> FocusWatch::start(const std::string& displayName,
                                              FocusListener listener, std::string* error) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) {
    *error = "cannot open the X display \"" + displayName + "\" to follow the focused window";
    return nullptr;
  }
  trapErrors(display);
  try {
    return std::make_unique<X11FocusWatch>(display, std::move(listener));
  } catch (const std::system_error& failure) {
    *error = std::string("cannot follow the focused window: ") + failure.what();
    XCloseDisplay(display);
    return nullptr;
  }
}

}  // namespace vorlap::x11
