#pragma once
// Set 1 scan codes to X keycodes. A scan code names a key position, as on Windows; the X
// server's keyboard map decides which keycode sits at that position.

#include <X11/X.h>

#include <array>
#include <cstdint>

namespace vorlap::x11 {

// Keycode per scan code; 0 where the scan code reaches no key.
using KeycodeTable = std::array<std::uint8_t, 256>;

// The key at a scan code's position on a US keyboard, unshifted; NoSymbol where the table has
// none. Used where the server's keycodes are not of the usual kind.
KeySym usKeysymOfScanCode(std::uint16_t scanCode);

// Builds the table from the server's keyboard map: `keysyms` holds `perKeycode` entries for
// each keycode from `minKeycode` to `maxKeycode`, as XGetKeyboardMapping returns them.
// When the keys that sit at one place on every layout (Escape, Tab, Return, Backspace, left
// Shift, left Ctrl, space) are at their scan code + 8, the server uses the usual keycodes
// (evdev and the older xfree86 set agree on the main block), and every scan code maps by
// position, so the user's layout applies as it does on Windows. Otherwise each scan code maps
// to the keycode that carries its US key.
KeycodeTable buildKeycodeTable(int minKeycode, int maxKeycode, int perKeycode,
                               const KeySym* keysyms);

}  // namespace vorlap::x11
