/*
 * Turns stick positions into absolute cursor positions, samples the colour under the cursor,
 * clicks the left button and wakes the mover thread on quit. Placement works on the last
 * foreground rectangle that could be read, starting from the desktop's, and records the target
 * before moving the cursor. The rectangle and target are atomics, while the quit flag shares the
 * motion lock.
 */
#include "mapping/mouse_assist.h"

namespace vorlap {

namespace {

constexpr long double kFullDeflection = 156.0L;

}  // namespace

MouseAssist::MouseAssist(Platform& platform, const Switches& switches, Configuration& configuration)
    : platform_(platform), switches_(switches), configurationInUse_(&configuration) {
  const ScreenRect desktop = platform_.desktopRect();
  targetWindow_.store(WindowRect16{0, 0, low16(desktop.right), low16(desktop.bottom)});
}

void MouseAssist::leftButtonDown() {
  platform_.mouseButton(MouseButton::kLeft, true);
}

void MouseAssist::leftButtonUp() {
  platform_.mouseButton(MouseButton::kLeft, false);
}

void MouseAssist::captureColour() {
  const ScreenPoint cursor = platform_.cursorPosition();
  std::uint8_t pixel[4] = {};
  platform_.screenPixels(cursor.x, cursor.y, 1, 1, pixel);
  // Puts byte 0 on top and byte 2 at the bottom: bytes 0x10, 0x20, 0x30 give 0x102030.
  const unsigned colour = unsigned(pixel[2]) | unsigned(pixel[1]) << 8 | unsigned(pixel[0]) << 16;
  appendColour(configurationInUse_.load()->colourFile(), colour);
}

WindowRect16 MouseAssist::readTargetWindow() {
  ScreenRect rect{0, 0, 0, 0};
  if (!platform_.foregroundWindowRect(rect)) {
    return targetWindow_.load();
  }
  const WindowRect16 window{low16(rect.left), low16(rect.top), low16(rect.right),
                            low16(rect.bottom)};
  targetWindow_.store(window);
  return window;
}

void MouseAssist::placeCursor(const AnalogState& stick) {
  const WindowRect16 window = readTargetWindow();
  // Maps -156..156 to 0..1: x = 78 gives 0.75, which in a window from 100 to 900 is column 700.
  const long double across = (stick.x + kFullDeflection) / (2 * kFullDeflection);
  const long double up = (stick.y + kFullDeflection) / (2 * kFullDeflection);
  const Point16 point{
      low16(static_cast<long long>(across * (window.right - window.left) + window.left)),
      low16(static_cast<long long>(window.bottom - up * (window.bottom - window.top)))};
  setTarget(point);
  platform_.setCursorPosition(point.x, point.y);
}

void MouseAssist::QuitFlag::store(bool on) {
  {
    // Under the motion lock, so a MouseMover about to wait cannot miss the change.
    std::lock_guard<std::mutex> guard(owner_.motionMutex_);
    value_.store(on);
  }
  // Notified after the lock is released, so the woken thread can take it at once; its wait
  // condition then reads the flag again.
  owner_.motionChanged_.notify_all();
}

void mouseMover(MouseAssist& assist) {
  assist.runMover();
}

}  // namespace vorlap
