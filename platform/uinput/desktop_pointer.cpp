/*
 * Scales desktop pixels to the values of an absolute device, and keeps a locked estimate of the
 * cursor that each placement or motion updates within the desktop area.
 */
#include "platform/uinput/desktop_pointer.h"

#include <algorithm>

namespace vorlap {

int pointerUnit(int pixel, int first, int pixels, int units) {
  if (pixels <= 1 || units <= 1) {
    return 0;
  }
  const long long offset = std::clamp<long long>(static_cast<long long>(pixel) - first, 0,
                                                 static_cast<long long>(pixels) - 1);
  // Rounded to the nearest value, so that equal sizes map each pixel onto itself.
  const long long span = static_cast<long long>(pixels) - 1;
  // Adding half the span rounds to nearest: pixel 3 of 5 on 3 units gives (3 * 2 + 2) / 4 = 2.
  return static_cast<int>((offset * (units - 1) + span / 2) / span);
}

// held() reads area_, so area_ must stay declared before position_.
TrackedCursor::TrackedCursor(const ScreenRect& area)
    : area_(area),
      position_(held((static_cast<long long>(area.left) + area.right) / 2,
                     (static_cast<long long>(area.top) + area.bottom) / 2)) {}

ScreenPoint TrackedCursor::position() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return position_;
}

void TrackedCursor::place(int x, int y) {
  std::lock_guard<std::mutex> hold(mutex_);
  position_ = held(x, y);
}

void TrackedCursor::move(int dx, int dy) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Summed as long long so that a huge motion cannot overflow before it is held to the area.
  position_ =
      held(static_cast<long long>(position_.x) + dx, static_cast<long long>(position_.y) + dy);
}

// The right and bottom edges lie just off the desktop, as in every rectangle here.
ScreenPoint TrackedCursor::held(long long x, long long y) const {
  // An empty area would put the upper bound below the lower one, which std::clamp does not allow;
  // max prevents that.
  const long long right = std::max<long long>(area_.left, static_cast<long long>(area_.right) - 1);
  const long long bottom = std::max<long long>(area_.top, static_cast<long long>(area_.bottom) - 1);
  return {static_cast<int>(std::clamp<long long>(x, area_.left, right)),
          static_cast<int>(std::clamp<long long>(y, area_.top, bottom))};
}

}  // namespace vorlap
