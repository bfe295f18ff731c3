#pragma once
// Pixels of the root window: rectangles of the screen as blue, green, red and one unused byte,
// top row first, with every pixel outside the screen black. Reads through a shared-memory
// image (MIT-SHM) where the server offers it and the connection is local, else XGetImage.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "platform/platform.h"

namespace vorlap::x11 {

// The pointer's position on the root window (one round trip).
ScreenPoint pointerPosition(Display* display, Window root);

class ScreenCapture {
 public:
  // `allowSharedMemory` false keeps to XGetImage.
  ScreenCapture(Display* display, Window root, bool allowSharedMemory);
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Fills width x height pixels at `pixels` (4 bytes each) from the screen rectangle whose
  // top-left corner is (left, top); the screen is screenWidth x screenHeight. A failed read
  // leaves black. Called with the backend's lock held, as are the others.
  void capture(int left, int top, int width, int height, int screenWidth, int screenHeight,
               std::uint8_t* pixels);

  // The pointer's position and the side x side square around it (Platform::squareAroundCursor).
  // The square around `expected` is asked for together with the position, so where the
  // pointer is as expected both come in one round trip; else the square is read again around
  // the pointer. A square on the screen whose pixels the shared image holds as they are
  // stays there (no copy) until the next call; any other is composed in `buffer`.
  CursorSquare aroundPointer(ScreenPoint expected, int side, int screenWidth, int screenHeight,
                             std::uint8_t* buffer);

  bool usesSharedMemory() const { return shared_; }

 private:
  // A shared-memory image of a given size, made on first use.
  struct SharedImage {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
  };

  // Where a read of the rectangle (left, top, width, height) goes: the image keeps the
  // request's size as far as the screen allows and is moved onto the screen, so that it
  // covers the visible part, and one shared image serves every read of a size.
  struct Placement {
    int x, y, width, height;
  };
  static Placement place(long long left, long long top, int width, int height, int screenWidth,
                         int screenHeight);

  // Reads the image of `where`, which lies on the screen; nullptr on failure. A shared image
  // stays owned here.
  XImage* read(SharedImage& shared, const Placement& where);
  bool prepare(SharedImage& shared, int width, int height);
  void release(SharedImage& shared);
  // The pixels of the rectangle (left, top, width, height) from `image`, read at `where`,
  // into `pixels`, black off the screen; a null image leaves all black.
  static void compose(const XImage* image, const Placement& where, long long left, long long top,
                      int width, int height, int screenWidth, int screenHeight,
                      std::uint8_t* pixels);

  Display* display_;
  Window root_;
  Visual* visual_;
  int depth_;
  bool shared_;
  // For capture(), and for the squares around the pointer, which a capture of another size
  // must not take from under a caller that still reads them.
  SharedImage anySize_;
  SharedImage square_;
};

}  // namespace vorlap::x11
