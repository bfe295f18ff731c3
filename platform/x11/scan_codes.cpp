/*
 * Translates scan codes to X keycodes in two stages: buildKeycodeTable searches a keyboard map and
 * fills a table, and keycodeOf then answers from that table alone. Plain codes fill the lower half
 * and extended codes the upper, and both functions must index them alike. Extended keys are found
 * by their US symbol; plain keys are placed by a fixed offset, or by symbol when an anchor key is
 * not where that offset puts it. Keycode 0 means an unreachable key throughout.
 */
#include "platform/x11/scan_codes.h"

#include <X11/keysym.h>

namespace vorlap::x11 {

namespace {

// Set 1 make codes 0x00 to 0x58 of a US keyboard without the E0 prefix, row by row as the
// codes run.
constexpr KeySym kUsKeysyms[] = {
    // 0x00
    NoSymbol,
    XK_Escape,
    XK_1,
    XK_2,
    XK_3,
    XK_4,
    XK_5,
    XK_6,
    XK_7,
    XK_8,
    XK_9,
    XK_0,
    XK_minus,
    XK_equal,
    XK_BackSpace,
    XK_Tab,
    // 0x10
    XK_q,
    XK_w,
    XK_e,
    XK_r,
    XK_t,
    XK_y,
    XK_u,
    XK_i,
    XK_o,
    XK_p,
    XK_bracketleft,
    XK_bracketright,
    XK_Return,
    XK_Control_L,
    XK_a,
    XK_s,
    // 0x20
    XK_d,
    XK_f,
    XK_g,
    XK_h,
    XK_j,
    XK_k,
    XK_l,
    XK_semicolon,
    XK_apostrophe,
    XK_grave,
    XK_Shift_L,
    XK_backslash,
    XK_z,
    XK_x,
    XK_c,
    XK_v,
    // 0x30
    XK_b,
    XK_n,
    XK_m,
    XK_comma,
    XK_period,
    XK_slash,
    XK_Shift_R,
    XK_KP_Multiply,
    XK_Alt_L,
    XK_space,
    XK_Caps_Lock,
    XK_F1,
    XK_F2,
    XK_F3,
    XK_F4,
    XK_F5,
    // 0x40
    XK_F6,
    XK_F7,
    XK_F8,
    XK_F9,
    XK_F10,
    XK_Num_Lock,
    XK_Scroll_Lock,
    XK_KP_7,
    XK_KP_8,
    XK_KP_9,
    XK_KP_Subtract,
    XK_KP_4,
    XK_KP_5,
    XK_KP_6,
    XK_KP_Add,
    XK_KP_1,
    // 0x50
    XK_KP_2,
    XK_KP_3,
    XK_KP_0,
    XK_KP_Decimal,
    NoSymbol,
    NoSymbol,
    XK_less,
    XK_F11,
    XK_F12,
};
constexpr std::uint16_t kUsKeysymCount = sizeof kUsKeysyms / sizeof kUsKeysyms[0];

// In kExtendedKeysyms the code is the low byte alone, so 0x1C is the keypad's Enter there but the
// main Return in kAnchors.
struct Anchor {
  std::uint8_t scanCode;
  KeySym keysym;
};

// The keys that a US keyboard sends with the E0 prefix, by the code after it. Their keycodes
// never follow from the code, so they are found by their symbols on every server.
constexpr Anchor kExtendedKeysyms[] = {
    {0x1C, XK_KP_Enter}, {0x1D, XK_Control_R}, {0x35, XK_KP_Divide}, {0x37, XK_Print},
    {0x38, XK_Alt_R},    {0x47, XK_Home},      {0x48, XK_Up},        {0x49, XK_Prior},
    {0x4B, XK_Left},     {0x4D, XK_Right},     {0x4F, XK_End},       {0x50, XK_Down},
    {0x51, XK_Next},     {0x52, XK_Insert},    {0x53, XK_Delete},    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},  {0x5D, XK_Menu},
};

// Keys whose place does not depend on the layout.
constexpr Anchor kAnchors[] = {
    {0x01, XK_Escape},  {0x0F, XK_Tab},       {0x1C, XK_Return}, {0x0E, XK_BackSpace},
    {0x2A, XK_Shift_L}, {0x1D, XK_Control_L}, {0x39, XK_space},
};

// X keycodes start at 8, so Escape, scan code 0x01, usually sits at keycode 9.
constexpr int kKeycodeOffset = 8;

// Does no bounds check: the keycode must lie in the map and the column below perKeycode.
KeySym keysymAt(int keycode, int column, int minKeycode, int perKeycode, const KeySym* keysyms) {
  return keysyms[(keycode - minKeycode) * perKeycode + column];
}

// The keycode that carries `wanted`, preferably unshifted, any column otherwise; 0 for none.
std::uint8_t keycodeCarrying(KeySym wanted, int minKeycode, int maxKeycode, int perKeycode,
                             const KeySym* keysyms) {
  // Columns form the outer loop so that an unshifted match on any key beats a shifted one on a
  // lower keycode. With "less" shifted on keycode 59 and unshifted on 94, the result is 94.
  for (int column = 0; column < perKeycode; ++column) {
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
      if (keysymAt(keycode, column, minKeycode, perKeycode, keysyms) == wanted) {
        return std::uint8_t(keycode);
      }
    }
  }
  return 0;
}

}  // namespace

