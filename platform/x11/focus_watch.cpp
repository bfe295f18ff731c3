#include "platform/x11/focus_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "log/event_log.h"
#include "platform/x11/window_geometry.h"
#include "platform/x11/x11_errors.h"

namespace vorlap::x11 {

namespace {

constexpr const char* kNoWindowManager =
    "no window manager sets _NET_ACTIVE_WINDOW on the root window";

class X11FocusWatch final : public FocusWatch {
 public:
  X11FocusWatch(Display* display, int wakeRead, int wakeWrite, FocusListener listener)
      : display_(display),
        root_(DefaultRootWindow(display)),
        activeWindow_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        listener_(std::move(listener)) {
    XSelectInput(display_, root_, PropertyChangeMask);
    thread_ = std::thread([this] { run(); });
  }

  ~X11FocusWatch() override {
    const char stop = 1;
    while (write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(wakeRead_);
    close(wakeWrite_);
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
    try {
      tell();
      while (waitForEvents()) {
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

  // Sleeps until the X server sends something (true) or the watch is ended (false).
  bool waitForEvents() {
    for (;;) {
      if (XPending(display_) > 0) {
        return true;
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      if (fds[1].revents != 0) {
        return false;
      }
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
        throw std::runtime_error("the X connection closed");
      }
      if (fds[0].revents != 0) {
        return true;
      }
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
      XClassHint hint{nullptr, nullptr};
      // Fails when the window has gone: then it names nothing.
      if (XGetClassHint(display_, seen.window, &hint) != 0) {
        for (const char* name : {hint.res_name, hint.res_class}) {
          if (name != nullptr && *name != '\0') {
            seen.names.emplace_back(name);
          }
        }
      }
      if (hint.res_name != nullptr) {
        XFree(hint.res_name);
      }
      if (hint.res_class != nullptr) {
        XFree(hint.res_class);
      }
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
  const int wakeRead_;
  const int wakeWrite_;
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
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot follow the focused window: ") + std::strerror(errno);
    XCloseDisplay(display);
    return nullptr;
  }
  try {
    return std::make_unique<X11FocusWatch>(display, wake[0], wake[1], std::move(listener));
  } catch (const std::system_error& failure) {
    *error = std::string("cannot follow the focused window: ") + failure.what();
    close(wake[0]);
    close(wake[1]);
    XCloseDisplay(display);
    return nullptr;
  }
}

}  // namespace vorlap::x11
