// The uinput platform backend on a real kernel, without a display: every operation of the
// backend read back from its devices' event nodes. Run inside the kernel-test VM.

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapping/press_tables.h"
#include "platform/uinput/devices.h"
#include "platform/uinput/gamepads.h"
#include "platform/uinput/uinput_platform.h"
#include "tests/support/event_reader.h"

namespace vorlap {
namespace {

using uinput::EventReader;
using uinput::Report;

// Builds the event a key or button is expected to give, with value 1 for a press and 0 for a
// release. Mouse buttons go through it too, since evdev reports them as EV_KEY like the keys.
uinput::ReadEvent key(int code, int value) {
  return {EV_KEY, code, value};
}

// Opens the backend with its gamepads and no display. EXPECT only records a failure here, with its
// reason, and the null pointer is still returned, so each caller asserts on it before use.
std::unique_ptr<Platform> openBackend(std::string* notes = nullptr, int width = 1920,
                                      int height = 1080) {
  UinputPlatformOptions options;
  options.joystick = std::make_shared<UinputGamepads>(options.node);
  options.desktopWidth = width;
  options.desktopHeight = height;
  std::string error;
  std::unique_ptr<Platform> backend = openUinputPlatform(options, nullptr, &error, notes);
  EXPECT_NE(backend, nullptr) << error;
  return backend;
}

// Only ENOENT counts as gone: a stat that fails for another reason, such as a denied path, does
// not show that the device was removed. errno is read only once stat has returned -1, as it means
// nothing after a success.
bool nodeGone(const std::string& path) {
  struct stat node {};
  return stat(path.c_str(), &node) == -1 && errno == ENOENT;
}

TEST(UinputBackend, MakesItsDevicesAndSaysOnceWhatIsMissingWithoutADisplay) {
  std::string notes;
  const std::unique_ptr<Platform> backend = openBackend(&notes, 1280, 1024);
  ASSERT_NE(backend, nullptr);
  // The whole text is compared, so the note must come exactly once and with nothing beside it.
  EXPECT_EQ(notes, "window rectangles and colour detection are unavailable: no X display\n");
  for (const char* name : {uinput::kKeyboardName, uinput::kMouseName, uinput::kPointerName}) {
    EXPECT_NE(uinput::eventNodeNamed(name), "") << name;
  }
  // The gamepads come with acquisition only.
  EXPECT_EQ(uinput::eventNodeNamed(uinput::gamepadName(1)), "");
  EXPECT_EQ(backend->joystickProblem(), "");

  // The desktop is the pointer's; no window can be read and the screen is black.
  for (const ScreenRect& area : {backend->desktopRect(), backend->screenArea()}) {
    // The right and bottom edges equal the width and height, so they lie one past the last pixel:
    // 1280 here, where the cursor can reach 1279 at most.
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 1280);
    EXPECT_EQ(area.bottom, 1024);
  }
  ScreenRect window{1, 2, 3, 4};
  EXPECT_FALSE(backend->foregroundWindowRect(window));
  // Four bytes for each of 3 x 2 pixels, 24 in all. They start as 0xAB so that a call that writes
  // nothing, or only part of the area, differs from the zeros expected below.
  std::vector<std::uint8_t> pixels(4 * 3 * 2, 0xAB);
  backend->screenPixels(10, 10, 3, 2, pixels.data());
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(pixels.size(), 0));
  // A negative width leaves nothing to fill, so the call must return without touching the null
  // buffer.
  backend->screenPixels(10, 10, -3, 2, nullptr);
}

