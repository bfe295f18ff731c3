#pragma once
// The default keys of both players as Set 1 scan codes and the evdev keys they must give,
// written out here rather than read from the table under test.

#include <linux/input.h>

#include <cstdint>

namespace vorlap::uinput::testing {

struct ScanKey {
  std::uint16_t scanCode;
  int key;
};

inline constexpr ScanKey kDefaultKeys[] = {
    // Player 1: W S A D, left Shift, E X C Q R V B F M.
    {0x11, KEY_W},
    {0x1F, KEY_S},
    {0x1E, KEY_A},
    {0x20, KEY_D},
    {0x2A, KEY_LEFTSHIFT},
    {0x12, KEY_E},
    {0x2D, KEY_X},
    {0x2E, KEY_C},
    {0x10, KEY_Q},
    {0x13, KEY_R},
    {0x2F, KEY_V},
    {0x30, KEY_B},
    {0x21, KEY_F},
    {0x32, KEY_M},
    // Player 2: I K J L N O, comma, period, U P, slash, right Shift, semicolon, apostrophe.
    {0x17, KEY_I},
    {0x25, KEY_K},
    {0x24, KEY_J},
    {0x26, KEY_L},
    {0x31, KEY_N},
    {0x18, KEY_O},
    {0x33, KEY_COMMA},
    {0x34, KEY_DOT},
    {0x16, KEY_U},
    {0x19, KEY_P},
    {0x35, KEY_SLASH},
    {0x36, KEY_RIGHTSHIFT},
    {0x27, KEY_SEMICOLON},
    {0x28, KEY_APOSTROPHE},
};

}  // namespace vorlap::uinput::testing
