#pragma once
// Set 1 scan codes to X keycodes. A scan code names a key position, as on Windows; the X
// server's keyboard map decides which keycode sits at that position.

#include <X11/X.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vorlap::x11 {

// Keycode per key: the scan codes 0 to 255, then the extended keys (0xE000 + code at entry
// kExtendedEntries + code); 0 where the key reaches no keycode.
constexpr std::size_t kExtendedEntries = 256;
using KeycodeTable = std::array<std::uint8_t, 2 * kExtendedEntries>;

// The keycode of a scan code as the platform operations take it (extended keys included); 0
// where it reaches none.
std::uint8_t keycodeOf(const KeycodeTable& table, std::uint16_t scanCode);

// The key at a scan code's position on a US keyboard, unshifted; NoSymbol where the table has
// none. Used where the server's keycodes are not of the usual kind, and for every extended key.
KeySym usKeysymOfScanCode(std::uint16_t scanCode);

// Builds the table from the server's keyboard map: `keysyms` holds `perKeycode` entries for
// each keycode from `minKeycode` to `maxKeycode`, as XGetKeyboardMapping returns them.
// When the keys that sit at one place on every layout (Escape, Tab, Return, Backspace, left
// Shift, left Ctrl, space) are at their scan code + 8, the server uses the usual keycodes
// (evdev and the older xfree86 set agree on the main block), and every scan code maps by
// position, so the user's layout applies as it does on Windows. Otherwise each scan code maps
// to the keycode that carries its US key. The extended keys map to the keycodes that carry
// their US keys on every server.
KeycodeTable buildKeycodeTable(int minKeycode, int maxKeycode, int perKeycode,
                               const KeySym* keysyms);

}  // namespace vorlap::x11
