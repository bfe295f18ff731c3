#include "platform/recording_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorlap {

// The text is built in a fixed buffer; snprintf cuts off what does not fit and still terminates
// it. Tests compare these strings, so a changed format changes their expected values.
std::string describe(const PlatformCall& call) {
  char text[160];
  switch (call.kind) {
    case PlatformCall::kKeyDown:
      std::snprintf(text, sizeof text, "keyDown 0x%x", call.a);
      break;
    case PlatformCall::kKeyUp:
      std::snprintf(text, sizeof text, "keyUp 0x%x", call.a);
      break;
    case PlatformCall::kMouseButton: {
      static const char* const kNames[] = {"left", "right", "middle"};
      // The table is indexed by the number of the MouseButton, so its order has to follow that
      // enum. The remainder keeps a non-negative number inside the three names.
      std::snprintf(text, sizeof text, "mouse %s %s", kNames[call.a % 3], call.b ? "down" : "up");
      break;
    }
    case PlatformCall::kCursorPosition:
      std::snprintf(text, sizeof text, "getCursor");
      break;
    case PlatformCall::kSetCursor:
      std::snprintf(text, sizeof text, "setCursor %d,%d", call.a, call.b);
      break;
    case PlatformCall::kMoveRelative:
      std::snprintf(text, sizeof text, "move %d,%d", call.a, call.b);
      break;
    case PlatformCall::kForegroundRect:
      std::snprintf(text, sizeof text, "foregroundRect");
      break;
    case PlatformCall::kDesktopRect:
      std::snprintf(text, sizeof text, "desktopRect");
      break;
    case PlatformCall::kScreenArea:
      std::snprintf(text, sizeof text, "screenArea");
      break;
    case PlatformCall::kScreenPixels:
      std::snprintf(text, sizeof text, "screenPixels %d,%d %dx%d", call.a, call.b, call.c, call.d);
      break;
    case PlatformCall::kAcquire:
      std::snprintf(text, sizeof text, "acquire %d", call.a);
      break;
    case PlatformCall::kUpdate:
      std::snprintf(text, sizeof text, "update %d buttons=0x%x x=%d y=%d rx=%d ry=%d", call.a,
                    unsigned(call.joystick.buttons), int(call.joystick.axisX),
                    int(call.joystick.axisY), int(call.joystick.axisXRot),
                    int(call.joystick.axisYRot));
      break;
    case PlatformCall::kRelinquish:
      std::snprintf(text, sizeof text, "relinquish %d", call.a);
      break;
    case PlatformCall::kSleep:
      std::snprintf(text, sizeof text, "sleep %d", call.a);
      break;
    case PlatformCall::kSleepUntil:
      std::snprintf(text, sizeof text, "sleepUntil +%dus", call.a);
      break;
  }
  return text;
}

// The caller must already hold mutex_. Locking here as well would deadlock, because std::mutex is
// not recursive.
void RecordingPlatform::record(const PlatformCall& call) {
  calls_.push_back(call);
}

void RecordingPlatform::keyDown(std::uint16_t scanCode) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (keyDownFault_ && keyDownFault_->scanCode == scanCode && keyDownFault_->after-- == 0) {
    const std::string what = keyDownFault_->what;
    keyDownFault_.reset();
    throw std::runtime_error(what);
  }
  record({PlatformCall::kKeyDown, scanCode});
}

void RecordingPlatform::failNextMove(const std::string& what) {
  std::lock_guard<std::mutex> guard(mutex_);
  moveFault_ = what;
}

void RecordingPlatform::failKeyDown(std::uint16_t scanCode, int after, const std::string& what) {
  std::lock_guard<std::mutex> guard(mutex_);
  keyDownFault_ = KeyDownFault{scanCode, after, what};
}

void RecordingPlatform::keyUp(std::uint16_t scanCode) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kKeyUp, scanCode});
}

void RecordingPlatform::mouseButton(MouseButton button, bool down) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kMouseButton, static_cast<int>(button), down ? 1 : 0});
}

void RecordingPlatform::finishOutput() {
  std::lock_guard<std::mutex> guard(mutex_);
  finishes_.push_back(calls_.size());
}

ScreenPoint RecordingPlatform::cursorPosition() {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kCursorPosition});
  return cursor_;
}

void RecordingPlatform::setCursorPosition(int x, int y) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kSetCursor, x, y});
  // Later cursorPosition() calls return this place; it is stored as given, without holding it to
  // the screen or desktop.
  cursor_ = {x, y};
}

void RecordingPlatform::moveRelative(int dx, int dy) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (moveFault_) {
    const std::string what = *moveFault_;
    moveFault_.reset();
    throw std::runtime_error(what);
  }
  record({PlatformCall::kMoveRelative, dx, dy});
  cursor_.x += dx;
  cursor_.y += dy;
}

bool RecordingPlatform::foregroundWindowRect(ScreenRect& rect) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kForegroundRect});
  // When the window is set as unreadable, the caller's rect keeps its old contents and only the
  // return value tells.
  if (foregroundReadable_) {
    rect = foreground_;
  }
  return foregroundReadable_;
}

