// The scan code table and the gamepad's button codes, which need no kernel.

#include <gtest/gtest.h>
#include <linux/input.h>

#include <cstdint>
#include <map>

#include "platform/uinput/devices.h"
#include "tests/platform/uinput/default_keys.h"

namespace vorlap::uinput {
namespace {

struct KeyCase {
  std::uint16_t scanCode;
  int key;
};

TEST(ScanCodeKeys, DefaultKeysOfBothPlayersAreTheirLetterAndPunctuationKeys) {
  for (const testing::ScanKey& c : testing::kDefaultKeys) {
    EXPECT_EQ(evdevKeyOfScanCode(c.scanCode), c.key) << std::hex << c.scanCode;
  }
}

TEST(ScanCodeKeys, PlainCodesAreNeverTheirExtendedNamesakes) {
  const KeyCase cases[] = {
      // The keypad and its extended twins.
      {0x48, KEY_KP8},
      {0xE048, KEY_UP},
      {0x50, KEY_KP2},
      {0xE050, KEY_DOWN},
      {0x4B, KEY_KP4},
      {0xE04B, KEY_LEFT},
      {0x4D, KEY_KP6},
      {0xE04D, KEY_RIGHT},
      {0x47, KEY_KP7},
      {0xE047, KEY_HOME},
      {0x4F, KEY_KP1},
      {0xE04F, KEY_END},
      {0x52, KEY_KP0},
      {0xE052, KEY_INSERT},
      {0x53, KEY_KPDOT},
      {0xE053, KEY_DELETE},
      {0x49, KEY_KP9},
      {0xE049, KEY_PAGEUP},
      {0x51, KEY_KP3},
      {0xE051, KEY_PAGEDOWN},
      {0x1D, KEY_LEFTCTRL},
      {0xE01D, KEY_RIGHTCTRL},
      {0x38, KEY_LEFTALT},
      {0xE038, KEY_RIGHTALT},
      {0x1C, KEY_ENTER},
      {0xE01C, KEY_KPENTER},
      {0x35, KEY_SLASH},
      {0xE035, KEY_KPSLASH},
      {0xE05B, KEY_LEFTMETA},
      {0xE05C, KEY_RIGHTMETA},
      {0xE05D, KEY_COMPOSE},
      // The rest of the main block's edges and the function keys.
      {0x01, KEY_ESC},
      {0x39, KEY_SPACE},
      {0x3B, KEY_F1},
      {0x44, KEY_F10},
      {0x57, KEY_F11},
      {0x58, KEY_F12},
      {0x56, KEY_102ND},
      {0x64, KEY_F13},
      {0x76, KEY_F24},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(evdevKeyOfScanCode(c.scanCode), c.key) << std::hex << c.scanCode;
  }
}

TEST(ScanCodeKeys, ValuesThatNameNoKeyGiveZero) {
  for (std::uint16_t scanCode :
       {0x0000, 0x0054, 0x0055, 0x0080, 0x00C8, 0x00FF, 0xE000, 0xE048 + 0x80, 0xE05E, 0xE05F,
        0xE063, 0xE0FF, 0xE100, 0xE11D, 0x1148, 0xFFFF}) {
    EXPECT_EQ(evdevKeyOfScanCode(scanCode), 0) << std::hex << scanCode;
  }
}

TEST(ScanCodeKeys, NoTwoScanCodesShareAKey) {
  std::map<int, int> scanCodeOfKey;
  for (int scanCode = 0; scanCode <= 0xFFFF; ++scanCode) {
    const int key = evdevKeyOfScanCode(std::uint16_t(scanCode));
    if (key == 0) {
      continue;
    }
    EXPECT_GT(key, KEY_RESERVED);
    EXPECT_LT(key, BTN_MISC) << "not a keyboard key";
    const auto [place, fresh] = scanCodeOfKey.emplace(key, scanCode);
    EXPECT_TRUE(fresh) << std::hex << scanCode << " and " << place->second;
  }
}

// SDL names the face buttons by their place on an Xbox pad (A bottom, B right, X left, Y top)
// and reads them from BTN_A, BTN_B, BTN_X and BTN_Y; a hand-held's B is at the bottom, A on
// the right, Y on the left and X at the top.
TEST(GamepadButtons, JoystickButtonsGoByTheirPlaceOnAHandHeld) {
  const int codes[kGamepadButtons + 1] = {
      0,      BTN_DPAD_UP, BTN_DPAD_DOWN, BTN_DPAD_LEFT, BTN_DPAD_RIGHT,
      BTN_X,  // Y, left
      BTN_A,  // B, bottom
      BTN_Y,  // X, top
      BTN_B,  // A, right
      BTN_TL, BTN_TR,      BTN_SELECT,    BTN_START,     BTN_TL2,        BTN_TR2,
  };
  for (int button = 1; button <= kGamepadButtons; ++button) {
    EXPECT_EQ(gamepadButtonCode(button), codes[button]) << "button " << button;
  }
  for (int button : {0, -1, 15, 16, 100}) {
    EXPECT_EQ(gamepadButtonCode(button), 0) << "button " << button;
  }
}

}  // namespace
}  // namespace vorlap::uinput
