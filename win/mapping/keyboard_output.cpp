/*
 * Turns an index into a player's press table into key and mouse-button events on the platform.
 * entryDown and entryUp share entryAction, which looks up the entry and chooses a click, a default
 * key or the entry's own scan code; tapEntry builds a timed down and up from the same pair.
 * keyDown, keyUp and mouseButton update the record of what is held before they call the platform.
 */
#include <algorithm>

#include "win/mapping/button_mapper.h"
#include "win/mapping/mouse_assist.h"

namespace vorlap {

namespace {

constexpr int kTapPauseMs = 50;

// Must hold before kDefaultKeys is indexed with player - 1.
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

void ButtonMapper::keyDown(std::uint16_t scanCode) {
  keyboardRecord.scanCode = scanCode;
  keyboardRecord.flags = kKeyEventScanCode;
  // A key pressed again while down is listed once, yet the repeated press still reaches the
  // platform.
  if (std::find(keysDown_.begin(), keysDown_.end(), scanCode) == keysDown_.end()) {
    keysDown_.push_back(scanCode);
  }
  platform().keyDown(keyboardRecord.scanCode);
}

void ButtonMapper::keyUp(std::uint16_t scanCode) {
  keyboardRecord.scanCode = scanCode;
  keyboardRecord.flags = kKeyEventScanCode | kKeyEventKeyUp;
  keysDown_.erase(std::remove(keysDown_.begin(), keysDown_.end(), scanCode), keysDown_.end());
  platform().keyUp(keyboardRecord.scanCode);
}

void ButtonMapper::mouseButton(std::uint32_t flags) {
  switch (flags) {
    case kMouseLeftDown:
      leftButtonDown_ = true;
      break;
    case kMouseLeftUp:
      leftButtonDown_ = false;
      break;
    case kMouseRightDown:
      rightButtonDown_ = true;
      break;
    case kMouseRightUp:
      rightButtonDown_ = false;
      break;
    // Other flags leave the held state alone but are still passed on below.
    default:
      break;
  }
  platform().mouseButton(flags);
}

void ButtonMapper::entryDown(int index) {
  entryAction(index, true);
}

void ButtonMapper::entryUp(int index) {
  entryAction(index, false);
}

void ButtonMapper::entryAction(int index, bool down) {
  const int player = playerNumber.load();
  if (!validPlayer(player) || !validIndex(index)) {
    return;
  }
  const std::int32_t entry = mouseAssist().pressEntry(player, index);
  const auto key = [&](std::uint16_t scanCode) { down ? keyDown(scanCode) : keyUp(scanCode); };
  if (isClickEntry(entry)) {
    // The modifier goes down before the button, and also up before it.
    if (const std::uint16_t modifier = clickModifier(entry)) {
      key(modifier);
    }
    const bool right = isRightClick(entry);
    mouseButton(down ? (right ? kMouseRightDown : kMouseLeftDown)
                     : (right ? kMouseRightUp : kMouseLeftUp));
  } else if (entry == 0) {
    // An entry of 0 means the player's default key, and only plain buttons have one; a higher
    // index sends nothing.
    if (index < kPlainButtonCount) {
      key(kDefaultKeys[player - 1][index]);
    }
  } else {
    // Only the low 16 bits go out: 65566 (0x1001E) would be sent as scan code 30.
    key(static_cast<std::uint16_t>(entry));
  }
}

void ButtonMapper::tapEntry(int tapIndex, int buttonIndex) {
  const int player = playerNumber.load();
  if (!validPlayer(player) || !validIndex(tapIndex) || !validIndex(buttonIndex)) {
    return;
  }
  const std::int32_t tap = mouseAssist().pressEntry(player, tapIndex);
  const std::int32_t own = mouseAssist().pressEntry(player, buttonIndex);
  // No tap of what the button already sends, and none after a button that clicks.
  if (tap == 0 || tap == own || own > 999) {
    return;
  }
  // The first pause sets the tap apart from what was sent before it, the second is how long the
  // entry stays down, so the caller is blocked for about 100 ms.
  platform().sleepMs(kTapPauseMs);
  entryDown(tapIndex);
  platform().sleepMs(kTapPauseMs);
  entryUp(tapIndex);
}

}  // namespace vorlap
