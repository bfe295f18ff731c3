#pragma once
// The platform operations that the mapping of VorlapWin is written against. The mapping never
// calls an operating system directly; a backend translates each operation (Win32, X11, or the
// recording backend of the tests). Backends are thin: every rule lives in win/mapping/.

#include <cstdint>

namespace vorlap {

struct ScreenPoint {
  int x;
  int y;
};

struct ScreenRect {
  int left;
  int top;
  int right;
  int bottom;
};

// Flag words of the mouse-button records (MOUSEEVENTF_ABSOLUTE with one button flag): the
// button acts at the current cursor position.
constexpr std::uint32_t kMouseLeftDown = 0x8002;
constexpr std::uint32_t kMouseLeftUp = 0x8004;
constexpr std::uint32_t kMouseRightDown = 0x8008;
constexpr std::uint32_t kMouseRightUp = 0x8010;

// One position of a virtual joystick device: the fields of the driver's report that the
// program fills; the axis values are 16-bit values widened to the report's fields.
struct JoystickPosition {
  std::uint8_t device;
  std::int32_t axisX;
  std::int32_t axisY;
  std::int32_t axisXRot;
  std::int32_t axisYRot;
  std::int32_t buttons;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Keys by hardware (Set 1) scan code; the extended-key flag is never set.
  virtual void keyDown(std::uint16_t scanCode) = 0;
  virtual void keyUp(std::uint16_t scanCode) = 0;
  // One mouse-button record with one of the kMouse* flag words.
  virtual void mouseButton(std::uint32_t flags) = 0;

  virtual ScreenPoint cursorPosition() = 0;
  virtual void setCursorPosition(int x, int y) = 0;
  // Relative motion that the platform treats like a physical mouse (acceleration applies).
  virtual void moveRelative(int dx, int dy) = 0;

  // Outer rectangle of the foreground window in screen pixels, frame included; false when
  // it cannot be read.
  virtual bool foregroundWindowRect(ScreenRect& rect) = 0;
  virtual ScreenRect desktopRect() = 0;
  // Copies the screen rectangle into `pixels` as 4-byte pixels (blue, green, red, unused),
  // top row first; every pixel outside the screen is black.
  virtual void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) = 0;

  // The virtual joystick driver's three calls. Without a driver acquisition fails.
  virtual bool acquireJoystick(int device) = 0;
  virtual bool updateJoystick(int device, const JoystickPosition& position) = 0;
  virtual void relinquishJoystick(int device) = 0;

  // Time: a sleep of the calling thread and the wall clock in milliseconds. Tests replace
  // both so that timed behaviour runs without waiting.
  virtual void sleepMs(int milliseconds) = 0;
  virtual std::int64_t wallClockMs() = 0;
};

// The program's backend, installed once at start-up before any thread runs.
Platform& platform();
void installPlatform(Platform* backend);

}  // namespace vorlap