ScreenRect RecordingPlatform::desktopRect() {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kDesktopRect});
  return desktop_;
}

ScreenRect RecordingPlatform::screenArea() {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kScreenArea});
  return screenArea_;
}

// The caller's buffer must hold width * height * 4 bytes, as rows follow each other without
// padding. With a width or height of zero or less the call is recorded but nothing is written.
void RecordingPlatform::screenPixels(int left, int top, int width, int height,
                                     std::uint8_t* pixels) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kScreenPixels, left, top, width, height});
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int x = left + column;
      const int y = top + row;
      std::uint32_t colour = 0;
      // Places outside the screen keep colour 0, so an area that overlaps the edge comes back with
      // a black border instead of reading past screen_.
      if (x >= 0 && y >= 0 && x < screenWidth_ && y < screenHeight_) {
        colour = screen_[static_cast<std::size_t>(y) * screenWidth_ + x];
      }
      // With a width of 10, row 2 and column 3 start at byte (2 * 10 + 3) * 4 = 92. The cast makes
      // the product size_t before it can overflow an int.
      std::uint8_t* pixel = pixels + (static_cast<std::size_t>(row) * width + column) * 4;
      // Colours are 0x00BBGGRR, so 0x00112233 is written as the bytes 11 22 33 00.
      pixel[0] = static_cast<std::uint8_t>(colour >> 16);  // blue
      pixel[1] = static_cast<std::uint8_t>(colour >> 8);   // green
      pixel[2] = static_cast<std::uint8_t>(colour);        // red
      pixel[3] = 0;
    }
  }
}

bool RecordingPlatform::acquire(int device) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kAcquire, device});
  const auto found = acquireResults_.find(device);
  return found != acquireResults_.end() && found->second;
}

std::string RecordingPlatform::problem() {
  std::lock_guard<std::mutex> guard(mutex_);
  return joystickProblem_;
}

std::string RecordingPlatform::followFocus(FocusListener listener) {
  std::optional<FocusedWindow> focus;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!focusProblem_.empty()) {
      return focusProblem_;
    }
    focusListener_ = listener;
    focus = focus_;
  }
  if (focus) {
    listener(*focus);
  }
  return "";
}

// The listener is called outside the lock: what it does may call the backend.
void RecordingPlatform::setFocus(const FocusedWindow& window) {
  FocusListener listener;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    focus_ = window;
    listener = focusListener_;
  }
  if (listener) {
    listener(window);
  }
}

void RecordingPlatform::setFocusProblem(const std::string& problem) {
  std::lock_guard<std::mutex> guard(mutex_);
  focusProblem_ = problem;
}

void RecordingPlatform::setJoystickProblem(const std::string& problem) {
  std::lock_guard<std::mutex> guard(mutex_);
  joystickProblem_ = problem;
}

bool RecordingPlatform::update(int device, const JoystickPosition& position) {
  std::lock_guard<std::mutex> guard(mutex_);
  PlatformCall call{PlatformCall::kUpdate, device};
  call.joystick = position;
  record(call);
  const auto found = updateResults_.find(device);
  return found == updateResults_.end() || found->second;
}

void RecordingPlatform::relinquish(int device) {
  std::lock_guard<std::mutex> guard(mutex_);
  record({PlatformCall::kRelinquish, device});
}

void RecordingPlatform::sleepMs(int milliseconds) {
  bool wait = false;
  {
    // The lock covers only the record and the virtual clock. Holding it through the real wait
    // below would block the other threads' calls for the whole sleep.
    std::lock_guard<std::mutex> guard(mutex_);
    record({PlatformCall::kSleep, milliseconds});
    wait = realTime_;
    if (!wait) {
      // Widened before multiplying: 3000000 ms is 3000000000 us, more than a 32-bit int holds.
      clockUs_ += std::int64_t{milliseconds} * 1000;
    }
  }
  if (wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

std::int64_t RecordingPlatform::wallClockMs() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (realTime_) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Whole milliseconds, rounded down: 1000015625 us reads as 1000015 ms.
  return clockUs_ / 1000;
}

std::int64_t RecordingPlatform::steadyClockUs() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (realTime_) {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  return clockUs_;
}

void RecordingPlatform::sleepUntilUs(std::int64_t deadline) {
  // steadyClockUs() takes mutex_ itself, so it has to be called before the lock below.
  const std::int64_t now = steadyClockUs();
  // The recorded time left must fit the int field of PlatformCall. A deadline already past gives 0
  // and a very distant one is capped at the largest int; the sleep itself uses the full deadline.
  const std::int64_t left = std::min<std::int64_t>(std::max<std::int64_t>(deadline - now, 0),
                                                   std::numeric_limits<int>::max());
  bool wait = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    record({PlatformCall::kSleepUntil, static_cast<int>(left)});
    wait = realTime_;
    if (!wait) {
      // Taking the larger value keeps a past deadline from turning the virtual clock back.
      clockUs_ = std::max(clockUs_, deadline);
    }
  }
  if (wait) {
    // The deadline counts from the epoch of steady_clock, the same base that steadyClockUs()
    // reports in real time.
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
  }
}

