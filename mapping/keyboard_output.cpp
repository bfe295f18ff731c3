// The keyboard and mouse-button actions of press-table entries.

#include "mapping/button_mapper.h"

namespace vorlap {

namespace {

constexpr int kTapPauseMs = 50;

bool validPlayer(int player) {
  return player == 1 || player == 2;
}

bool validIndex(int index) {
  return index >= 0 && index < kPressEntries;
}

// The modifier scan code of a mouse-button entry, 0 when it has none.
std::uint16_t clickModifier(std::int32_t entry) {
  switch (entry) {
    case kEntryShiftLeftClick:
    case kEntryShiftRightClick:
      return kLeftShiftScanCode;
    case kEntryCtrlLeftClick:
    case kEntryCtrlRightClick:
      return kLeftCtrlScanCode;
    default:
      return 0;
  }
}

bool isClickEntry(std::int32_t entry) {
  return entry == kEntryLeftClick || entry == kEntryRightClick || clickModifier(entry) != 0;
}

bool isRightClick(std::int32_t entry) {
  return entry == kEntryRightClick || entry == kEntryShiftRightClick ||
         entry == kEntryCtrlRightClick;
}

}  // namespace

void ButtonMapper::key(std::uint16_t scanCode, bool down) {
  if (down) {
    platform_.keyDown(scanCode);
  } else {
    platform_.keyUp(scanCode);
  }
}

void ButtonMapper::mouseButton(MouseButton button, bool down) {
  if (button == MouseButton::kLeft) {
    leftDown_ = down;
  } else if (button == MouseButton::kRight) {
    rightDown_ = down;
  }
  platform_.mouseButton(button, down);
}

std::int32_t ButtonMapper::entryDown(const PressTables& tables, int index) {
  const std::int32_t value = tables.entry(player_, index);
  entrySend(index, value, true);
  return value;
}

void ButtonMapper::entrySend(int index, std::int32_t value, bool down) {
  if (!validPlayer(player_) || !validIndex(index)) {
    return;
  }
  if (isClickEntry(value)) {
    // The modifier goes down before the button, and also up before it.
    if (const std::uint16_t modifier = clickModifier(value)) {
      key(modifier, down);
    }
    mouseButton(isRightClick(value) ? MouseButton::kRight : MouseButton::kLeft, down);
  } else if (value == 0) {
    if (index < kPlainButtonCount) {
      key(kDefaultKeys[player_ - 1][index], down);
    }
  } else {
    key(static_cast<std::uint16_t>(value), down);
  }
}

void ButtonMapper::tapEntry(const PressTables& tables, int tapIndex, int buttonIndex) {
  if (!validPlayer(player_) || !validIndex(tapIndex) || !validIndex(buttonIndex)) {
    return;
  }
  const std::int32_t tap = tables.entry(player_, tapIndex);
  const std::int32_t own = tables.entry(player_, buttonIndex);
  // No tap of what the button already sends, and none after a button that clicks.
  if (tap == 0 || tap == own || own > 999) {
    return;
  }
  platform_.sleepMs(kTapPauseMs);
  entrySend(tapIndex, tap, true);
  platform_.sleepMs(kTapPauseMs);
  entrySend(tapIndex, tap, false);
}

}  // namespace vorlap
