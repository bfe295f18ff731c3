#include "platform/x11/window_pick.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/x11/event_wait.h"
#include "platform/x11/window_geometry.h"
#include "platform/x11/x11_errors.h"
#include "system/thread_name.h"

namespace vorlap::x11 {

namespace {

// The button that took the focus to start the pick may still be held for a moment, and a
// grab fails while another program's grab lasts: a few tries, as long as a click.
constexpr int kGrabTries = 20;
constexpr std::chrono::milliseconds kGrabPause{25};
// A frame holds its client a few levels down; no window tree of a desktop is near this.
constexpr std::size_t kMostWindowsSearched = 4096;

enum class Ended { kTaken, kCancelled, kStopped };

// The client window that `window`, a child of the root, is or holds: the first with WM_STATE,
// which a window manager sets on the windows it manages, level by level below it, as xprop
// finds it; `window` itself without a window manager.
Window clientWindow(Display* display, Window window) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  std::vector<Window> level = {window};
  std::size_t searched = 0;
  while (!level.empty() && searched < kMostWindowsSearched) {
    std::vector<Window> below;
    for (const Window each : level) {
      long state = 0;
      if (readProperty(display, each, wmState, wmState, 1, &state)) {
        return each;
      }
      Window root = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      ErrorScope errors;
      if (XQueryTree(display, each, &root, &parent, &children, &count) != 0 && !errors.failed()) {
        below.insert(below.end(), children, children + count);
      }
      if (children != nullptr) {
        XFree(children);
      }
      if (++searched == kMostWindowsSearched) {
        break;
      }
    }
    level = std::move(below);
  }
  return window;
}

std::string grabProblem(int status) {
  switch (status) {
    case AlreadyGrabbed:
      return "another program holds the pointer";
    case GrabFrozen:
      return "another program's grab holds the pointer still";
    default:
      return "the pointer cannot be grabbed (status " + std::to_string(status) + ")";
  }
}

// The crosshair for the pick's grabs, and letting go of them (of none made, the server does
// nothing).
struct Grabs {
  explicit Grabs(Display* grabbing)
      : display(grabbing), crosshair(XCreateFontCursor(grabbing, XC_crosshair)) {}
  ~Grabs() {
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XFreeCursor(display, crosshair);
    XSync(display, False);
  }
  Grabs(const Grabs&) = delete;
  Grabs& operator=(const Grabs&) = delete;

  Display* const display;
  const Cursor crosshair;
};

class X11WindowPick final : public WindowPick {
 public:
  // Closes `display` at its end; when it throws (no pipe, no thread), `display` is the caller's.
  X11WindowPick(Display* display, PickListener listener)
      : display_(display), root_(DefaultRootWindow(display)), listener_(std::move(listener)) {
    thread_ = std::thread([this] { run(); });
  }

  ~X11WindowPick() override {
    wait_.end();
    thread_.join();
    XCloseDisplay(display_);
  }

  bool finished() const override { return finished_.load(); }

 private:
  void run() {
    nameThisThread("window pick");
    PickedWindow picked;
    Ended ended = Ended::kCancelled;
    try {
      Window window = None;
      ended = pick(&window, &picked.problem);
      if (ended == Ended::kTaken && window != None) {
        picked.names = classNames(display_, clientWindow(display_, window));
      }
    } catch (const std::exception& failure) {
      picked.problem = failure.what();
    }
    // Finished before the listener hears of it, which may start the next pick at once.
    finished_.store(true);
    if (ended != Ended::kStopped) {
      picked.cancelled = ended == Ended::kCancelled && picked.problem.empty();
      listener_(picked);
    }
  }

  // Grabs, waits for the click, lets go. `window` is the child of the root under the click,
  // None on the root itself.
  Ended pick(Window* window, std::string* problem) {
    const Grabs grabs(display_);
    // The keyboard first, so that Esc counts from the moment the pointer is held. Without it
    // (another program holds it) Esc does not cancel; a right click does.
    XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    int status = GrabSuccess;
    for (int tries = 1;; ++tries) {
      status = XGrabPointer(display_, root_, False, ButtonPressMask | ButtonReleaseMask,
                            GrabModeAsync, GrabModeAsync, None, grabs.crosshair, CurrentTime);
      if ((status != AlreadyGrabbed && status != GrabFrozen) || tries == kGrabTries) {
        break;
      }
      if (wait_.ended(kGrabPause)) {
        return Ended::kStopped;
      }
    }
    if (status != GrabSuccess) {
      *problem = grabProblem(status);
      return Ended::kCancelled;
    }
    return clicked(window);
  }

  // The grab's events until a button's press and release, or Esc. The release is awaited so
  // that it reaches no window either.
  Ended clicked(Window* window) {
    unsigned int pressed = 0;
    while (wait_.forEvents(display_)) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ButtonPress && pressed == 0) {
          pressed = event.xbutton.button;
          *window = event.xbutton.subwindow;
        } else if (event.type == ButtonRelease && event.xbutton.button == pressed) {
          if (pressed == Button1) {
            return Ended::kTaken;
          }
          if (pressed == Button3) {
            return Ended::kCancelled;
          }
          // The middle button and the wheel's steps take nothing.
          pressed = 0;
        } else if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
          return Ended::kCancelled;
        }
      }
    }
    return Ended::kStopped;
  }

  Display* const display_;
  const Window root_;
  const PickListener listener_;
  EventWait wait_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WindowPick> WindowPick::start(const std::string& displayName, PickListener listener,
                                              std::string* error) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) {
    *error = "cannot open the X display \"" + displayName + "\" to pick a window";
    return nullptr;
  }
  trapErrors(display);
  try {
    return std::make_unique<X11WindowPick>(display, std::move(listener));
  } catch (const std::system_error& failure) {
    *error = std::string("cannot pick a window: ") + failure.what();
    XCloseDisplay(display);
    return nullptr;
  }
}

}  // namespace vorlap::x11
