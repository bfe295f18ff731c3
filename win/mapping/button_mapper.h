#pragma once
// ButtonMapper: one per player; turns logical presses and releases into keyboard, mouse-button,
// joystick and pointer output.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/pad_packet.h"
#include "win/platform/platform.h"

namespace vorlap {

constexpr int kPressEntries = 60;

// Built-in Set 1 scan codes of the 14 plain buttons; player 1 uses the first row.
inline constexpr std::uint16_t kDefaultKeys[2][kPlainButtonCount] = {
    // Up    Down  Left  Right Y     B     X     A     L1    R1    SELECT START L2  R2
    {0x11, 0x1F, 0x1E, 0x20, 0x2A, 0x12, 0x2D, 0x2E, 0x10, 0x13, 0x2F, 0x30, 0x21, 0x32},
    {0x17, 0x25, 0x24, 0x26, 0x31, 0x18, 0x33, 0x34, 0x16, 0x19, 0x35, 0x36, 0x27, 0x28},
};

// Press-table values that name mouse buttons instead of scan codes; every value above 999 in
// a button's own entry counts as one of them for the tap rule.
constexpr std::int32_t kEntryLeftClick = 1000;
constexpr std::int32_t kEntryRightClick = 1001;
constexpr std::int32_t kEntryShiftLeftClick = 1020;
constexpr std::int32_t kEntryShiftRightClick = 1021;
constexpr std::int32_t kEntryCtrlLeftClick = 1030;
constexpr std::int32_t kEntryCtrlRightClick = 1031;
constexpr std::uint16_t kLeftShiftScanCode = 0x2A;
constexpr std::uint16_t kLeftCtrlScanCode = 0x1D;

// Press-table indices with a role of their own in the routing.
constexpr int kFirstPressIndex = 14;  // Press1; codes 100 and up map to 14 and up
constexpr int kLayer1Companion = 43;
constexpr int kLayer2Companion = 48;
constexpr int kTapPlain = 53;
constexpr int kTapL1 = 54;
constexpr int kTapR1 = 55;

// Flags of the keyboard event record: keys go out as scan codes, never as extended keys.
constexpr std::uint32_t kKeyEventScanCode = 8;
constexpr std::uint32_t kKeyEventKeyUp = 2;

// The keyboard event record reused for every key event of a player: only the scan code and
// the flags change per event.
struct KeyboardRecord {
  std::uint16_t scanCode = 0;
  std::uint32_t flags = 0;
  void reset() { *this = KeyboardRecord(); }
};

class ButtonMapper {
 public:
  // Each takes the mapper's lock for the whole call. Codes are the logical button codes;
  // any other code only reaches the joystick mask (bit code modulo 32, kept to 16 bits).
  void press(int code, std::uint16_t senderPort, std::uint8_t layer);
  void release(int code, std::uint16_t senderPort, std::uint8_t layer);

  // Enter and leave joystick mode (the panel's joy/key actions and start-up). They take the
  // mapper's lock, so a mode switch never tears an output event in flight.
  void enterJoystickMode();
  void leaveJoystickMode();

  // Sends the up of every key and mouse button this player's output holds down and clears
  // its joystick buttons with one report: used when the client says goodbye, the player is
  // stopped or the window closes, so no key stays stuck on the desktop. Takes the lock; the
  // dispatch state (held flags, owner ports, the slot's copies) is left as it is.
  void releaseHeldOutput();

  // Called with the mapper's lock held. Indices outside 0..59 do nothing.
  void entryDown(int index);
  void entryUp(int index);
  // Blocks for 2 x 50 ms when it taps.
  void tapEntry(int tapIndex, int buttonIndex);

  // Called with the mapper's lock held: one key or mouse-button event, remembered while it
  // holds something down so that releaseHeldOutput can let it go.
  void keyDown(std::uint16_t scanCode);
  void keyUp(std::uint16_t scanCode);
  void mouseButton(std::uint32_t flags);

  std::mutex mutex;

  KeyboardRecord keyboardRecord;
  ScreenPoint savedCursor{0, 0};
  // 1 while the button is held in keyboard+mouse mode, by logical code (L2 is not tracked).
  // Atomic because the circle-pad handler reads R1's without the lock.
  std::atomic<std::uint8_t> held[kPlainButtonCount] = {};

  // Grid state of the button mouse.
  std::uint8_t gridMoved = 0;
  std::uint8_t gridClickPending = 0;
  std::uint8_t r1DiagonalDone = 0;
  std::uint8_t r2DiagonalDone = 0;
  std::uint8_t straightStep = 0;
  std::uint8_t diagonalStep = 0;

  // 1 or 2: selects the press table and default keys; also the joystick device number.
  std::atomic<std::uint16_t> playerNumber{0};

  // Joystick report state, changed under the mapper's lock.
  std::uint16_t buttonMask = 0;
  std::int32_t axisX = 0;
  std::int32_t axisY = 0;
  std::int32_t axisXRot = 128;
  std::int32_t axisYRot = 128;
  std::atomic<std::uint8_t> joystickMode{0};
  std::atomic<std::uint8_t> joystickAvailable{0};

  // Per code 0..13: the sender port recorded at its last press. Written by presses from the
  // receive loop and the turbo worker, read by the dispatch's owner check.
  std::atomic<std::uint16_t> ownerPorts[kPlainButtonCount] = {};

 private:
  void sendJoystickReport();
  // The down or the up half of a press-table entry's action.
  void entryAction(int index, bool down);

  // What this player's output holds down now, in the order it went down.
  std::vector<std::uint16_t> keysDown_;
  bool leftButtonDown_ = false;
  bool rightButtonDown_ = false;
};

}  // namespace vorlap
