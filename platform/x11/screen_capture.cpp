#include "platform/x11/screen_capture.h"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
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
  release(anySize_);
  release(square_);
}

ScreenPoint pointerPosition(Display* display, Window root) {
  Window rootReturn = None;
  Window child = None;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
  return {rootX, rootY};
}

ScreenCapture::Placement ScreenCapture::place(long long left, long long top, int width, int height,
                                              int screenWidth, int screenHeight) {
  const int w = std::min(width, screenWidth);
  const int h = std::min(height, screenHeight);
  return {static_cast<int>(std::min<long long>(std::max<long long>(left, 0), screenWidth - w)),
          static_cast<int>(std::min<long long>(std::max<long long>(top, 0), screenHeight - h)), w,
          h};
}

void ScreenCapture::capture(int left, int top, int width, int height, int screenWidth,
                            int screenHeight, std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) {
    return;
  }
  const bool visible = left < screenWidth &&
                       top<screenHeight&& static_cast<long long>(left) + width> 0 &&
                       static_cast<long long>(top) + height > 0;
  const Placement where = place(left, top, width, height, screenWidth, screenHeight);
  XImage* image = visible ? read(anySize_, where) : nullptr;
  compose(image, where, left, top, width, height, screenWidth, screenHeight, pixels);
  if (image != nullptr && image != anySize_.image) {
    XDestroyImage(image);
  }
}

CursorSquare ScreenCapture::aroundPointer(ScreenPoint expected, int side, int screenWidth,
                                          int screenHeight, std::uint8_t* buffer) {
  if (side <= 0 || buffer == nullptr) {
    return {pointerPosition(display_, root_), {buffer, 0}};
  }
  const auto squareAt = [&](ScreenPoint p) {
    return place(static_cast<long long>(p.x) - side / 2, static_cast<long long>(p.y) - side / 2,
                 side, side, screenWidth, screenHeight);
  };
  Placement where = squareAt(expected);
  ScreenPoint pointer = expected;
  XImage* image = nullptr;
  if (shared_ && prepare(square_, where.width, where.height)) {
    // Both requests go out before either answer is waited for.
    xcb_connection_t* connection = XGetXCBConnection(display_);
    // Xlib holds a window id in an unsigned long; the protocol's ids have 32 bits.
    const auto root = static_cast<xcb_window_t>(root_);
    const xcb_query_pointer_cookie_t position = xcb_query_pointer(connection, root);
    const xcb_shm_get_image_cookie_t pixels = xcb_shm_get_image(
        connection, root, static_cast<std::int16_t>(where.x), static_cast<std::int16_t>(where.y),
        static_cast<std::uint16_t>(where.width), static_cast<std::uint16_t>(where.height), ~0u,
        XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_shm_seg_t>(square_.segment.shmseg), 0);
    xcb_generic_error_t* positionError = nullptr;
    xcb_generic_error_t* pixelsError = nullptr;
    xcb_query_pointer_reply_t* at = xcb_query_pointer_reply(connection, position, &positionError);
    xcb_shm_get_image_reply_t* read = xcb_shm_get_image_reply(connection, pixels, &pixelsError);
    if (at != nullptr) {
      pointer = {at->root_x, at->root_y};
    } else {
      pointer = pointerPosition(display_, root_);
    }
    image = read != nullptr ? square_.image : nullptr;
    std::free(at);
    std::free(read);
    std::free(positionError);
    std::free(pixelsError);
  } else {
    pointer = pointerPosition(display_, root_);
  }
  if (image == nullptr || pointer.x != expected.x || pointer.y != expected.y) {
    where = squareAt(pointer);
    image = read(square_, where);
  }
  const long long left = static_cast<long long>(pointer.x) - side / 2;
  const long long top = static_cast<long long>(pointer.y) - side / 2;
  if (image != nullptr && image == square_.image && isBgrx(image) && where.x == left &&
      where.y == top && where.width == side && where.height == side) {
    return {pointer,
            {reinterpret_cast<const std::uint8_t*>(image->data),
             static_cast<std::size_t>(image->bytes_per_line)}};
  }
  compose(image, where, left, top, side, side, screenWidth, screenHeight, buffer);
  if (image != nullptr && image != square_.image) {
    XDestroyImage(image);
  }
  return {pointer, {buffer, static_cast<std::size_t>(side) * 4}};
}

