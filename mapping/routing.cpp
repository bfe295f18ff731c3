/*
 * Maps a plain button and the conditions at its press to press-table entries, and describes each
 * entry in words. chooseRoute picks a row by button code and scans its cells in order;
 * pressEntryMeaning reads texts built from the same rows on its first call. A changed cell
 * therefore changes both the routing and the description, except for the Press entries, whose
 * labels stand in a list of their own.
 */
#include "mapping/routing.h"

#include <array>

#include "mapping/press_tables.h"
#include "net/pad_packet.h"

namespace vorlap {

namespace {

using W = RouteWhen;
constexpr std::int8_t x = kNoEntry;

// Cells a row leaves out are zero-initialised, so kUnused has to stay the enumerator with value 0.
// Their down and tap fields are then 0 as well, which is a real entry, so `when` must be checked
// before either is used.
struct ButtonRoutes {
  int code;
  RouteCell cells[6];
};

// Row by row the routing of the keyboard+mouse mode; in each row the first cell that applies
// wins, L1 before R1. A button whose row has no cell that applies sends nothing.
// clang-format off
constexpr ButtonRoutes kRoutes[] = {
    {kUp,     {{W::kToMouse, {x, x}, x}, {W::kUdlrWithL1, {31, x}, x}, {W::kUdlrWithR1, {35, x}, x},
               {W::kLayer1, {43, 44}, x}, {W::kLayer2, {48, 49}, x}, {W::kAlways, {0, x}, x}}},
    {kDown,   {{W::kToMouse, {x, x}, x}, {W::kUdlrWithL1, {32, x}, x}, {W::kUdlrWithR1, {36, x}, x},
               {W::kLayer1, {43, 45}, x}, {W::kLayer2, {48, 50}, x}, {W::kAlways, {1, x}, x}}},
    {kLeft,   {{W::kToMouse, {x, x}, x}, {W::kUdlrWithL1, {33, x}, x}, {W::kUdlrWithR1, {37, x}, x},
               {W::kLayer1, {43, 46}, x}, {W::kLayer2, {48, 51}, x}, {W::kAlways, {2, x}, x}}},
    {kRight,  {{W::kToMouse, {x, x}, x}, {W::kUdlrWithL1, {34, x}, x}, {W::kUdlrWithR1, {38, x}, x},
               {W::kLayer1, {43, 47}, x}, {W::kLayer2, {48, 52}, x}, {W::kAlways, {3, x}, x}}},
    {kY,      {{W::kYbxaWithL1, {23, x}, 54}, {W::kYbxaWithR1, {27, x}, 55}, {W::kAlways, {4, x}, 53}}},
    {kB,      {{W::kYbxaWithL1, {24, x}, 54}, {W::kYbxaWithR1, {28, x}, 55}, {W::kAlways, {5, x}, 53}}},
    {kX,      {{W::kYbxaWithL1, {25, x}, 54}, {W::kYbxaWithR1, {29, x}, 55}, {W::kAlways, {6, x}, 53}}},
    {kA,      {{W::kYbxaWithL1, {26, x}, 54}, {W::kYbxaWithR1, {30, x}, 55}, {W::kAlways, {7, x}, 53}}},
    {kL1,     {{W::kNoCombine, {8, x}, x}}},
    {kR1,     {{W::kToMouse, {x, x}, x}, {W::kNoCombine, {9, x}, x}}},
    {kSelect, {{W::kSelectStartWithL1, {39, x}, x}, {W::kSelectStartWithR1, {41, x}, x},
               {W::kAlways, {10, x}, x}}},
    {kStart,  {{W::kSelectStartWithL1, {40, x}, x}, {W::kSelectStartWithR1, {42, x}, x},
               {W::kAlways, {11, x}, x}}},
    {kL2,     {{W::kAlways, {12, x}, x}}},
    {kR2,     {{W::kAlways, {13, x}, x}}},
};
// clang-format on

constexpr bool inCodeOrder() {
  // chooseRoute indexes the table with the code itself, so a misplaced row would send another
  // button's entries. A missing row also stops the build, as reading past the array is no constant
  // expression.
  for (int code = 0; code < kPlainButtonCount; ++code) {
    if (kRoutes[code].code != code) {
      return false;
    }
  }
  return true;
}
static_assert(inCodeOrder(), "a button's routes are found by its code");

bool applies(RouteWhen when, const RouteConditions& now) {
  switch (when) {
    case W::kUnused:
      return false;
    case W::kAlways:
      return true;
    case W::kToMouse:
      return now.toMouse;
    case W::kUdlrWithL1:
      return now.udlrCombine && now.l1Held;
    case W::kUdlrWithR1:
      return now.udlrCombine && now.r1Held;
    case W::kLayer1:
      return now.layer == 1;
    case W::kLayer2:
      return now.layer == 2;
    case W::kYbxaWithL1:
      return now.ybxaCombine && now.l1Held;
    case W::kYbxaWithR1:
      return now.ybxaCombine && now.r1Held;
    case W::kSelectStartWithL1:
      return now.selectStartCombine && now.l1Held;
    case W::kSelectStartWithR1:
      return now.selectStartCombine && now.r1Held;
    case W::kNoCombine:
      // selectStartCombine has no say here: with only that switch on, L1 still sends entry 8 while
      // it modifies SELECT and START.
      return !now.ybxaCombine && !now.udlrCombine;
  }
  return false;
}

// How an entry sent under `when` is named before its button's name.
const char* meaningPrefix(RouteWhen when) {
  switch (when) {
    case W::kUdlrWithL1:
    case W::kYbxaWithL1:
    case W::kSelectStartWithL1:
      return "L1+";
    case W::kUdlrWithR1:
    case W::kYbxaWithR1:
    case W::kSelectStartWithR1:
      return "R1+";
    case W::kLayer1:
      return "layer 1 ";
    case W::kLayer2:
      return "layer 2 ";
    default:
      return "";
  }
}

using Meanings = std::array<std::string, kPressEntries>;

Meanings readMeanings() {
  Meanings meanings;
  Meanings taps;
  for (const ButtonRoutes& routes : kRoutes) {
    const std::string button = buttonName(routes.code);
    for (const RouteCell& cell : routes.cells) {
      if (cell.when == W::kUnused) {
        break;
      }
      const std::string prefix = meaningPrefix(cell.when);
      // A cell of two entries sends its first with each button of its kind: the layer's own.
      const bool shared = cell.down[1] != kNoEntry;
      for (int i = 0; i < 2; ++i) {
        const int entry = cell.down[i];
        // The first cell to name an entry keeps it. Entry 43 leads the layer 1 cell of all four
        // directions and is named "layer 1 any" once, by Up; entry 44 is Up's alone and becomes
        // "layer 1 Up".
        if (entry != kNoEntry && meanings[entry].empty()) {
          meanings[entry] = prefix + (shared && i == 0 ? "any" : button);
        }
      }
      if (cell.tap != kNoEntry) {
        std::string& tap = taps[cell.tap];
        // Buttons that share a tap entry are joined: entry 54 grows from "tap after L1+Y" to "tap
        // after L1+Y/B/X/A". The prefix comes from the first button only, so cells sharing a tap
        // entry need the same one.
        tap += (tap.empty() ? "tap after " + prefix : "/") + button;
      }
    }
  }
  static constexpr const char* kPressWith[] = {"START+Up",    "START+Down",  "START+Left",
                                               "START+Right", "SELECT+Up",   "SELECT+Down",
                                               "SELECT+Left", "SELECT+Right"};
  // Relies on consecutive codes from kPress1 to kPress8 and on one label for each. The assignment
  // has no check for an earlier name, so it would replace one given by the table.
  for (int press = 0; press <= kPress8 - kPress1; ++press) {
    meanings[kFirstPressIndex + press] =
        std::string(buttonName(kPress1 + press)) + " (" + kPressWith[press] + ")";
  }
  for (int entry = 0; entry < kPressEntries; ++entry) {
    // Taps are merged last, so an entry that is also sent down keeps that description. Entry 56
    // has neither and reads "not used".
    if (meanings[entry].empty()) {
      meanings[entry] = taps[entry].empty() ? "not used" : taps[entry];
    }
  }
  return meanings;
}

}  // namespace

std::string pressEntryMeaning(int index) {
  // Built once, at the first call; initialisation of a local static is thread-safe.
  static const Meanings meanings = readMeanings();
  return index >= 0 && index < kPressEntries ? meanings[index] : std::string();
}

const RouteCell* chooseRoute(int code, const RouteConditions& now) {
  if (code < 0 || code >= kPlainButtonCount) {
    return nullptr;
  }
  const ButtonRoutes& routes = kRoutes[code];
  for (const RouteCell& cell : routes.cells) {
    if (cell.when == W::kUnused) {
      break;
    }
    // A kToMouse cell holds no entries but still ends the scan: Up with toMouse on yields a cell
    // that sends nothing, whereas L1 with ybxaCombine on yields nullptr.
    if (applies(cell.when, now)) {
      // Points into the constant table, so it stays valid from the press to the release.
      return &cell;
    }
  }
  return nullptr;
}

}  // namespace vorlap
