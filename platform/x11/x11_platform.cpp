#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/system_clock.h"
#include "platform/uinput/gamepads.h"
#include "platform/x11/focus_watch.h"
#include "platform/x11/held_input.h"
#include "platform/x11/scan_codes.h"
#include "platform/x11/screen_capture.h"
#include "platform/x11/window_geometry.h"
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
        gamepads_(options.uinputPath) {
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
    focusWatch_.reset();
    std::lock_guard<std::mutex> hold(lock_);
    capture_.reset();
    XCloseDisplay(display_);
  }

  void keyDown(std::uint16_t scanCode) override { sendKey(scanCode, true); }
  void keyUp(std::uint16_t scanCode) override { sendKey(scanCode, false); }

  void mouseButton(MouseButton button, bool down) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    if (down) {
      x11::noteButton(xButton(button), true);
    }
    XTestFakeButtonEvent(display_, xButton(button), down ? True : False, CurrentTime);
    settle(down);
    if (!down) {
      x11::noteButton(xButton(button), false);
    }
  }

  ScreenPoint cursorPosition() override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    Window rootReturn = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    return {rootX, rootY};
  }

  // Kept on the screen, as SetCursorPos does; the request itself carries 16-bit coordinates.
  void setCursorPosition(int x, int y) override {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, std::clamp(x, 0, screenWidth_ - 1),
                 std::clamp(y, 0, screenHeight_ - 1));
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

  bool acquireJoystick(int device) override { return gamepads_.acquire(device); }
  std::string joystickProblem() override { return gamepads_.problem(); }
  bool updateJoystick(int device, const JoystickPosition& position) override {
    return gamepads_.update(device, position);
  }
  void relinquishJoystick(int device) override { gamepads_.relinquish(device); }

  // On a connection of its own, so that the keys never wait behind it.
  std::string followFocus(FocusListener listener) override {
    std::string error;
    focusWatch_ = x11::FocusWatch::start(DisplayString(display_), std::move(listener), &error);
    return error;
  }

 private:
  // A release is waited for: the process may end right after it (an exit signal, the
  // window's close), and the X server drops what it had not yet read of a closed connection.
  void settle(bool down) {
    if (down) {
      XFlush(display_);
    } else {
      XSync(display_, False);
    }
  }

  void sendKey(std::uint16_t scanCode, bool down) {
    std::lock_guard<std::mutex> hold(lock_);
    drainEvents();
    const unsigned int keycode = x11::keycodeOf(keycodes_, scanCode);
    if (keycode == 0) {
      return;
    }
    if (down) {
      x11::noteKey(keycode, true);
    }
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
    settle(down);
    if (!down) {
      x11::noteKey(keycode, false);
    }
  }

  // Takes what the server sent unasked (keyboard map and screen size changes), so the queue
  // never grows and the keycode table follows a layout switch. Called with the lock held.
  void drainEvents() {
    bool keyboardChanged = false;
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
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

  std::mutex lock_;
  Display* display_;
  const Window root_;
  int screenWidth_;
  int screenHeight_;
  int xkbEventBase_ = -1;
  const x11::WindowAtoms atoms_;
  x11::KeycodeTable keycodes_{};
  std::unique_ptr<x11::ScreenCapture> capture_;
  UinputGamepads gamepads_;
  std::unique_ptr<x11::FocusWatch> focusWatch_;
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
