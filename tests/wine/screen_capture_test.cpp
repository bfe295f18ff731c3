// The GDI capture of the Win32 backend on a painted window of the test, and colour detection
// running on it.

#include <gtest/gtest.h>
#include <windowsx.h>

#include <vector>

#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "platform/win32/win32_platform.h"
#include "tests/wine/test_window.h"

namespace vorlap {
namespace {

using wintest::TestWindow;

// The three components differ from one another in both colours, so a capture with red and blue
// swapped fails the comparison.
constexpr COLORREF kBackground = RGB(0x40, 0x80, 0xC0);
constexpr COLORREF kMark = RGB(0xFF, 0x33, 0x22);
constexpr int kSide = 200;

// Members follow the byte order of the captured pixels: blue, green, red. The fourth byte of each
// pixel is not kept.
struct Pixel {
  int blue;
  int green;
  int red;
};

// Rows are packed without padding, four bytes per pixel: column 30, row 40 starts at byte (40 *
// 200 + 30) * 4 = 32120.
Pixel pixelAt(const std::vector<std::uint8_t>& pixels, int column, int row) {
  const std::uint8_t* at = pixels.data() + (row * kSide + column) * 4;
  return Pixel{at[0], at[1], at[2]};
}

void expectColour(const Pixel& pixel, COLORREF colour) {
  EXPECT_EQ(pixel.red, GetRValue(colour));
  EXPECT_EQ(pixel.green, GetGValue(colour));
  EXPECT_EQ(pixel.blue, GetBValue(colour));
}

void expectBlack(const Pixel& pixel) {
  EXPECT_EQ(pixel.red + pixel.green + pixel.blue, 0);
}

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mark is set before the window is shown, so the first paint already includes it. The
    // window has a border, so only ClientToScreen gives the mark's true screen position.
    window_.setMark(kMarkX, kMarkY, 4, kMark);
    ASSERT_TRUE(window_.bringToFront());
    window_.pump(100);
    mark_ = POINT{kMarkX, kMarkY};
    ClientToScreen(window_.handle(), &mark_);
  }

  std::vector<std::uint8_t> capture(int left, int top) {
    // The buffer starts as 0xEE, which is neither black nor a test colour, so a pixel that the
    // capture fails to write shows up.
    std::vector<std::uint8_t> pixels(kSide * kSide * 4, 0xEE);
    platform_.screenPixels(left, top, kSide, kSide, pixels.data());
    return pixels;
  }

  static constexpr int kMarkX = 120;
  static constexpr int kMarkY = 90;
  TestWindow window_{250, 200, 320, 260, kBackground};
  POINT mark_{};
  Win32Platform platform_;
};

TEST_F(ScreenCaptureTest, SquareHoldsThePaintedPixelsTopRowFirst) {
  // The mark's top-left pixel lands at column 30, row 40 of the square.
  const auto pixels = capture(mark_.x - 30, mark_.y - 40);
  for (int row = 40; row < 44; ++row) {
    for (int column = 30; column < 34; ++column) {
      SCOPED_TRACE(testing::Message() << column << "," << row);
      expectColour(pixelAt(pixels, column, row), kMark);
    }
  }
  // The first four points touch the mark's left, right, top and bottom edges, which catches a
  // shift by one pixel. The last two map to client points (90, 50) and (190, 200), well inside the
  // window.
  for (const POINT& around :
       {POINT{29, 40}, POINT{34, 40}, POINT{30, 39}, POINT{30, 44}, POINT{0, 0}, POINT{100, 150}}) {
    SCOPED_TRACE(testing::Message() << around.x << "," << around.y);
    expectColour(pixelAt(pixels, around.x, around.y), kBackground);
  }
}

