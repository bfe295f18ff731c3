#include "win/mapping/mouse_assist.h"

namespace vorlap {

MouseAssist& mouseAssist() {
  // Never destroyed: the MouseMover may still wait on it while the process exits.
  static MouseAssist& record = *new MouseAssist;
  return record;
}

std::int32_t MouseAssist::pressEntry(int player, int index) const {
  if (player < 1 || player > 2 || index < 0 || index >= kPressEntries) {
    return 0;
  }
  return pressTables[player - 1][index].load(std::memory_order_relaxed);
}

void MouseAssist::leftButtonDown() {
  platform().mouseButton(kMouseLeftDown);
}

void MouseAssist::leftButtonUp() {
  platform().mouseButton(kMouseLeftUp);
}

WindowRect16 MouseAssist::readTargetWindow() {
  ScreenRect rect{0, 0, 0, 0};
  if (!platform().foregroundWindowRect(rect)) {
    return targetWindow_.load();
  }
  const WindowRect16 window{low16(rect.left), low16(rect.top), low16(rect.right),
                            low16(rect.bottom)};
  targetWindow_.store(window);
  return window;
}

void MouseAssist::setDesktop(const ScreenRect& desktop) {
  WindowRect16 window = targetWindow_.load();
  window.right = low16(desktop.right);
  window.bottom = low16(desktop.bottom);
  targetWindow_.store(window);
}

void MouseAssist::QuitFlag::store(bool on) {
  {
    // Under the motion lock, so a MouseMover about to wait cannot miss the change.
    std::lock_guard<std::mutex> guard(owner_.motionMutex_);
    value_.store(on);
  }
  owner_.motionChanged_.notify_all();
}

}  // namespace vorlap
