// The X11 backend used from several threads at once, as the receive loops, turbo workers and
// the MouseMover use it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/platform/x11/x11_desktop.h"

namespace vorlap {
namespace {

// Runs five threads against one backend: two press and release keys, one moves the pointer
// relatively, one places it and clicks, one captures pixels. After all are joined, the X server's
// own key and button state is read through the test's client, so a lost or reordered release shows
// up there.
TEST(X11Threads, ConcurrentOperationsLeaveNoKeyOrButtonDown) {
  Desktop desktop;
  START_DESKTOP(desktop);
  xtest::XClient& client = *desktop.client;
  Platform* backend = desktop.backend.get();
  const Window window = client.createWindow(100, 100, 600, 400, 0x202020);
  client.focus(window);

  constexpr int kRounds = 300;
  std::atomic<int> capturesWithColour{0};
  std::vector<std::thread> threads;
  // Two players typing their keys.
  for (std::uint16_t base : {std::uint16_t(0x10), std::uint16_t(0x1E)}) {
    // base is copied because the loop variable is gone before the thread ends.
    threads.emplace_back([&, base] {
      for (int i = 0; i < kRounds; ++i) {
        // The ranges 0x10 to 0x18 and 0x1E to 0x26 never overlap, so neither thread releases the
        // other's key.
        const std::uint16_t scanCode = std::uint16_t(base + i % 9);
        backend->keyDown(scanCode);
        backend->keyUp(scanCode);
      }
    });
  }
  // The MouseMover's relative steps, placements and clicks.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      backend->moveRelative(i % 2 == 0 ? 3 : -3, 0);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      backend->setCursorPosition(200 + i % 300, 300);
      backend->cursorPosition();
      if (i % 10 == 0) {
        backend->mouseButton(MouseButton::kRight, true);
        backend->mouseButton(MouseButton::kRight, false);
      }
    }
  });
  // Colour detection and window placement.
  threads.emplace_back([&] {
    std::vector<std::uint8_t> pixels(200 * 200 * 4);
    for (int i = 0; i < kRounds / 10; ++i) {
      ScreenRect rect{};
      backend->foregroundWindowRect(rect);
      backend->desktopRect();
      backend->screenArea();
      // The captured square starts at (150, 150), inside the window placed at (100, 100), so its
      // first pixel has the window's colour.
      backend->screenPixels(150, 150, 200, 200, pixels.data());
      if (pixels[0] == 0x20 && pixels[1] == 0x20 && pixels[2] == 0x20) {
        ++capturesWithColour;
      }
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  // The answer is unused; waiting for it lets requests sent before it take effect first.
  backend->cursorPosition();

  char keys[32] = {};
  XQueryKeymap(client.display(), keys);
  // One bit per keycode: byte 2 holds keycodes 16 to 23.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(keys[i], 0) << "a key of byte " << i << " is still down";
  }
  int x = 0;
  int y = 0;
  Window rootReturn = None;
  Window child = None;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  XQueryPointer(client.display(), client.root(), &rootReturn, &child, &x, &y, &wx, &wy, &mask);
  // The mask also carries modifier bits, so only the buttons are compared.
  EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), 0u);
  EXPECT_EQ(capturesWithColour.load(), kRounds / 10);
}

}  // namespace
}  // namespace vorlap
