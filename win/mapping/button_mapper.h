#pragma once
// ButtonMapper: one per player; turns logical presses and releases into keyboard, mouse-button,
// joystick and pointer output.

#include <atomic>
#include <cstdint>
#include <mutex>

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

// The keyboard event record reused for every key event of a player: only the scan code and
// the flags change per event.
struct KeyboardRecord {
  std::uint16_t scanCode = 0;
  std::uint32_t flags = 0;
  void reset() { *this = KeyboardRecord(); }
};

class ButtonMapper {
 public:
  // Each takes the mapper's lock for the whole call.
  void press(int code, std::uint16_t senderPort, std::uint8_t layer);
  void release(int code, std::uint16_t senderPort, std::uint8_t layer);

  // Enter and leave joystick mode (the panel's joy/key actions and start-up). They take the
  // mapper's lock, so a mode switch never tears an output event in flight.
  void enterJoystickMode();
  void leaveJoystickMode();

  // Sends the up of every key and mouse button this player's output holds down and clears
  // its joystick buttons with one report: used when the client says goodbye, the player is
  // stopped or the window closes, so no key stays stuck on the desktop.
  void releaseHeldOutput();

  // Called with the mapper's lock held.
  void entryDown(int index);
  void entryUp(int index);
  void tapEntry(int tapIndex, int buttonIndex);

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

  // Per code 0..13: the sender port recorded at its last press.
  std::uint16_t ownerPorts[kPlainButtonCount] = {};
};

}  // namespace vorlap
