#pragma once
// The Win32 backend of the platform operations: SendInput, mouse_event, the cursor and window
// calls, a GDI screen capture and the vJoy driver's library.

#include <memory>
#include <string>

#include "platform/desktop_platform.h"
#include "platform/win32/foreground_watch.h"
#include "platform/win32/vjoy_client.h"
#include "platform/win32/window_pick.h"

namespace vorlap {

class Win32Platform : public Platform {
 public:
  // `joystickLibrary` is the vJoy client library to load; without it acquisition fails.
  explicit Win32Platform(const char* joystickLibrary = kVJoyLibrary);

  // Each key or mouse-button event is one SendInput call carrying one record; results of the
  // injection calls are not examined.
  void keyDown(std::uint16_t scanCode) override;
  void keyUp(std::uint16_t scanCode) override;
  void mouseButton(MouseButton button, bool down) override;
  ScreenPoint cursorPosition() override;
  void setCursorPosition(int x, int y) override;
  void moveRelative(int dx, int dy) override;
  bool foregroundWindowRect(ScreenRect& rect) override;
  ScreenRect desktopRect() override;
  // The virtual screen of all monitors, in the coordinates of GetCursorPos.
  ScreenRect screenArea() override;
  void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) override;
  // The vJoy driver's devices.
  Joystick& joystick() override { return vjoy_; }
  void sleepMs(int milliseconds) override;
  std::int64_t wallClockMs() override;
  std::int64_t steadyClockUs() override;
  void sleepUntilUs(std::int64_t deadline) override;
  // The foreground window's program (foreground_watch.h).
  std::string followFocus(FocusListener listener) override;
  // The clicked window's program (window_pick.h). Called on the GUI thread.
  std::string pickWindow(PickListener listener) override;

  bool joystickLibraryLoaded() const { return vjoy_.loaded(); }

 private:
  VJoyClient vjoy_;
  std::unique_ptr<win32::ForegroundWatch> foregroundWatch_;
  std::unique_ptr<win32::WindowPick> pick_;
};

}  // namespace vorlap
