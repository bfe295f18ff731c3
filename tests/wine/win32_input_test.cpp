// The Win32 backend's input and window operations against a window of the test itself.

#include <gtest/gtest.h>
#include <windowsx.h>

#include <ctime>

#include "platform/win32/win32_platform.h"
#include "tests/wine/test_window.h"

namespace vorlap {
namespace {

using wintest::ReceivedMessage;
using wintest::TestWindow;

// Calls the platform's keyboard, mouse and cursor functions and checks what Windows makes of them:
// messages received by a real window, the cursor read back, and window rectangles. Fixture tests
// start with their window in the foreground, because injected keys go to the foreground window,
// and with its earlier messages cleared. Message checks follow one path: call, pump, then compare
// the record, since input reaches the window only once its messages are pumped. The screen
// geometry and clock tests need no window.
constexpr int kLeft = 120;
constexpr int kTop = 140;
constexpr int kWidth = 400;
constexpr int kHeight = 300;

class Win32InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.bringToFront()) << "the test window did not become the foreground window";
    window_.clear();
  }

  // Messages of one kind, in order.
  std::vector<ReceivedMessage> received(UINT message) const {
    std::vector<ReceivedMessage> found;
    for (const ReceivedMessage& each : window_.messages()) {
      if (each.message == message) {
        found.push_back(each);
      }
    }
    return found;
  }

  TestWindow window_{kLeft, kTop, kWidth, kHeight};
  Win32Platform platform_;
};

// Bits 16 to 23 of a key message's lParam hold the scan code. The unsigned cast keeps bit 31, set
// on a release, from being shifted as a sign.
unsigned scanCodeOf(LPARAM lParam) {
  return (static_cast<unsigned long>(lParam) >> 16) & 0xFF;
}

// Bit 24 marks an extended key.
bool extendedKey(LPARAM lParam) {
  return (static_cast<unsigned long>(lParam) >> 24) & 1;
}

// Bit 31 is the transition state: 0 in WM_KEYDOWN, 1 in WM_KEYUP.
bool releasedBit(LPARAM lParam) {
  return (static_cast<unsigned long>(lParam) >> 31) & 1;
}

TEST_F(Win32InputTest, ScanCodesArriveAsKeyMessagesWithoutTheExtendedFlag) {
  // W, left Shift, comma, right Shift and M: the default keys of both players include them;
  // left Ctrl and the keypad's 8 share their codes with extended keys.
  for (std::uint16_t scanCode : {0x11, 0x2A, 0x33, 0x36, 0x32, 0x1D, 0x48}) {
    SCOPED_TRACE(scanCode);
    window_.clear();
    platform_.keyDown(scanCode);
    // The release belongs to the same pass: a Shift or Ctrl left down would still be held while
    // the next codes are sent.
    platform_.keyUp(scanCode);
    window_.pump();
    const auto downs = received(WM_KEYDOWN);
    const auto ups = received(WM_KEYUP);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(scanCodeOf(downs[0].lParam), scanCode);
    EXPECT_EQ(scanCodeOf(ups[0].lParam), scanCode);
    EXPECT_FALSE(extendedKey(downs[0].lParam));
    EXPECT_FALSE(extendedKey(ups[0].lParam));
    EXPECT_FALSE(releasedBit(downs[0].lParam));
    EXPECT_TRUE(releasedBit(ups[0].lParam));
  }
}