TEST(UinputBackend, TypesEveryDefaultKeyOfBothPlayersAndExtendedKeysOneReportEach) {
  const std::unique_ptr<Platform> backend = openBackend();
  ASSERT_NE(backend, nullptr);
  EventReader reader(uinput::kKeyboardName);
  ASSERT_TRUE(reader.valid());
  // Up Down Left Right Y B X A L1 R1 SELECT START L2 R2 of each player, by their place.
  const int defaultKeys[2][kPlainButtonCount] = {
      {KEY_W, KEY_S, KEY_A, KEY_D, KEY_LEFTSHIFT, KEY_E, KEY_X, KEY_C, KEY_Q, KEY_R, KEY_V, KEY_B,
       KEY_F, KEY_M},
      {KEY_I, KEY_K, KEY_J, KEY_L, KEY_N, KEY_O, KEY_COMMA, KEY_DOT, KEY_U, KEY_P, KEY_SLASH,
       KEY_RIGHTSHIFT, KEY_SEMICOLON, KEY_APOSTROPHE},
  };
  struct Case {
    std::uint16_t scanCode;
    int code;
  };
  std::vector<Case> cases;
  for (int player = 0; player < 2; ++player) {
    for (int button = 0; button < kPlainButtonCount; ++button) {
      // The scan code comes from the program's table and the evdev key from the list above, paired
      // by player and button. The first pair, for example, says that player 1's Up must arrive as
      // KEY_W.
      cases.push_back({kDefaultKeys[player][button], defaultKeys[player][button]});
    }
  }
  // Extended keys, as press tables name them, and the keypad key that shares Up's code.
  cases.push_back({0xE048, KEY_UP});
  cases.push_back({0xE01D, KEY_RIGHTCTRL});
  cases.push_back({0xE053, KEY_DELETE});
  // Without the 0xE0 prefix 0x48 is keypad 8, so a lookup that dropped the high byte would give
  // one key for both this and 0xE048.
  cases.push_back({0x48, KEY_KP8});
  for (const Case& c : cases) {
    backend->keyDown(c.scanCode);
    // A report equals this only if it holds this single event, so press and release must each come
    // in a report of their own.
    EXPECT_EQ(reader.next(), Report{key(c.code, 1)}) << std::hex << c.scanCode;
    backend->keyUp(c.scanCode);
    EXPECT_EQ(reader.next(), Report{key(c.code, 0)}) << std::hex << c.scanCode;
  }
  // Values that name no key send nothing: the next report is the next real key's.
  for (std::uint16_t nothing : {0x00, 0x80, 0xE0FF, 0xFFFF}) {
    backend->keyDown(nothing);
  }
  // 0x2C is none of the keys typed above, so its report cannot be mistaken for one left over from
  // them.
  backend->keyDown(0x2C);
  EXPECT_EQ(reader.next(), Report{key(KEY_Z, 1)});
}

TEST(UinputBackend, ClicksTheThreeButtonsAndMovesRelativelyTrackingTheCursor) {
  const std::unique_ptr<Platform> backend = openBackend();
  ASSERT_NE(backend, nullptr);
  EventReader reader(uinput::kMouseName);
  ASSERT_TRUE(reader.valid());
  struct Click {
    MouseButton button;
    int code;
  };
  for (const Click& c : {Click{MouseButton::kLeft, BTN_LEFT}, Click{MouseButton::kRight, BTN_RIGHT},
                         Click{MouseButton::kMiddle, BTN_MIDDLE}}) {
    backend->mouseButton(c.button, true);
    EXPECT_EQ(reader.next(), Report{key(c.code, 1)}) << c.code;
    backend->mouseButton(c.button, false);
    EXPECT_EQ(reader.next(), Report{key(c.code, 0)}) << c.code;
  }
  // Nothing has moved the cursor yet, so the backend gives the middle of the desktop: 1920 / 2 and
  // 1080 / 2.
  const ScreenPoint start = backend->cursorPosition();
  EXPECT_EQ(start.x, 960);
  EXPECT_EQ(start.y, 540);
  backend->moveRelative(5, -3);
  // Both axes share one report, X before Y; the comparison depends on that order.
  EXPECT_EQ(reader.next(), (Report{{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}}));
  // No motion, no report.
  backend->moveRelative(0, 0);
  backend->moveRelative(0, 7);
  EXPECT_EQ(reader.next(), (Report{{EV_REL, REL_Y, 7}}));
  const ScreenPoint moved = backend->cursorPosition();
  // The backend adds each motion to the position it keeps: 960 + 5 is 965, and 540 - 3 + 7 is 544.
  EXPECT_EQ(moved.x, 965);
  EXPECT_EQ(moved.y, 544);
}

