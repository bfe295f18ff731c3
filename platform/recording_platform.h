#pragma once
// The recording backend: every platform call with its arguments, in order, for tests to read.
// Cursor, windows, screen, driver results and the clock are set by the test.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlap {

struct PlatformCall {
  enum Kind {
    kKeyDown,
    kKeyUp,
    kMouseButton,
    kCursorPosition,
    kSetCursor,
    kMoveRelative,
    kForegroundRect,
    kDesktopRect,
    kScreenArea,
    kScreenPixels,
    kAcquire,
    kUpdate,
    kRelinquish,
    kSleep,
    kSleepUntil,
  };
  Kind kind;
  int a = 0;  // scan code, mouse button, x, dx, left, device, milliseconds or microseconds
  int b = 0;  // button down, y, dy, top
  int c = 0;  // width
  int d = 0;  // height
  JoystickPosition joystick{};
};

// Readable form of a call, e.g. "keyDown 0x11", "mouse left down", "setCursor 650,500",
// "move 2,-2", "acquire 1", "update 1 buttons=0x11 x=16384 y=16384 rx=128 ry=128", "sleep 50",
// "sleepUntil +15625us" (the time left until the deadline).
std::string describe(const PlatformCall& call);

class RecordingPlatform : public Platform, private Joystick {
 public:
  void keyDown(std::uint16_t scanCode) override;
  void keyUp(std::uint16_t scanCode) override;
  void mouseButton(MouseButton button, bool down) override;
  void finishOutput() override;
  ScreenPoint cursorPosition() override;
  void setCursorPosition(int x, int y) override;
  void moveRelative(int dx, int dy) override;
  bool foregroundWindowRect(ScreenRect& rect) override;
  ScreenRect desktopRect() override;
  ScreenRect screenArea() override;
  void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) override;
  // Its joystick calls go into the same record as the rest.
  Joystick& joystick() override { return *this; }
  void sleepMs(int milliseconds) override;
  std::int64_t wallClockMs() override;
  std::int64_t steadyClockUs() override;
  void sleepUntilUs(std::int64_t deadline) override;
  // Keeps the listener and tells it of the focus set so far, if any, unless a problem was set.
  std::string followFocus(FocusListener listener) override;

  // What the test reads.
  std::vector<PlatformCall> calls() const;
  // The described calls, optionally only the output ones (keys, mouse buttons, cursor sets,
  // relative moves, joystick calls), which is what most tests compare.
  std::vector<std::string> described(bool outputOnly = true) const;
  // Each finishOutput call as the number of calls recorded before it. Kept apart from
  // calls(), whose lists the tests compare as the output made them.
  std::vector<std::size_t> finishes() const;
  void clear();
  // What the recorded output still holds down, described ("key 0x11 down", "mouse left
  // down", "joystick 1 buttons 0x10"): keys that went down more often than up, mouse buttons
  // whose last call was a down, devices whose last report has buttons set. Empty when the
  // output has let go of everything since the last clear().
  std::vector<std::string> heldDown() const;

  // What the test sets.
  void setCursor(int x, int y);
  void setForegroundRect(const ScreenRect& rect, bool readable = true);
  void setDesktopRect(const ScreenRect& rect);
  void setScreenArea(const ScreenRect& rect);
  // A screen of width x height pixels, 0x00BBGGRR colours in row order; outside is black.
  void setScreen(int width, int height, std::vector<std::uint32_t> colours);
  void setPixel(int x, int y, std::uint32_t colour);
  void setAcquireResult(int device, bool ok);
  void setUpdateResult(int device, bool ok);
  void setJoystickProblem(const std::string& problem);
  // A focus change, told to the listener of followFocus on the calling thread.
  void setFocus(const FocusedWindow& window);
  // followFocus fails with `problem`.
  void setFocusProblem(const std::string& problem);
  // Virtual time (the default): sleeps are recorded and advance the clock without waiting;
  // the wall clock and the steady clock are the same virtual clock. Real time: sleeps wait
  // and the clocks are the system's, for tests whose threads must interleave.
  void setRealTime(bool on);
  void setClockMs(std::int64_t now);
  // A fault: the key down of `scanCode` after `after` more that succeed throws a
  // std::runtime_error with `what`, once, and is not recorded.
  void failKeyDown(std::uint16_t scanCode, int after, const std::string& what);
  // The same for the next relative pointer move.
  void failNextMove(const std::string& what);

 private:
  bool acquire(int device) override;
  std::string problem() override;
  bool update(int device, const JoystickPosition& position) override;
  void relinquish(int device) override;

  void record(const PlatformCall& call);

  mutable std::mutex mutex_;
  std::vector<PlatformCall> calls_;
  std::vector<std::size_t> finishes_;
  ScreenPoint cursor_{0, 0};
  ScreenRect foreground_{0, 0, 0, 0};
  bool foregroundReadable_ = true;
  ScreenRect desktop_{0, 0, 1920, 1080};
  ScreenRect screenArea_{0, 0, 1920, 1080};
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  std::vector<std::uint32_t> screen_;
  std::map<int, bool> acquireResults_;
  std::map<int, bool> updateResults_;
  std::string joystickProblem_;
  FocusListener focusListener_;
  std::optional<FocusedWindow> focus_;
  std::string focusProblem_;
  bool realTime_ = false;
  // Virtual time in microseconds.
  std::int64_t clockUs_ = 1000000000;
  struct KeyDownFault {
    std::uint16_t scanCode;
    int after;
    std::string what;
  };
  std::optional<KeyDownFault> keyDownFault_;
  std::optional<std::string> moveFault_;
};

}  // namespace vorlap
