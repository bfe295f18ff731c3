// Colour detection: the square around the cursor is searched for a configured colour; the
// cursor goes onto the first match and may click there.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mapping/mouse_assist.h"

namespace vorlap {

namespace {

constexpr int kHalfSide = kCaptureSide / 2;
constexpr int kPixelBytes = 4;
constexpr int kRowBytes = kCaptureSide * kPixelBytes;
// A pixel matches a colour closer than 10 (Euclidean over blue, green and red); no component
// of a match can differ by 10 or more.
constexpr int kMatchDistanceSquared = 100;
constexpr int kChannelReach = 9;
// Knuth's multiplicative hash spreads neighbouring colours over the near-miss slots; no
// 24-bit colour equals kNoColour.
constexpr std::uint32_t kMissHash = 2654435761u;
constexpr std::uint32_t kNoColour = 0xFFFFFFFF;
constexpr std::int64_t kClickSpacingMs = 1000;
constexpr int kClickPressMs = 50;

int insideSquare(long long offset) {
  return static_cast<int>(std::clamp<long long>(offset, 0, kCaptureSide));
}

}  // namespace

bool MouseAssist::findColour(const PixelRows& pixels, int firstRow, int endRow, int firstColumn,
                             int endColumn, int& offset) {
  const ColourList& list = configurationInUse_.load()->colourList;
  const int count = std::clamp<int>(list.count.load(), 0, kColourEntries);
  if (count == 0) {
    return false;
  }
  // Blue, green, red of each colour (red in bits 0..7), in the pixels' byte order.
  int channels[kColourEntries][3];
  std::memset(nearChannel_, 0, sizeof nearChannel_);
  for (int n = 0; n < count; ++n) {
    const auto colour = static_cast<std::uint32_t>(list.colours[n].load(std::memory_order_relaxed));
    channels[n][0] = static_cast<int>((colour >> 16) & 0xFF);
    channels[n][1] = static_cast<int>((colour >> 8) & 0xFF);
    channels[n][2] = static_cast<int>(colour & 0xFF);
    for (int channel = 0; channel < 3; ++channel) {
      const int low = std::max(0, channels[n][channel] - kChannelReach);
      const int high = std::min(255, channels[n][channel] + kChannelReach);
      for (int value = low; value <= high; ++value) {
        nearChannel_[channel][value] |= std::uint64_t{1} << n;
      }
    }
  }

  // Memory order: row by row, each from the left; the first matching pixel wins.
  // A pixel colour near some colours but matching none is remembered, so that an area in
  // such colours costs one exact comparison per colour instead of one per pixel.
  std::fill(std::begin(nearMisses_), std::end(nearMisses_), kNoColour);
  const std::uint8_t* const first = pixels.first;
  const std::size_t rowBytes = pixels.rowBytes;
  for (int row = firstRow; row < endRow; ++row) {
    const std::uint8_t* const rowPixels = first + static_cast<std::size_t>(row) * rowBytes;
    for (int column = firstColumn; column < endColumn; ++column) {
      const std::uint8_t* const pixel = rowPixels + static_cast<std::size_t>(column) * kPixelBytes;
      std::uint64_t candidates =
          nearChannel_[0][pixel[0]] & nearChannel_[1][pixel[1]] & nearChannel_[2][pixel[2]];
      if (candidates == 0) {
        continue;
      }
      const std::uint32_t key = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
      std::uint32_t& remembered = nearMisses_[(key * kMissHash) >> (32 - kNearMissBits)];
      if (remembered == key) {
        continue;
      }
      while (candidates != 0) {
        const int n = __builtin_ctzll(candidates);
        candidates &= candidates - 1;
        const int blue = channels[n][0] - pixel[0];
        const int green = channels[n][1] - pixel[1];
        const int red = channels[n][2] - pixel[2];
        if (blue * blue + green * green + red * red < kMatchDistanceSquared) {
          offset = row * kRowBytes + column * kPixelBytes;
          return true;
        }
      }
      remembered = key;
    }
  }
  return false;
}

void MouseAssist::detectColour() {
  std::lock_guard<std::mutex> guard(scanMutex_);
  Platform& os = platform_;
  // The cursor and the square around it; the pixels may stay where the backend read them.
  const CursorSquare square = os.squareAroundCursor(kCaptureSide, pixels_);
  const ScreenPoint cursor = square.cursor;
  const long long left = static_cast<long long>(cursor.x) - kHalfSide;
  const long long top = static_cast<long long>(cursor.y) - kHalfSide;

  // Only the part of the square on the screen is searched, the same area the capture copies
  // from: the black padding beyond it must not send the cursor off the screen when black is
  // configured.
  const ScreenRect screen = os.screenArea();
  int offset = 0;
  if (!findColour(square.pixels, insideSquare(screen.top - top), insideSquare(screen.bottom - top),
                  insideSquare(screen.left - left), insideSquare(screen.right - left), offset)) {
    return;
  }
  const int row = offset / kRowBytes;
  const int column = offset / kPixelBytes - row * kCaptureSide;
  os.setCursorPosition(static_cast<int>(left + column), static_cast<int>(top + row));

  const std::int64_t now = os.wallClockMs();
  const std::int64_t elapsed = now > lastClickMs_ ? now - lastClickMs_ : lastClickMs_ - now;
  if (switches_.padLclick.load() == 1 && elapsed > kClickSpacingMs) {
    lastClickMs_ = now;
    leftButtonDown();
    os.sleepMs(kClickPressMs);
    leftButtonUp();
  }
}

}  // namespace vorlap
