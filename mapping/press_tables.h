#pragma once
// The press tables: per player, 60 entries naming the keyboard and mouse-button actions of
// the press-table indices, filled from the configuration files. Also the built-in default
// keys and the entry values with a meaning of their own.

#include <array>
#include <atomic>
#include <cstdint>

#include "net/pad_packet.h"

namespace vorlap {

constexpr int kPressEntries = 60;

// The 60 entries of one player's table.
using PressEntries = std::array<std::int32_t, kPressEntries>;

// Built-in Set 1 scan codes of the 14 plain buttons; player 1 uses the first row.
inline constexpr std::uint16_t kDefaultKeys[2][kPlainButtonCount] = {
    // Up    Down  Left  Right Y     B     X     A     L1    R1    SELECT START L2  R2
    {0x11, 0x1F, 0x1E, 0x20, 0x2A, 0x12, 0x2D, 0x2E, 0x10, 0x13, 0x2F, 0x30, 0x21, 0x32},
    {0x17, 0x25, 0x24, 0x26, 0x31, 0x18, 0x33, 0x34, 0x16, 0x19, 0x35, 0x36, 0x27, 0x28},
};

// Entry values that name mouse buttons instead of scan codes; every value above 999 in a
// button's own entry counts as one of them for the tap rule. Any other value is a scan code
// (its low 16 bits), 0 the default key of indices 0 to 13 and no action elsewhere.
constexpr std::int32_t kEntryLeftClick = 1000;
constexpr std::int32_t kEntryRightClick = 1001;
constexpr std::int32_t kEntryShiftLeftClick = 1020;
constexpr std::int32_t kEntryShiftRightClick = 1021;
constexpr std::int32_t kEntryCtrlLeftClick = 1030;
constexpr std::int32_t kEntryCtrlRightClick = 1031;
constexpr std::uint16_t kLeftShiftScanCode = 0x2A;
constexpr std::uint16_t kLeftCtrlScanCode = 0x1D;

// Press1 (code 100) and the codes after it act on the entries from 14 on.
constexpr int kFirstPressIndex = 14;

class PressTables {
 public:
  // Entry of player 1 or 2 at index 0 to 59; 0 for anything else. A reload may rewrite an
  // entry while players read it: each is one atomic word, read old or new.
  std::int32_t entry(int player, int index) const {
    return valid(player, index) ? entries_[player - 1][index].load(std::memory_order_relaxed) : 0;
  }
  void set(int player, int index, std::int32_t value) {
    if (valid(player, index)) {
      entries_[player - 1][index].store(value, std::memory_order_relaxed);
    }
  }
  // Every entry of player 1 or 2, each read old or new while a reload rewrites them.
  PressEntries entries(int player) const {
    PressEntries all{};
    for (int index = 0; index < kPressEntries; ++index) {
      all[index] = entry(player, index);
    }
    return all;
  }

 private:
  static bool valid(int player, int index) {
    return (player == 1 || player == 2) && index >= 0 && index < kPressEntries;
  }

  std::atomic<std::int32_t> entries_[2][kPressEntries] = {};
};

}  // namespace vorlap
