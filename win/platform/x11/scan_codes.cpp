#include "win/platform/x11/scan_codes.h"

#include <X11/keysym.h>

namespace vorlap::x11 {

namespace {

// Set 1 make codes 0x00 to 0x58 of a US keyboard (without the 0xE0 prefix, which is never
// sent), row by row as the codes run.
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

struct Anchor {
  std::uint8_t scanCode;
  KeySym keysym;
};

// Keys whose place does not depend on the layout.
constexpr Anchor kAnchors[] = {
    {0x01, XK_Escape},  {0x0F, XK_Tab},       {0x1C, XK_Return}, {0x0E, XK_BackSpace},
    {0x2A, XK_Shift_L}, {0x1D, XK_Control_L}, {0x39, XK_space},
};

constexpr int kKeycodeOffset = 8;

KeySym keysymAt(int keycode, int column, int minKeycode, int perKeycode, const KeySym* keysyms) {
  return keysyms[(keycode - minKeycode) * perKeycode + column];
}

}  // namespace

KeySym usKeysymOfScanCode(std::uint16_t scanCode) {
  return scanCode < kUsKeysymCount ? kUsKeysyms[scanCode] : NoSymbol;
}

KeycodeTable buildKeycodeTable(int minKeycode, int maxKeycode, int perKeycode,
                               const KeySym* keysyms) {
  KeycodeTable table{};
  if (keysyms == nullptr || perKeycode <= 0 || minKeycode < 0 || maxKeycode > 255 ||
      minKeycode > maxKeycode) {
    return table;
  }
  const auto inMap = [&](int keycode) { return keycode >= minKeycode && keycode <= maxKeycode; };

  bool usual = true;
  for (const Anchor& anchor : kAnchors) {
    const int keycode = anchor.scanCode + kKeycodeOffset;
    if (!inMap(keycode) || keysymAt(keycode, 0, minKeycode, perKeycode, keysyms) != anchor.keysym) {
      usual = false;
      break;
    }
  }
  if (usual) {
    for (int scanCode = 1; scanCode + kKeycodeOffset <= maxKeycode && scanCode < 256; ++scanCode) {
      if (inMap(scanCode + kKeycodeOffset)) {
        table[scanCode] = std::uint8_t(scanCode + kKeycodeOffset);
      }
    }
    return table;
  }

  // Prefer a keycode that carries the key unshifted; any column will do otherwise.
  for (std::uint16_t scanCode = 1; scanCode < kUsKeysymCount; ++scanCode) {
    const KeySym wanted = kUsKeysyms[scanCode];
    if (wanted == NoSymbol) {
      continue;
    }
    for (int column = 0; column < perKeycode && table[scanCode] == 0; ++column) {
      for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (keysymAt(keycode, column, minKeycode, perKeycode, keysyms) == wanted) {
          table[scanCode] = std::uint8_t(keycode);
          break;
        }
      }
    }
  }
  return table;
}

}  // namespace vorlap::x11