// An extended key goes out as its code after the E0 prefix: the extended flag tells it from the
// key of the same code without the prefix (the Up arrow from the keypad's 8, right Ctrl from
// left Ctrl), which the test above sees arrive without the flag.
TEST_F(Win32InputTest, ExtendedScanCodesArriveWithTheExtendedFlag) {
  for (std::uint16_t scanCode : {0xE048, 0xE050, 0xE04B, 0xE04D, 0xE047, 0xE053, 0xE01D}) {
    SCOPED_TRACE(testing::Message() << std::hex << scanCode);
    window_.clear();
    platform_.keyDown(scanCode);
    platform_.keyUp(scanCode);
    window_.pump();
    const auto downs = received(WM_KEYDOWN);
    const auto ups = received(WM_KEYUP);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    for (const ReceivedMessage& message : {downs[0], ups[0]}) {
      // Only the low byte travels in the scan code bits: 0xE048 arrives as 0x48, and the prefix
      // survives just as the flag.
      EXPECT_EQ(scanCodeOf(message.lParam), scanCode & 0xFFu);
      EXPECT_TRUE(extendedKey(message.lParam));
    }
    EXPECT_FALSE(releasedBit(downs[0].lParam));
    EXPECT_TRUE(releasedBit(ups[0].lParam));
  }
}

TEST_F(Win32InputTest, EachCallIsOneKeyEventInCallOrder) {
  // Shift held over another key, as a press-table entry of Shift and a mouse button does.
  platform_.keyDown(0x2A);
  platform_.keyDown(0x1E);
  // Shift goes up while the other key is still down, so the releases must follow the calls and not
  // the nesting of the presses.
  platform_.keyUp(0x2A);
  window_.pump();
  platform_.keyUp(0x1E);
  window_.pump();
  struct Expected {
    UINT message;
    unsigned scanCode;
  };
  const Expected expected[] = {
      {WM_KEYDOWN, 0x2A}, {WM_KEYDOWN, 0x1E}, {WM_KEYUP, 0x2A}, {WM_KEYUP, 0x1E}};
  // Presses and releases go into one list, because two calls of received() would lose the order
  // between them.
  std::vector<ReceivedMessage> keys;
  for (const ReceivedMessage& each : window_.messages()) {
    if (each.message == WM_KEYDOWN || each.message == WM_KEYUP) {
      keys.push_back(each);
    }
  }
  // The exact count also guards the loop, which indexes the four entries of expected by the same
  // i.
  ASSERT_EQ(keys.size(), 4u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].message, expected[i].message);
    EXPECT_EQ(scanCodeOf(keys[i].lParam), expected[i].scanCode);
  }
}

// The portable button and direction reach the window as that button's message.
TEST_F(Win32InputTest, MouseButtonsActAtTheCursorWithoutMovingIt) {
  struct Case {
    MouseButton button;
    bool down;
    UINT message;
  };
  const Case cases[] = {
      {MouseButton::kLeft, true, WM_LBUTTONDOWN},   {MouseButton::kLeft, false, WM_LBUTTONUP},
      {MouseButton::kRight, true, WM_RBUTTONDOWN},  {MouseButton::kRight, false, WM_RBUTTONUP},
      {MouseButton::kMiddle, true, WM_MBUTTONDOWN}, {MouseButton::kMiddle, false, WM_MBUTTONUP},
  };
  const int x = kLeft + 150;
  const int y = kTop + 100;
  platform_.setCursorPosition(x, y);
  // Handles whatever the cursor move itself caused, so that it cannot count among the button
  // messages below.
  window_.pump();
  // Button messages carry client coordinates while the cursor calls use screen ones; converting
  // the point allows for any caption and border.
  POINT client{x, y};
  ScreenToClient(window_.handle(), &client);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.message);
    window_.clear();
    platform_.mouseButton(each.button, each.down);
    window_.pump();
    // The whole record is counted, not one kind of message, so a click that also produced a second
    // button message fails.
    ASSERT_EQ(window_.messages().size(), 1u);
    const ReceivedMessage& got = window_.messages()[0];
    EXPECT_EQ(got.message, each.message);
    EXPECT_EQ(GET_X_LPARAM(got.lParam), client.x);
    EXPECT_EQ(GET_Y_LPARAM(got.lParam), client.y);
    const ScreenPoint cursor = platform_.cursorPosition();
    EXPECT_EQ(cursor.x, x);
    EXPECT_EQ(cursor.y, y);
  }
}