// The screen is the area of every monitor that the backend names as the one it copies from.
TEST_F(ScreenCaptureTest, PixelsBeyondTheScreenEdgesAreBlack) {
  const ScreenRect area = platform_.screenArea();
  // The square starts 50 pixels left of the screen and 70 above it, so columns 0 to 49 and rows 0
  // to 69 lie outside. Points (49, 150) and (150, 69) are the last outside pixels on each side.
  const auto topLeft = capture(area.left - 50, area.top - 70);
  for (const POINT& outside : {POINT{0, 0}, POINT{49, 150}, POINT{150, 69}, POINT{199, 0}}) {
    SCOPED_TRACE(testing::Message() << outside.x << "," << outside.y);
    expectBlack(pixelAt(topLeft, outside.x, outside.y));
  }

  TestWindow corner(area.right - 150, area.bottom - 150, 150, 150, RGB(0xFF, 0xFF, 0xFF));
  ASSERT_TRUE(corner.bringToFront());
  corner.pump(100);
  // Only the first 100 columns and rows of this square are on the screen. The probe stops at 98
  // because pixel 99 belongs to the window's one-pixel border, which is not white.
  const auto bottomRight = capture(area.right - 100, area.bottom - 100);
  expectColour(pixelAt(bottomRight, 50, 50), RGB(0xFF, 0xFF, 0xFF));
  expectColour(pixelAt(bottomRight, 98, 98), RGB(0xFF, 0xFF, 0xFF));
  for (const POINT& outside : {POINT{100, 0}, POINT{0, 100}, POINT{199, 199}, POINT{150, 20}}) {
    SCOPED_TRACE(testing::Message() << outside.x << "," << outside.y);
    expectBlack(pixelAt(bottomRight, outside.x, outside.y));
  }
}

TEST_F(ScreenCaptureTest, SquareEntirelyOffTheScreenIsBlack) {
  // The last corner is close to the largest int, yet adding the side of 200 still fits. The loop
  // checks the fourth byte of each pixel too, not just the colours.
  for (const POINT& corner : {POINT{-400, -400}, POINT{100000, 20}, POINT{20, 2147483000}}) {
    const auto pixels = capture(corner.x, corner.y);
    for (std::uint8_t byte : pixels) {
      ASSERT_EQ(byte, 0);
    }
  }
}

class ColourDetectionTest : public ScreenCaptureTest {
 protected:
  void SetUp() override {
    ScreenCaptureTest::SetUp();
    // The first entry matches neither the mark nor the background, so a hit has to come from the
    // second one.
    configuration_.colourList.colours[0].store(0x00102030);
    // 0x00BBGGRR: the mark's colour, two steps off in each component, still matches.
    configuration_.colourList.colours[1].store(0x002035FD);
    configuration_.colourList.count.store(2);
  }

  Switches switches_;
  Configuration configuration_;
  // Declared after the switches and the configuration because it is constructed with references to
  // them.
  MouseAssist assist_{platform_, switches_, configuration_};
};

TEST_F(ColourDetectionTest, CursorGoesOntoThePaintedColourAndClicksThere) {
  switches_.padLclick.store(1);
  platform_.setCursorPosition(mark_.x + 60, mark_.y - 70);
  window_.clear();
  assist_.detectColour();
  // The injected click is recorded only once the window's queue has been pumped.
  window_.pump();
  const ScreenPoint cursor = platform_.cursorPosition();
  EXPECT_EQ(cursor.x, mark_.x);
  EXPECT_EQ(cursor.y, mark_.y);
  std::vector<UINT> buttons;
  for (const auto& message : window_.messages()) {
    buttons.push_back(message.message);
    EXPECT_EQ(GET_X_LPARAM(message.lParam), kMarkX);
    EXPECT_EQ(GET_Y_LPARAM(message.lParam), kMarkY);
  }
  EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(ColourDetectionTest, WithoutLclickTheCursorStillJumpsAndNothingClicks) {
  switches_.padLclick.store(0);
  // The mark is now up and to the right of the cursor; in the click test it was down and to the
  // left.
  platform_.setCursorPosition(mark_.x - 90, mark_.y + 90);
  window_.clear();
  assist_.detectColour();
  window_.pump();
  const ScreenPoint cursor = platform_.cursorPosition();
  EXPECT_EQ(cursor.x, mark_.x);
  EXPECT_EQ(cursor.y, mark_.y);
  EXPECT_TRUE(window_.messages().empty());
}

TEST_F(ColourDetectionTest, ColourOutsideTheSquareLeavesTheCursor) {
  switches_.padLclick.store(0);
  // The square reaches 100 pixels left of the cursor: the mark ends just outside it.
  platform_.setCursorPosition(mark_.x + 104, mark_.y);
  assist_.detectColour();
  const ScreenPoint cursor = platform_.cursorPosition();
  EXPECT_EQ(cursor.x, mark_.x + 104);
  EXPECT_EQ(cursor.y, mark_.y);
}

}  // namespace
}  // namespace vorlap