KeySym usKeysymOfScanCode(std::uint16_t scanCode) {
  if (isExtendedKey(scanCode)) {
    for (const Anchor& key : kExtendedKeysyms) {
      if (key.scanCode == (scanCode & 0xFF)) {
        return key.keysym;
      }
    }
    return NoSymbol;
  }
  return scanCode < kUsKeysymCount ? kUsKeysyms[scanCode] : NoSymbol;
}

std::uint8_t keycodeOf(const KeycodeTable& table, std::uint16_t scanCode) {
  if (isExtendedKey(scanCode)) {
    return table[kExtendedEntries + (scanCode & 0xFF)];
  }
  // A code of 256 or more without the prefix yields 0 instead of reading into the extended half.
  return scanCode < kExtendedEntries ? table[scanCode] : 0;
}

KeycodeTable buildKeycodeTable(int minKeycode, int maxKeycode, int perKeycode,
                               const KeySym* keysyms) {
  KeycodeTable table{};
  // Keycodes above 255 would not fit the table's byte entries. A rejected map gives a table of
  // zeros, where no key is reachable.
  if (keysyms == nullptr || perKeycode <= 0 || minKeycode < 0 || maxKeycode > 255 ||
      minKeycode > maxKeycode) {
    return table;
  }
  const auto inMap = [&](int keycode) { return keycode >= minKeycode && keycode <= maxKeycode; };
  // Filled before the layout is judged, because both ways out below return these entries.
  for (const Anchor& key : kExtendedKeysyms) {
    table[kExtendedEntries + key.scanCode] =
        keycodeCarrying(key.keysym, minKeycode, maxKeycode, perKeycode, keysyms);
  }

  bool usual = true;
  for (const Anchor& anchor : kAnchors) {
    const int keycode = anchor.scanCode + kKeycodeOffset;
    if (!inMap(keycode) || keysymAt(keycode, 0, minKeycode, perKeycode, keysyms) != anchor.keysym) {
      usual = false;
      break;
    }
  }
  if (usual) {
    // Runs past the US symbols, so keys without an entry there are mapped too; with maxKeycode 255
    // the last code is 247.
    for (int scanCode = 1; scanCode + kKeycodeOffset <= maxKeycode && scanCode < 256; ++scanCode) {
      if (inMap(scanCode + kKeycodeOffset)) {
        table[scanCode] = std::uint8_t(scanCode + kKeycodeOffset);
      }
    }
    return table;
  }

  for (std::uint16_t scanCode = 1; scanCode < kUsKeysymCount; ++scanCode) {
    // Searching for NoSymbol would match the first empty column of some unrelated key.
    if (kUsKeysyms[scanCode] != NoSymbol) {
      table[scanCode] =
          keycodeCarrying(kUsKeysyms[scanCode], minKeycode, maxKeycode, perKeycode, keysyms);
    }
  }
  return table;
}

}  // namespace vorlap::x11