TEST(UinputBackend, PlacesTheCursorAbsolutelyOverTheDesktopHeldToIt) {
  const std::unique_ptr<Platform> backend = openBackend(nullptr, 1280, 1024);
  ASSERT_NE(backend, nullptr);
  EventReader reader(uinput::kPointerName);
  ASSERT_TRUE(reader.valid());
  struct Case {
    int x;
    int y;
    int expectedX;
    int expectedY;
  };
  // The second 100, 200 repeats the place before it and must still make a report, although the
  // kernel drops absolute values that have not changed. The others are held to 0..1279 and
  // 0..1023: -5, 5000 becomes 0, 1023.
  const Case cases[] = {
      {100, 200, 100, 200},     {100, 200, 100, 200}, {0, 0, 0, 0},
      {1279, 1023, 1279, 1023}, {-5, 5000, 0, 1023},  {INT_MAX, INT_MIN, 1279, 0},
      {640, 512, 640, 512},
  };
  for (const Case& c : cases) {
    backend->setCursorPosition(c.x, c.y);
    EXPECT_FALSE(reader.next().empty()) << c.x << ", " << c.y << ": no report";
    // The value is read from libevdev's state instead of the report, because an axis that did not
    // change may be left out of the report while the state still holds it.
    EXPECT_EQ(libevdev_get_event_value(reader.device(), EV_ABS, ABS_X), c.expectedX)
        << c.x << ", " << c.y;
    EXPECT_EQ(libevdev_get_event_value(reader.device(), EV_ABS, ABS_Y), c.expectedY)
        << c.x << ", " << c.y;
    // The position returned is the one held to the desktop, not the one asked for.
    const ScreenPoint at = backend->cursorPosition();
    EXPECT_EQ(at.x, c.expectedX) << c.x << ", " << c.y;
    EXPECT_EQ(at.y, c.expectedY) << c.x << ", " << c.y;
  }
}

