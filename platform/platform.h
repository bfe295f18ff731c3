#pragma once
// The platform operations that the mapping of VorlapWin is written against. The mapping never
// calls an operating system directly: the objects that produce output hold a Platform& and
// each backend translates the operations (Win32, X11, or the recording backend of the tests).
// Backends are thin: every rule lives in mapping/. Every operation may be called from
// any thread; a backend serializes its own calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "platform/mouse_button.h"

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

// Pixels of the screen where a backend holds them: rows of 4-byte pixels (blue, green, red,
// one byte that means nothing), top row first, each row `rowBytes` after the one before.
struct PixelRows {
  const std::uint8_t* first;
  std::size_t rowBytes;
};

// The cursor's position and the square of the screen around it, read together.
struct CursorSquare {
  ScreenPoint cursor;
  PixelRows pixels;
};

// Keys are Set 1 scan codes: a value below 256 is the key of that code, 0xE000 plus a code
// the extended key that the keyboard sends with the E0 prefix (0xE048 the Up arrow, 0x48
// the keypad's 8).
constexpr std::uint16_t kExtendedKey = 0xE000;

constexpr bool isExtendedKey(std::uint16_t scanCode) {
  return (scanCode & 0xFF00) == kExtendedKey;
}

// The window that has the keyboard focus, by the names a profile's match.txt gives.
struct FocusedWindow {
  // On X11 the two parts of its WM_CLASS, instance then class ("my-emulator", "My-emulator");
  // on Windows the file name of its process's image ("game.exe"). Empty when no window has
  // the focus or its names cannot be read.
  std::vector<std::string> names;
  // What the names are, for the log: "window class" or "program".
  std::string kind = "window class";
  // Why the focused window cannot be known at the moment (no window manager says which window
  // is active); empty when it is known, even as none.
  std::string unknown;
};

// Called with the focused window after each change of it.
using FocusListener = std::function<void(const FocusedWindow& window)>;

// The window a user clicked to name it (Platform::pickWindow).
struct PickedWindow {
  // As FocusedWindow's: the names a match.txt line would match, and what they are. Empty when
  // the click was on no window (the desktop's background) or one without names.
  std::vector<std::string> names;
  std::string kind = "window class";
  // Esc or a right click ended the pick, and no window was taken.
  bool cancelled = false;
  // Why no window could be taken (the pointer is held by another program); empty otherwise.
  std::string problem;
};

// Called once, with the end of a pick.
using PickListener = std::function<void(const PickedWindow& window)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // One key going down or up, by scan code (above).
  virtual void keyDown(std::uint16_t scanCode) = 0;
  virtual void keyUp(std::uint16_t scanCode) = 0;
  // One mouse button going down or up at the cursor's position.
  virtual void mouseButton(MouseButton button, bool down) = 0;
  // Key and button events are sent on their way, never waited for; this returns once the
  // desktop has taken every one sent so far. For where the process may end next (a stop, the
  // window's close), so that no release is lost with the connection.
  virtual void finishOutput() {}
  // Between these two calls the calling thread's key and button events may wait, to be sent
  // together at the second: for a burst of datagrams taken at once, so that a flood costs
  // one send a burst rather than one an event. A single datagram's events never wait, and
  // none waits through a sleep of the thread (sleepMs, sleepUntilUs): a pause between two
  // events, as a tap's, reaches the desktop between them.
  virtual void beginBurst() {}
  virtual void endBurst() {}

  // Cursor position and placement in screen pixels; a placement off the screen is kept on it.
  virtual ScreenPoint cursorPosition() = 0;
  virtual void setCursorPosition(int x, int y) = 0;
  // Relative motion in pixels, treated like a physical mouse's (acceleration applies).
  virtual void moveRelative(int dx, int dy) = 0;

  // Outer rectangle of the foreground window in screen pixels, frame included; false when
  // it cannot be read.
  virtual bool foregroundWindowRect(ScreenRect& rect) = 0;
  // The desktop window's rectangle (the primary screen).
  virtual ScreenRect desktopRect() = 0;
  // The rectangle that screenPixels copies from: every monitor, in cursor coordinates.
  virtual ScreenRect screenArea() = 0;
  // Copies the screen rectangle into `pixels` as 4-byte pixels (blue, green, red, unused),
  // top row first; every pixel outside screenArea() is black.
  virtual void screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) = 0;
  // The cursor's position and the `side` x `side` square whose top-left corner is the cursor
  // less side / 2, as screenPixels reads it. Its pixels are in `buffer` (side x side pixels)
  // or in memory of the backend's own, which stays as it is until the next call; callers
  // make one call at a time. A backend that can read both at once (in one round trip to an X
  // server, with no copy) does so.
  virtual CursorSquare squareAroundCursor(int side, std::uint8_t* buffer) {
    const ScreenPoint cursor = cursorPosition();
    screenPixels(static_cast<int>(static_cast<long long>(cursor.x) - side / 2),
                 static_cast<int>(static_cast<long long>(cursor.y) - side / 2), side, side, buffer);
    return {cursor, {buffer, static_cast<std::size_t>(side) * 4}};
  }

  // The virtual joystick devices of this desktop (joystick.h), and the mapping's four calls
  // on them, device 1 or 2.
  virtual Joystick& joystick() = 0;
  bool acquireJoystick(int device) { return joystick().acquire(device); }
  std::string joystickProblem() { return joystick().problem(); }
  bool updateJoystick(int device, const JoystickPosition& position) {
    return joystick().update(device, position);
  }
  void relinquishJoystick(int device) { joystick().relinquish(device); }

  // Time: a sleep of the calling thread and the wall clock in milliseconds. The recording
  // backend replaces all four, so that timed behaviour runs without waiting.
  virtual void sleepMs(int milliseconds) = 0;
  virtual std::int64_t wallClockMs() = 0;
  // A clock that only goes forward, in microseconds from any start, and a sleep until it
  // reaches `deadline` (none when it has): work paced by deadlines keeps its rate whatever
  // each step and each wake-up took.
  virtual std::int64_t steadyClockUs() = 0;
  virtual void sleepUntilUs(std::int64_t deadline) = 0;

  // Follows the focused window: `listener` hears of the window focused now, then of every
  // change, on a thread of the backend's own (the recording backend's: the test's), until the
  // backend is destroyed, so the listener must outlive it or the calls. Events wake it, never a
  // timer, and the key and pointer operations ask nothing of it. Call once. Empty when it
  // follows; otherwise why there is no focus to read, and the listener is never called.
  virtual std::string followFocus(FocusListener listener) {
    static_cast<void>(listener);
    return "this desktop has no focused window to read";
  }

  // Lets the user name a window by clicking it, as xprop does: the next left click anywhere on
  // the desktop is taken (the window under it never sees it), Esc or a right click cancels.
  // `listener` hears once how it ended, on a thread of the backend's own, unless the backend
  // is destroyed first. One pick at a time. Empty when the pick began; otherwise why not, and
  // the listener is never called.
  virtual std::string pickWindow(PickListener listener) {
    static_cast<void>(listener);
    return "this desktop has no windows to pick";
  }
};

}  // namespace vorlap
