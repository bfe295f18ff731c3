#pragma once
// The routing in keyboard+mouse mode: which press-table entries a button's press sends down,
// chosen from the button, the switches and the held modifiers at the moment of the press.
// One table serves both edges: a release lets go exactly what its press sent (and taps the
// cell's tap entry after a face button), whatever has changed since.

#include <cstdint>
#include <string>

namespace vorlap {

enum class RouteWhen : std::uint8_t {
  // The end of a button's cells.
  kUnused,
  kAlways,
  // "to mouse" of the "u d l r" group: the button mouse acts instead of an entry.
  kToMouse,
  // udlr_combine on and L1 (R1) held.
  kUdlrWithL1,
  kUdlrWithR1,
  // The direction layer byte of the datagram: 1 or 2 (any other value acts as 0).
  kLayer1,
  kLayer2,
  // ybxa_combine on and L1 (R1) held.
  kYbxaWithL1,
  kYbxaWithR1,
  // select_start_combine on and L1 (R1) held.
  kSelectStartWithL1,
  kSelectStartWithR1,
  // Neither ybxa_combine nor udlr_combine on: L1 and R1 act as keys of their own.
  kNoCombine,
};

constexpr int kNoEntry = -1;

struct RouteCell {
  RouteWhen when;
  // Entries sent down in this order; let go in the reverse order.
  std::int8_t down[2];
  // The entry tapped after the release, kNoEntry for none.
  std::int8_t tap;
};

// What the routing reads at a press: the window's switches, the mapper's held modifiers
// and the datagram's layer.
struct RouteConditions {
  bool toMouse;
  bool udlrCombine;
  bool ybxaCombine;
  bool selectStartCombine;
  bool l1Held;
  bool r1Held;
  std::uint8_t layer;
};

// The first cell of button `code` (0 to 13) that applies; nullptr when none does, and for
// every other code.
const RouteCell* chooseRoute(int code, const RouteConditions& now);

// What press-table entry `index` does, in the words of the README, read off the routing:
// "Up", "L1+A", "R1+Up", "layer 1 Up", "layer 1 any" (down with every layer 1 direction),
// "tap after L1+Y/B/X/A", "Press1 (START+Up)"; "not used" for an entry nothing sends, and
// empty outside 0 to 59.
std::string pressEntryMeaning(int index);

}  // namespace vorlap
