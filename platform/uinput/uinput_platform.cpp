/*
 * Splits the platform operations between three kernel input devices, which do the typing, clicking
 * and moving, and an optional second backend, which answers for the cursor, the windows and the
 * screen. openUinputPlatform makes the devices and hands them over as one bundle, complete or not
 * at all, so the methods use them without null checks. Without a display, a fixed desktop
 * rectangle and a cursor tracked from the motions sent stand in for it.
 */
#include "platform/uinput/uinput_platform.h"

#include <cstring>
#include <utility>

#include "platform/system_clock.h"

namespace vorlap {

namespace {

struct Devices {
  std::unique_ptr<uinput::Keyboard> keyboard;
  std::unique_ptr<uinput::Mouse> mouse;
  std::unique_ptr<uinput::AbsolutePointer> pointer;
};

class UinputPlatform final : public SystemClockPlatform {
 public:
  // Relies on the declaration order of the members: desktop_ reads pointer_ and tracked_ starts
  // from desktop_, so pointer_ must stay declared before both. A null joystick becomes a
  // NoJoystick, so joystick() can dereference without a check.
  UinputPlatform(std::shared_ptr<Joystick> joystick, Devices devices,
                 std::unique_ptr<Platform> display)
      : keyboard_(std::move(devices.keyboard)),
        mouse_(std::move(devices.mouse)),
        pointer_(std::move(devices.pointer)),
        display_(std::move(display)),
        desktop_{0, 0, pointer_->width(), pointer_->height()},
        tracked_(desktop_),
        joystick_(joystick ? std::move(joystick) : std::make_shared<NoJoystick>()) {}

  void keyDown(std::uint16_t scanCode) override { key(scanCode, true); }
  void keyUp(std::uint16_t scanCode) override { key(scanCode, false); }

  void mouseButton(MouseButton button, bool down) override { mouse_->button(button, down); }

  ScreenPoint cursorPosition() override {
    return display_ ? display_->cursorPosition() : tracked_.position();
  }

  // The desktop may have changed size since the pointer was made; its range still spans the
  // whole of it.
  void setCursorPosition(int x, int y) override {
    const ScreenRect area = screenArea();
    pointer_->moveTo(pointerUnit(x, area.left, area.right - area.left, pointer_->width()),
                     pointerUnit(y, area.top, area.bottom - area.top, pointer_->height()));
    // Takes the desktop pixel asked for, not the device unit sent above.
    tracked_.place(x, y);
  }

  void moveRelative(int dx, int dy) override {
    if (dx == 0 && dy == 0) {
      return;
    }
    mouse_->move(dx, dy);
    // Gets the raw counts sent, so acceleration added by the desktop does not show in the tracked
    // cursor.
    tracked_.move(dx, dy);
  }

  bool foregroundWindowRect(ScreenRect& rect) override {
    return display_ && display_->foregroundWindowRect(rect);
  }

  ScreenRect desktopRect() override { return display_ ? display_->desktopRect() : desktop_; }
  ScreenRect screenArea() override { return display_ ? display_->screenArea() : desktop_; }

  void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) override {
    if (display_) {
      display_->screenPixels(left, top, width, height, pixels);
    } else if (pixels != nullptr && width > 0 && height > 0) {
      // Four bytes a pixel: 100 by 50 clears 20000 bytes. Widening before the multiplication keeps
      // large sizes from overflowing int.
      std::memset(pixels, 0,
                  static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    }
  }

  CursorSquare squareAroundCursor(int side, std::uint8_t* buffer) override {
    // The qualified call runs the base class's version; an unqualified one would come back to this
    // override without end.
    return display_ ? display_->squareAroundCursor(side, buffer)
                    : Platform::squareAroundCursor(side, buffer);
  }

  Joystick& joystick() override { return *joystick_; }

  std::string followFocus(FocusListener listener) override {
    return display_ ? display_->followFocus(std::move(listener))
                    : "there is no focus to read without an X display (uinput output)";
  }

  std::string pickWindow(PickListener listener) override {
    return display_ ? display_->pickWindow(std::move(listener))
                    : "there are no windows to pick without an X display (uinput output)";
  }

 private:
  void key(std::uint16_t scanCode, bool down) {
    if (const int code = uinput::evdevKeyOfScanCode(scanCode)) {
      keyboard_->key(code, down);
    }
  }

  const std::unique_ptr<uinput::Keyboard> keyboard_;
  const std::unique_ptr<uinput::Mouse> mouse_;
  const std::unique_ptr<uinput::AbsolutePointer> pointer_;
  const std::unique_ptr<Platform> display_;
  const ScreenRect desktop_;
  TrackedCursor tracked_;
  const std::shared_ptr<Joystick> joystick_;
};

}  // namespace

std::string noDisplayNote(const std::string& reason) {
  return "window rectangles and colour detection are unavailable: " + reason + "\n";
}

std::unique_ptr<Platform> openUinputPlatform(const UinputPlatformOptions& options,
                                             std::unique_ptr<Platform> display, std::string* error,
                                             std::string* notes) {
  int width = options.desktopWidth;
  int height = options.desktopHeight;
  if (display) {
    const ScreenRect area = display->screenArea();
    // An empty area keeps the size from the options; otherwise only the extent counts, so left
    // -1920 and right 1920 give a width of 3840.
    if (area.right - area.left >= 1 && area.bottom - area.top >= 1) {
      width = area.right - area.left;
      height = area.bottom - area.top;
    }
  }
  std::string why;
  Devices devices;
  devices.keyboard = uinput::Keyboard::create(why, options.node);
  // Each step runs only if the one before succeeded, so why keeps the first failure and testing
  // the pointer alone covers all three. On failure the devices already made are removed as the
  // bundle goes out of scope.
  if (devices.keyboard) {
    devices.mouse = uinput::Mouse::create(why, options.node);
  }
  if (devices.mouse) {
    devices.pointer = uinput::AbsolutePointer::create(width, height, why, options.node);
  }
  if (!devices.pointer) {
    if (error != nullptr) {
      *error = why;
    }
    return nullptr;
  }
  // Tested before the return below moves display away.
  if (!display && notes != nullptr) {
    *notes += noDisplayNote(options.noDisplayReason);
  }
  return std::make_unique<UinputPlatform>(options.joystick, std::move(devices), std::move(display));
}

}  // namespace vorlap