std::vector<PlatformCall> RecordingPlatform::calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy made under the lock, so a reader can walk it while other threads go on
  // recording.
  return calls_;
}

std::vector<std::string> RecordingPlatform::described(bool outputOnly) const {
  std::vector<std::string> lines;
  // calls() does the locking, so this method must not hold mutex_ itself.
  for (const PlatformCall& call : calls()) {
    const bool output =
        call.kind == PlatformCall::kKeyDown || call.kind == PlatformCall::kKeyUp ||
        call.kind == PlatformCall::kMouseButton || call.kind == PlatformCall::kSetCursor ||
        call.kind == PlatformCall::kMoveRelative || call.kind == PlatformCall::kAcquire ||
        call.kind == PlatformCall::kUpdate || call.kind == PlatformCall::kRelinquish;
    if (output || !outputOnly) {
      lines.push_back(describe(call));
    }
  }
  return lines;
}

// Replays the recorded calls into one state per key, button and device, then lists those still
// active. The maps are sorted by number, so the result is in a fixed order: keys, mouse buttons,
// joysticks.
std::vector<std::string> RecordingPlatform::heldDown() const {
  std::map<int, int> keys;
  std::map<int, bool> buttons;
  std::map<int, std::int32_t> joysticks;
  for (const PlatformCall& call : calls()) {
    switch (call.kind) {
      case PlatformCall::kKeyDown:
        // Keys are counted rather than flagged: two downs and one up leave a balance of 1, and the
        // key is reported as held.
        ++keys[call.a];
        break;
      case PlatformCall::kKeyUp:
        --keys[call.a];
        break;
      case PlatformCall::kMouseButton:
        buttons[call.a] = call.b != 0;
        break;
      case PlatformCall::kUpdate:
        // Each report carries the full button mask, so the last one replaces the earlier ones.
        // Relinquishing a device does not reset its mask here.
        joysticks[call.a] = call.joystick.buttons;
        break;
      default:
        break;
    }
  }
  std::vector<std::string> held;
  char text[64];
  for (const auto& [scanCode, balance] : keys) {
    if (balance > 0) {
      std::snprintf(text, sizeof text, "key 0x%x down", scanCode);
      held.emplace_back(text);
    }
  }
  for (const auto& [button, down] : buttons) {
    if (down) {
      held.push_back(describe({PlatformCall::kMouseButton, button, 1}));
    }
  }
  for (const auto& [device, mask] : joysticks) {
    if (mask != 0) {
      std::snprintf(text, sizeof text, "joystick %d buttons 0x%x", device, unsigned(mask));
      held.emplace_back(text);
    }
  }
  return held;
}

std::vector<std::size_t> RecordingPlatform::finishes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return finishes_;
}

void RecordingPlatform::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.clear();
  finishes_.clear();
}

// Unlike setCursorPosition(), this places the cursor without leaving a record.
void RecordingPlatform::setCursor(int x, int y) {
  std::lock_guard<std::mutex> guard(mutex_);
  cursor_ = {x, y};
}

void RecordingPlatform::setForegroundRect(const ScreenRect& rect, bool readable) {
  std::lock_guard<std::mutex> guard(mutex_);
  foreground_ = rect;
  foregroundReadable_ = readable;
}

void RecordingPlatform::setDesktopRect(const ScreenRect& rect) {
  std::lock_guard<std::mutex> guard(mutex_);
  desktop_ = rect;
}

void RecordingPlatform::setScreenArea(const ScreenRect& rect) {
  std::lock_guard<std::mutex> guard(mutex_);
  screenArea_ = rect;
}

void RecordingPlatform::setScreen(int width, int height, std::vector<std::uint32_t> colours) {
  std::lock_guard<std::mutex> guard(mutex_);
  screenWidth_ = width;
  screenHeight_ = height;
  screen_ = std::move(colours);
  // Missing colours become black and surplus ones are dropped, so screen_ has exactly width *
  // height entries. The bounds checks in screenPixels() and setPixel() rely on that.
  screen_.resize(static_cast<std::size_t>(width) * height, 0);
}

void RecordingPlatform::setPixel(int x, int y, std::uint32_t colour) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A place outside the screen is ignored, which includes every place until setScreen() has given
  // it a size.
  if (x >= 0 && y >= 0 && x < screenWidth_ && y < screenHeight_) {
    screen_[static_cast<std::size_t>(y) * screenWidth_ + x] = colour;
  }
}

void RecordingPlatform::setAcquireResult(int device, bool ok) {
  std::lock_guard<std::mutex> guard(mutex_);
  acquireResults_[device] = ok;
}

void RecordingPlatform::setUpdateResult(int device, bool ok) {
  std::lock_guard<std::mutex> guard(mutex_);
  updateResults_[device] = ok;
}

// Applies to calls that read the flag afterwards. Sleeps in real time leave clockUs_ alone, so
// switching back resumes the virtual clock where it stood.
void RecordingPlatform::setRealTime(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  realTime_ = on;
}

void RecordingPlatform::setClockMs(std::int64_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Sets the virtual clock behind both clock reads, and may turn it back; real time ignores it.
  clockUs_ = now * 1000;
}

}  // namespace vorlap
