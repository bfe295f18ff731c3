#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "platform/system_clock.h"
#include "platform/x11/focus_watch.h"
#include "platform/x11/held_input.h"
#include "platform/x11/scan_codes.h"
#include "platform/x11/screen_capture.h"
#include "platform/x11/window_geometry.h"
#include "platform/x11/window_pick.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/xtest_display.h"

namespace vorlap {

namespace {

// X's pointer buttons: 1 left, 2 middle, 3 right.
unsigned int xButton(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft:
      return 1;
    case MouseButton::kRight:
      return 3;
    case MouseButton::kMiddle:
      break;
  }
  return 2;
}

// XTest carries relative motion in 16-bit fields.
int clampToShort(int value) {
  return std::clamp(value, -32768, 32767);
}

// The calling thread's bursts (Platform::beginBurst) in progress.
thread_local int burstDepth = 0;

// Every request on the connection is made under `lock_`, whole operations at a time, so the
// receive loops, turbo workers and the MouseMover never interleave requests or read one
// another's replies and errors.
class X11Platform final : public SystemClockPlatform {
 public:
  X11Platform(Display* display, const X11PlatformOptions& options)
      : display_(display),
        root_(DefaultRootWindow(display)),
        screenWidth_(DisplayWidth(display, DefaultScreen(display))),
        screenHeight_(DisplayHeight(display, DefaultScreen(display))),
        atoms_(x11::internWindowAtoms(display)),
        events_(display),
        joystick_(options.joystick ? options.joystick : std::make_shared<NoJoystick>()) {
    x11::trapErrors(display_);
    capture_ = std::make_unique<x11::ScreenCapture>(display_, root_, options.sharedMemory);
    // Root size changes (a new screen mode) arrive as ConfigureNotify of the root.
    XSelectInput(display_, root_, StructureNotifyMask);
    // Keyboard map changes reach an XKB server's clients as XKB events only.
    int opcode = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &errorBase, &major, &minor)) {
      const unsigned int changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
      XkbSelectEvents(display_, XkbUseCoreKbd, changes, changes);
    } else {
      xkbEventBase_ = -1;
    }
    loadKeyboardMap();
  }

  ~X11Platform() override {
    {
      std::lock_guard<std::mutex> hold(pickLock_);
      pick_.reset();
    }
    focusWatch_.reset();
    std::lock_guard<std::mutex> hold(lock_);
    capture_.reset();
    XCloseDisplay(display_);
  }

  void keyDown(std::uint16_t scanCode) override { sendKey(scanCode, true); }
  void keyUp(std::uint16_t scanCode) override { sendKey(scanCode, false); }

  void mouseButton(MouseButton button, bool down) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents(justRead());
    events_.button(xButton(button), down);
    sent();
  }

  void finishOutput() override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.waitTaken();
  }

  void beginBurst() override { ++burstDepth; }
  void endBurst() override {
    if (--burstDepth == 0) {
      flushUnsent();
    }
  }

  // A pause between two events (a tap's down and up, a click's) is meant to reach the
  // desktop: what a burst holds back goes out before it.
  void sleepMs(int milliseconds) override {
    if (burstDepth > 0) {
      flushUnsent();
    }
    SystemClockPlatform::sleepMs(milliseconds);
  }
  void sleepUntilUs(std::int64_t deadline) override {
    if (burstDepth > 0) {
      flushUnsent();
    }
    SystemClockPlatform::sleepUntilUs(deadline);
  }

  ScreenPoint cursorPosition() override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    cursor_ = x11::pointerPosition(display_, root_);
    return cursor_;
  }

  // Kept on the screen, as SetCursorPos does; the request itself carries 16-bit coordinates.
  void setCursorPosition(int x, int y) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    cursor_ = {std::clamp(x, 0, screenWidth_ - 1), std::clamp(y, 0, screenHeight_ - 1)};
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, cursor_.x, cursor_.y);
    XFlush(display_);
  }

  void moveRelative(int dx, int dy) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    XTestFakeRelativeMotionEvent(display_, clampToShort(dx), clampToShort(dy), CurrentTime);
    XFlush(display_);
  }

  bool foregroundWindowRect(ScreenRect& rect) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    return x11::foregroundRect(display_, root_, atoms_, rect);
  }

  ScreenRect desktopRect() override { return screenArea(); }

  // The root window spans every monitor.
  ScreenRect screenArea() override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    return {0, 0, screenWidth_, screenHeight_};
  }

  void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    capture_->capture(left, top, width, height, screenWidth_, screenHeight_, pixels);
  }

  // Where the cursor was seen or put last is where it most likely is.
  CursorSquare squareAroundCursor(int side, std::uint8_t* buffer) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    const CursorSquare square =
        capture_->aroundPointer(cursor_, side, screenWidth_, screenHeight_, buffer);
    cursor_ = square.cursor;
    return square;
  }

  Joystick& joystick() override { return *joystick_; }

  // On a connection of its own, so that the keys never wait behind it.
  std::string followFocus(FocusListener listener) override {
    std::string error;
    focusWatch_ = x11::FocusWatch::start(DisplayString(display_), std::move(listener), &error);
    return error;
  }

  // On a connection of its own too, whose grabs end with it.
  std::string pickWindow(PickListener listener) override {
    std::lock_guard<std::mutex> hold(pickLock_);
    if (pick_ && !pick_->finished()) {
      return "a window is being picked already";
    }
    pick_.reset();
    std::string error;
    pick_ = x11::WindowPick::start(DisplayString(display_), std::move(listener), &error);
    return error;
  }

 private:
  void sendKey(std::uint16_t scanCode, bool down) {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents(justRead());
    const unsigned int keycode = x11::keycodeOf(keycodes_, scanCode);
    if (keycode != 0) {
      events_.key(keycode, down);
      sent();
    }
  }

  // Flushed at once, or at the end of the calling thread's burst (or its next sleep).
  void sent() {
    if (burstDepth > 0) {
      unsent_ = true;
      return;
    }
    flush();
  }

  void flushUnsent() {
    std::lock_guard<std::mutex> hold(lock_);
    if (unsent_) {
      flush();
    }
  }

  // Called with the lock held.
  void flush() {
    XFlush(display_);
    unsent_ = false;
    readAt_ = std::chrono::steady_clock::now();
  }

  // Xlib's flush, which ends each key and button event, also reads what the server sent
  // meanwhile. Right after one, the next event's drain takes what is queued without a read
  // of its own, so that under a flood a key costs the system calls of a bare XTest call; what
  // came since is read by that event's flush.
  bool justRead() const { return std::chrono::steady_clock::now() - readAt_ < kFreshRead; }

  // Takes what the server sent unasked (keyboard map and screen size changes), so the queue
  // never grows and the keycode table follows a layout switch; `queuedOnly` takes only what
  // was read already. Called with the lock held.
  void drainEvents(bool queuedOnly = false) {
    bool keyboardChanged = false;
    while (XEventsQueued(display_, queuedOnly ? QueuedAlready : QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        keyboardChanged = keyboardChanged || event.xmapping.request == MappingKeyboard;
      } else if (event.type == xkbEventBase_) {
        keyboardChanged = true;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
        screenWidth_ = event.xconfigure.width;
        screenHeight_ = event.xconfigure.height;
      }
    }
    if (keyboardChanged) {
      loadKeyboardMap();
    }
    events_.noteTaken();
  }

  void loadKeyboardMap() {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* keysyms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode),
                                          maxKeycode - minKeycode + 1, &perKeycode);
    keycodes_ = x11::buildKeycodeTable(minKeycode, maxKeycode, perKeycode, keysyms);
    if (keysyms != nullptr) {
      XFree(keysyms);
    }
  }

  static constexpr std::chrono::microseconds kFreshRead{1000};

  std::mutex lock_;
  Display* display_;
  const Window root_;
  int screenWidth_;
  int screenHeight_;
  // The cursor as last read or placed.
  ScreenPoint cursor_{0, 0};
  int xkbEventBase_ = -1;
  const x11::WindowAtoms atoms_;
  x11::KeycodeTable keycodes_{};
  std::unique_ptr<x11::ScreenCapture> capture_;
  x11::XTestEvents events_;
  // Events queued and not flushed yet, in a burst; any flush of the connection sends them.
  bool unsent_ = false;
  std::chrono::steady_clock::time_point readAt_{};
  const std::shared_ptr<Joystick> joystick_;
  std::unique_ptr<x11::FocusWatch> focusWatch_;
  // Guards pick_ alone; taken before no other lock.
  std::mutex pickLock_;
  std::unique_ptr<x11::WindowPick> pick_;
};

}  // namespace

std::unique_ptr<Platform> openX11Platform(const X11PlatformOptions& options, std::string* error) {
  // The receive loops, turbo workers and the MouseMover share this connection under the
  // backend's lock while the GUI thread uses FLTK's; Xlib's own state must be guarded too.
  XInitThreads();
  Display* display = openXTestDisplay(options.displayName, error);
  if (display == nullptr) {
    return nullptr;
  }
  return std::make_unique<X11Platform>(display, options);
}

}  // namespace vorlap