TEST(UinputBackend, EachGamepadCarriesItsPlayersButtonsAndAxesWhileAcquired) {
  const std::unique_ptr<Platform> backend = openBackend();
  ASSERT_NE(backend, nullptr);
  // Devices are numbered 1 and 2. Outside that range acquire and update must refuse, and
  // relinquishing must do nothing harmful.
  for (int device : {0, 3, -1}) {
    EXPECT_FALSE(backend->acquireJoystick(device)) << device;
    EXPECT_FALSE(backend->updateJoystick(device, JoystickPosition{})) << device;
    backend->relinquishJoystick(device);
  }
  ASSERT_TRUE(backend->acquireJoystick(1));
  ASSERT_TRUE(backend->acquireJoystick(2));
  EXPECT_TRUE(backend->acquireJoystick(2)) << "a held device is acquired already";
  // The readers find their nodes by name, so they can be opened only after both pads have been
  // acquired.
  EventReader one(uinput::gamepadName(1));
  EventReader two(uinput::gamepadName(2));
  ASSERT_TRUE(one.valid() && two.valid());

  struct Case {
    std::int32_t buttons;
    std::int32_t axes[4];
    std::int32_t expected[4];
  };
  const Case cases[] = {
      // Up and Y (buttons 1 and 5); the axes at their ends.
      {0x0011, {0, 32768, 16384, 1}, {0, 32768, 16384, 1}},
      // B (button 6) alone; values beyond the range stop at its ends.
      {0x0020, {-1, 32769, INT_MIN, INT_MAX}, {0, 32768, 0, 32768}},
      // R2 (button 14); bits 14 and 15 are no buttons.
      {0xE000, {16384, 16384, 16384, 16384}, {16384, 16384, 16384, 16384}},
  };
  const unsigned axes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY};
  for (int device : {1, 2}) {
    EventReader& reader = device == 1 ? one : two;
    EventReader& other = device == 1 ? two : one;
    // The cases run in order on the same pad, so each one must also release what the one before
    // pressed: 0x0020 after 0x0011 has to read 0 for buttons 1 and 5.
    for (const Case& c : cases) {
      JoystickPosition position{};
      position.device = static_cast<std::uint8_t>(device);
      position.buttons = c.buttons;
      position.axisX = c.axes[0];
      position.axisY = c.axes[1];
      position.axisXRot = c.axes[2];
      position.axisYRot = c.axes[3];
      EXPECT_TRUE(backend->updateJoystick(device, position));
      // One read per case is enough: no case changes more than six buttons and axes, so its
      // changes fit in one report.
      EXPECT_FALSE(reader.next().empty()) << "device " << device;
      for (int button = 1; button <= uinput::kGamepadButtons; ++button) {
        // Button n is bit n - 1 of the mask: 0x0020 shifted right by 5 leaves 1 for button 6 and 0
        // in the lowest bit for the rest.
        EXPECT_EQ(libevdev_get_event_value(reader.device(), EV_KEY,
                                           unsigned(uinput::gamepadButtonCode(button))),
                  (c.buttons >> (button - 1)) & 1)
            << "device " << device << ", button " << button << ", mask " << c.buttons;
      }
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(libevdev_get_event_value(reader.device(), EV_ABS, axes[i]), c.expected[i])
            << "device " << device << ", axis " << i << " given " << c.axes[i];
      }
    }
    // Checked after all cases, when anything they sent to the other pad would be waiting. Player
    // 1's own reports were read in its turn, so none is left when player 2's turn ends.
    EXPECT_TRUE(other.next(100).empty()) << "device " << device << " reached the other pad";
  }
  // The face buttons by their place: Y on the left, B at the bottom.
  EXPECT_EQ(uinput::gamepadButtonCode(5), BTN_X);
  EXPECT_EQ(uinput::gamepadButtonCode(6), BTN_A);

  // The path is kept because the name leads to no node once the pad is gone. The reader still has
  // the node open, and the node must disappear all the same.
  const std::string path = one.path();
  backend->relinquishJoystick(1);
  EXPECT_TRUE(nodeGone(path)) << path;
  EXPECT_FALSE(backend->updateJoystick(1, JoystickPosition{}));
  EXPECT_NE(uinput::eventNodeNamed(uinput::gamepadName(2)), "") << "player 2 keeps its pad";
  ASSERT_TRUE(backend->acquireJoystick(1)) << "a relinquished device can be had again";
  EXPECT_NE(uinput::eventNodeNamed(uinput::gamepadName(1)), "");
}

TEST(UinputBackend, EveryDeviceIsRemovedWhenTheBackendCloses) {
  std::unique_ptr<Platform> backend = openBackend();
  ASSERT_NE(backend, nullptr);
  ASSERT_TRUE(backend->acquireJoystick(1));
  ASSERT_TRUE(backend->acquireJoystick(2));
  // The key and the button stay down, so the devices must also go while input is held.
  backend->keyDown(0x1E);
  backend->mouseButton(MouseButton::kLeft, true);
  std::vector<std::string> paths;
  for (const std::string& name :
       {std::string(uinput::kKeyboardName), std::string(uinput::kMouseName),
        std::string(uinput::kPointerName), uinput::gamepadName(1), uinput::gamepadName(2)}) {
    // The paths are collected while the devices exist, since they can no longer be looked up by
    // name after the close.
    paths.push_back(uinput::eventNodeNamed(name));
    EXPECT_NE(paths.back(), "") << name;
  }
  // The pads are not relinquished first; destroying the backend alone must remove them with the
  // other devices.
  backend.reset();
  for (const std::string& path : paths) {
    EXPECT_TRUE(nodeGone(path)) << path;
  }
}

}  // namespace
}  // namespace vorlap