// Row by row, once over each pixel: black where the screen is not, the image's pixels where
// it is.
void ScreenCapture::compose(const XImage* image, const Placement& where, long long left,
                            long long top, int width, int height, int screenWidth, int screenHeight,
                            std::uint8_t* pixels) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const long long x0 = std::max<long long>(left, 0);
  const long long x1 = std::min<long long>(left + width, screenWidth);
  const long long y0 = std::max<long long>(top, 0);
  const long long y1 = std::min<long long>(top + height, screenHeight);
  const bool bgrx = image != nullptr && isBgrx(image);
  for (long long y = top; y < top + height; ++y) {
    std::uint8_t* out = pixels + static_cast<std::size_t>(y - top) * rowBytes;
    if (image == nullptr || y < y0 || y >= y1 || x0 >= x1) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    const std::size_t before = static_cast<std::size_t>(x0 - left) * 4;
    const std::size_t inside = static_cast<std::size_t>(x1 - x0) * 4;
    std::memset(out, 0, before);
    std::memset(out + before + inside, 0, rowBytes - before - inside);
    out += before;
    const int imageRow = static_cast<int>(y - where.y);
    if (bgrx) {
      const char* in = image->data + static_cast<std::size_t>(imageRow) * image->bytes_per_line +
                       (x0 - where.x) * 4;
      for (std::size_t i = 0; i < inside; i += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + i, 4);
        pixel &= 0x00FFFFFF;
        std::memcpy(out + i, &pixel, 4);
      }
      continue;
    }
    for (long long x = x0; x < x1; ++x, out += 4) {
      const unsigned long pixel =
          XGetPixel(const_cast<XImage*>(image), static_cast<int>(x - where.x), imageRow);
      out[0] = channel(pixel, image->blue_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->red_mask);
      out[3] = 0;
    }
  }
}

XImage* ScreenCapture::read(SharedImage& shared, const Placement& where) {
  if (shared_ && prepare(shared, where.width, where.height)) {
    ErrorScope errors;
    const Bool ok = XShmGetImage(display_, root_, shared.image, where.x, where.y, AllPlanes);
    return ok && !errors.failed() ? shared.image : nullptr;
  }
  ErrorScope errors;
  XImage* image = XGetImage(display_, root_, where.x, where.y, static_cast<unsigned>(where.width),
                            static_cast<unsigned>(where.height), AllPlanes, ZPixmap);
  if (image != nullptr && errors.failed()) {
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// A shared image of the given size; on any failure shared memory is given up for good (as on
// a remote display, where the server cannot attach the segment) and XGetImage takes over.
bool ScreenCapture::prepare(SharedImage& shared, int width, int height) {
  if (shared.image != nullptr && shared.image->width == width && shared.image->height == height) {
    return true;
  }
  release(shared);
  XShmSegmentInfo& segment = shared.segment;
  XImage* image =
      XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) {
    shared_ = false;
    return false;
  }
  segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                         IPC_CREAT | 0600);
  void* address =
      segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    if (segment.shmid >= 0) {
      shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    XDestroyImage(image);
    shared_ = false;
    return false;
  }
  segment.shmaddr = static_cast<char*>(address);
  segment.readOnly = False;
  image->data = segment.shmaddr;
  ErrorScope errors;
  const Bool attached = XShmAttach(display_, &segment);
  XSync(display_, False);
  // Marked for removal now, so the segment goes once both sides have let go of it.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached || errors.failed()) {
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    shared_ = false;
    return false;
  }
  shared.image = image;
  return true;
}

void ScreenCapture::release(SharedImage& shared) {
  if (shared.image == nullptr) {
    return;
  }
  XShmDetach(display_, &shared.segment);
  XSync(display_, False);
  shmdt(shared.segment.shmaddr);
  shared.image->data = nullptr;
  XDestroyImage(shared.image);
  shared.image = nullptr;
}

}  // namespace vorlap::x11