TEST_F(Win32InputTest, CursorIsSetAndReadInScreenPixels) {
  // Windows keeps the cursor on the screen, so the points must lie on it: y = 700 needs a screen
  // more than 700 pixels high.
  for (const ScreenPoint& point : {ScreenPoint{300, 200}, ScreenPoint{0, 0}, ScreenPoint{5, 700}}) {
    platform_.setCursorPosition(point.x, point.y);
    const ScreenPoint read = platform_.cursorPosition();
    EXPECT_EQ(read.x, point.x);
    EXPECT_EQ(read.y, point.y);
  }
}

TEST_F(Win32InputTest, RelativeMovesGoBothWays) {
  // Small steps stay below the pointer acceleration's thresholds, so they arrive unscaled.
  struct Case {
    int dx;
    int dy;
  };
  platform_.setCursorPosition(400, 300);
  ScreenPoint expected{400, 300};
  for (const Case& each : {Case{3, -4}, Case{-2, 2}, Case{0, 0}, Case{-5, -1}, Case{4, 5}}) {
    SCOPED_TRACE(testing::Message() << each.dx << "," << each.dy);
    platform_.moveRelative(each.dx, each.dy);
    window_.pump(10);
    // The expected point is summed apart from the cursor: 403,296, then 401,298 twice, 396,297 and
    // 400,302. A step that goes wrong is therefore not absorbed by the next.
    expected.x += each.dx;
    expected.y += each.dy;
    const ScreenPoint read = platform_.cursorPosition();
    EXPECT_EQ(read.x, expected.x);
    EXPECT_EQ(read.y, expected.y);
  }
}

TEST_F(Win32InputTest, ForegroundRectangleIsTheWholeWindowInScreenPixels) {
  ScreenRect rect{};
  ASSERT_TRUE(platform_.foregroundWindowRect(rect));
  EXPECT_EQ(rect.left, kLeft);
  EXPECT_EQ(rect.top, kTop);
  // Right and bottom lie one past the last pixel: 120 + 400 = 520 and 140 + 300 = 440.
  EXPECT_EQ(rect.right, kLeft + kWidth);
  EXPECT_EQ(rect.bottom, kTop + kHeight);

  TestWindow other(600, 500, 200, 100);
  ASSERT_TRUE(other.bringToFront());
  ASSERT_TRUE(platform_.foregroundWindowRect(rect));
  // rect still held 120 from the first window, so 600 shows a fresh read; the bottom is 500 + 100.
  EXPECT_EQ(rect.left, 600);
  EXPECT_EQ(rect.bottom, 600);
}

TEST(Win32ScreenGeometryTest, DesktopIsThePrimaryScreenAndTheAreaEveryMonitor) {
  Win32Platform platform;
  const ScreenRect desktop = platform.desktopRect();
  EXPECT_EQ(desktop.left, 0);
  EXPECT_EQ(desktop.top, 0);
  EXPECT_EQ(desktop.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(desktop.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GT(desktop.right, 0);

  const ScreenRect area = platform.screenArea();
  // The virtual screen starts at negative coordinates when a monitor stands left of or above the
  // primary one, so sizes are compared as differences and not as right and bottom.
  EXPECT_EQ(area.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(area.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
  EXPECT_EQ(area.right - area.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(area.bottom - area.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EXPECT_LE(area.left, desktop.left);
  EXPECT_LE(area.top, desktop.top);
  EXPECT_GE(area.right, desktop.right);
  EXPECT_GE(area.bottom, desktop.bottom);
}

TEST(Win32ClockTest, WallClockIsTheCalendarTimeInMilliseconds) {
  Win32Platform platform;
  const std::int64_t before = std::int64_t{std::time(nullptr)} * 1000;
  const std::int64_t now = platform.wallClockMs();
  EXPECT_GE(now, before - 1000);
  EXPECT_LE(now, before + 2000);
  platform.sleepMs(30);
  EXPECT_GT(platform.wallClockMs(), now);
  platform.sleepMs(-5);
}

}  // namespace
}  // namespace vorlap
