#pragma once
// Pixels of the root window: rectangles of the screen as blue, green, red and one unused byte,
// top row first, with every pixel outside the screen black. Reads through a shared-memory
// image (MIT-SHM) where the server offers it and the connection is local, else XGetImage.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

namespace vorlap::x11 {

class ScreenCapture {
 public:
  // `allowSharedMemory` false keeps to XGetImage.
  ScreenCapture(Display* display, Window root, bool allowSharedMemory);
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Fills width x height pixels at `pixels` (4 bytes each) from the screen rectangle whose
  // top-left corner is (left, top); the screen is screenWidth x screenHeight. A failed read
  // leaves black. Called with the backend's lock held.
  void capture(int left, int top, int width, int height, int screenWidth, int screenHeight,
               std::uint8_t* pixels);

  bool usesSharedMemory() const { return shared_; }

 private:
  // Reads the image of the screen rectangle (x, y, width, height), which lies on the screen;
  // nullptr on failure. The shared image stays owned here.
  XImage* read(int x, int y, int width, int height);
  bool prepareSharedImage(int width, int height);
  void releaseSharedImage();

  Display* display_;
  Window root_;
  Visual* visual_;
  int depth_;
  bool shared_;
  XShmSegmentInfo segment_{};
  XImage* sharedImage_ = nullptr;
};

}  // namespace vorlap::x11
