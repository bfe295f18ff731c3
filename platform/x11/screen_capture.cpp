#include "platform/x11/screen_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/x11_errors.h"

namespace vorlap::x11 {

namespace {

// One colour channel of a pixel value, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) {
    return 0;
  }
  int shift = 0;
  while (((mask >> shift) & 1) == 0) {
    ++shift;
  }
  int bits = 0;
  while (((mask >> (shift + bits)) & 1) != 0) {
    ++bits;
  }
  const unsigned long value = (pixel & mask) >> shift;
  if (bits >= 8) {
    return static_cast<std::uint8_t>(value >> (bits - 8));
  }
  return static_cast<std::uint8_t>(value * 255 / ((1ul << bits) - 1));
}

// The usual 24-bit TrueColor layout: memory already holds blue, green, red, unused.
bool isBgrx(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

}  // namespace

ScreenCapture::ScreenCapture(Display* display, Window root, bool allowSharedMemory)
    : display_(display),
      root_(root),
      visual_(DefaultVisual(display, DefaultScreen(display))),
      depth_(DefaultDepth(display, DefaultScreen(display))),
      shared_(allowSharedMemory && XShmQueryExtension(display)) {}

ScreenCapture::~ScreenCapture() {
  releaseSharedImage();
}

void ScreenCapture::capture(int left, int top, int width, int height, int screenWidth,
                            int screenHeight, std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) {
    return;
  }
  std::memset(pixels, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const long long x0 = std::max<long long>(left, 0);
  const long long y0 = std::max<long long>(top, 0);
  const long long x1 = std::min<long long>(static_cast<long long>(left) + width, screenWidth);
  const long long y1 = std::min<long long>(static_cast<long long>(top) + height, screenHeight);
  if (x0 >= x1 || y0 >= y1) {
    return;
  }
  // The image keeps the request's size as far as the screen allows and is moved onto the
  // screen so that it covers the visible part; so one shared image serves every capture of
  // a size, also at the screen's edges.
  const int imageWidth = std::min(width, screenWidth);
  const int imageHeight = std::min(height, screenHeight);
  const int imageX = static_cast<int>(std::min<long long>(x0, screenWidth - imageWidth));
  const int imageY = static_cast<int>(std::min<long long>(y0, screenHeight - imageHeight));
  XImage* image = read(imageX, imageY, imageWidth, imageHeight);
  if (image == nullptr) {
    return;
  }
  const bool bgrx = isBgrx(image);
  for (long long y = y0; y < y1; ++y) {
    std::uint8_t* out = pixels + ((y - top) * width + (x0 - left)) * 4;
    const int imageRow = static_cast<int>(y - imageY);
    if (bgrx) {
      const char* row = image->data + static_cast<std::size_t>(imageRow) * image->bytes_per_line +
                        (x0 - imageX) * 4;
      std::memcpy(out, row, static_cast<std::size_t>(x1 - x0) * 4);
      for (long long x = x0; x < x1; ++x, out += 4) {
        out[3] = 0;
      }
      continue;
    }
    for (long long x = x0; x < x1; ++x, out += 4) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x - imageX), imageRow);
      out[0] = channel(pixel, image->blue_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->red_mask);
    }
  }
  if (image != sharedImage_) {
    XDestroyImage(image);
  }
}

XImage* ScreenCapture::read(int x, int y, int width, int height) {
  if (shared_ && prepareSharedImage(width, height)) {
    ErrorScope errors;
    const Bool ok = XShmGetImage(display_, root_, sharedImage_, x, y, AllPlanes);
    return ok && !errors.failed() ? sharedImage_ : nullptr;
  }
  ErrorScope errors;
  XImage* image = XGetImage(display_, root_, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr && errors.failed()) {
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// A shared image of the given size; on any failure shared memory is given up for good (as on
// a remote display, where the server cannot attach the segment) and XGetImage takes over.
bool ScreenCapture::prepareSharedImage(int width, int height) {
  if (sharedImage_ != nullptr && sharedImage_->width == width && sharedImage_->height == height) {
    return true;
  }
  releaseSharedImage();
  XImage* image =
      XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) {
    shared_ = false;
    return false;
  }
  segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                          IPC_CREAT | 0600);
  void* address =
      segment_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment_.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    if (segment_.shmid >= 0) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
    }
    XDestroyImage(image);
    shared_ = false;
    return false;
  }
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  image->data = segment_.shmaddr;
  ErrorScope errors;
  const Bool attached = XShmAttach(display_, &segment_);
  XSync(display_, False);
  // Marked for removal now, so the segment goes once both sides have let go of it.
  shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (!attached || errors.failed()) {
    shmdt(segment_.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    shared_ = false;
    return false;
  }
  sharedImage_ = image;
  return true;
}

void ScreenCapture::releaseSharedImage() {
  if (sharedImage_ == nullptr) {
    return;
  }
  XShmDetach(display_, &segment_);
  XSync(display_, False);
  shmdt(segment_.shmaddr);
  sharedImage_->data = nullptr;
  XDestroyImage(sharedImage_);
  sharedImage_ = nullptr;
}

}  // namespace vorlap::x11
