#pragma once
// The pointer arithmetic of the uinput backend, apart from its devices so that it runs
// without a kernel node.

#include <mutex>

#include "platform/platform.h"

namespace vorlap {

// The desktop the absolute pointer spans when no X display tells the real size. The device's
// range is laid over the whole desktop whatever its size, so a wrong guess only scales where a
// placement lands: the middle stays the middle and the edges stay the edges.
constexpr int kDefaultDesktopWidth = 1920;
constexpr int kDefaultDesktopHeight = 1080;

// The absolute pointer's value for `pixel` on an axis of `pixels` pixels from `first`, on a
// device whose `units` values span that axis end to end; a pixel off the axis is held to it.
int pointerUnit(int pixel, int first, int pixels, int units);

// The cursor as far as the program knows it without a display to ask: where it last placed
// it, moved by the relative motion it sent since, kept on `area`. It starts in the middle.
// The desktop's pointer acceleration and the user's own mouse are not seen. Safe from any
// thread.
class TrackedCursor {
 public:
  explicit TrackedCursor(const ScreenRect& area);

  ScreenPoint position() const;
  void place(int x, int y);
  void move(int dx, int dy);

 private:
  ScreenPoint held(long long x, long long y) const;

  const ScreenRect area_;
  mutable std::mutex mutex_;
  ScreenPoint position_;
};

}  // namespace vorlap
