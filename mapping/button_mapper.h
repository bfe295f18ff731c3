#pragma once
// ButtonMapper: one per player; turns logical presses and releases into keyboard, mouse-button,
// joystick and pointer output. A release lets go exactly what its press sent: the mapper
// remembers, per button, the entries (with their values) or the joystick bit that the press
// produced, so nothing a press sent outlives the button, whatever the layer, the switches or
// the other buttons did in between.
//
// Lock order, for every thread: a mapper's lock, then the pointer record's locks (motion,
// capture, colour scan), then the joystick driver's, then the platform backend's. No call
// made under a later lock takes an earlier one.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "mapping/press_tables.h"
#include "mapping/routing.h"
#include "mapping/switches.h"
#include "mapping/turbo.h"
#include "net/pad_packet.h"
#include "platform/platform.h"

namespace vorlap {

class MouseAssist;

// The joystick position of a player as its next report sends it.
struct JoystickState {
  std::uint16_t buttonMask;
  std::int32_t x;
  std::int32_t y;
  std::int32_t xRotation;
  std::int32_t yRotation;
};

class ButtonMapper {
 public:
  // `player` 1 or 2 selects the press table and default keys and is the joystick device.
  ButtonMapper(int player, Platform& platform, MouseAssist& assist, const PressTables& tables,
               const Switches& switches);
  ButtonMapper(const ButtonMapper&) = delete;
  ButtonMapper& operator=(const ButtonMapper&) = delete;

  // Each takes the mapper's lock for the whole call. Codes are the logical button codes
  // (0 to 13, and 100 to 120 for Press1 and after); any other code only reaches the
  // joystick mask (bit code modulo 32, kept to 16 bits). A press of a button whose earlier
  // press is still held lets that one go first.
  void press(int code, std::uint16_t senderPort, std::uint8_t layer);
  void release(int code, std::uint16_t senderPort, std::uint8_t layer);

  // The press tables of the presses from now on: a profile's, or the constructor's. What is
  // held goes up as it went down, and the tap after its release comes from the tables of its
  // press. Any thread, without the mapper's lock; `tables` must outlive the mapper.
  void useTables(const PressTables& tables) { tablesInUse_.store(&tables); }

  // Enter and leave joystick mode (the panel's joy/key actions and start-up), under the
  // mapper's lock, so a mode switch never tears an output event in flight.
  void enterJoystickMode();
  void leaveJoystickMode();

  // Lets go of everything this player holds: the keys and mouse buttons of every held
  // press, the grid drag's left button, the joystick buttons (mask cleared, one report in
  // joystick mode), the held flags and grid state, the turbo held flags, and pointer motion
  // this player started. For the player's stop, the window close and a failed worker, after
  // which the process may end: it returns once the desktop has taken the releases. Returns
  // how many buttons were held.
  int releaseHeldOutput();
  // Lets go of `buttons` as a goodbye does, for a sender that held them and nobody else
  // does: the keys and mouse buttons their presses sent (without the tap after a release),
  // their turbo, their joystick buttons (one report in joystick mode), and the pointer
  // motion of the direction pad they drove. Returns how many of them were held.
  int releaseButtons(const ButtonBits& buttons);
  // The circle pad's axes (X, Y) and the c-stick's (the rotations) back to the centre, with a
  // report in joystick mode.
  void centreAxes(bool pad, bool stick);

  // The turbo hand-off with the dispatch, and one key event of a turbo pulse of face button
  // `face`: a press or release under the port of the client that holds the button.
  TurboFlags& turbo() { return turbo_; }
  void turboKey(int face, bool down);

  // The sender port recorded at the last press of code 0 to 13 (the owner check).
  std::uint16_t ownerPort(int code) const;
  // The held flag of code 0 to 13 in keyboard+mouse mode (L2 is not tracked).
  bool held(int code) const;

  int player() const { return player_; }
  bool joystickMode() const { return joystickMode_.load() != 0; }
  bool joystickAvailable() const { return joystickAvailable_.load() != 0; }
  JoystickState joystickState() const;

  // The analog datagrams' part, each under the mapper's lock. In joystick mode the circle
  // pad and the c-stick set their axes and send a report (true); otherwise nothing (false).
  bool circlePadToJoystick(const AnalogState& stick);
  bool cStickToJoystick(const AnalogState& stick);
  // The circle pad in keyboard+mouse mode with "to mouse" on: the stick's values are kept in
  // the X and Y fields; false while R1 is held (R1 belongs to the grid moves).
  bool keepPadPosition(const AnalogState& stick);

 private:
  struct PressRecord {
    bool active = false;
    // Entries sent down, in order, with the values they were sent with.
    std::int8_t entries[2] = {kNoEntry, kNoEntry};
    std::int32_t values[2] = {};
    // Tapped after the release: the tap entry and the button entry it compares with.
    std::int8_t tap = kNoEntry;
    std::int8_t tapAfter = kNoEntry;
    // The tables the press read, which the tap reads too.
    const PressTables* tables = nullptr;
    // The joystick bit the press set, 0 for none.
    std::uint16_t joystickBit = 0;
    // Pressed while "to mouse" was on: its release updates the button mouse.
    bool mouse = false;
  };

  static int recordIndex(int code);
  RouteConditions conditions(std::uint8_t layer) const;
  void routePress(int code, std::uint8_t layer, const PressTables& tables, PressRecord& record);
  // The order in which a record's entries go up: the reverse of the order they went down (a
  // release, a goodbye), or the order itself (a layer's press cell).
  enum class UpOrder { kReverse, kAsSent };
  void letGo(PressRecord& record, UpOrder order = UpOrder::kReverse);
  // Whether a press of `code` in `layer` takes a layer's cell of the routing.
  bool entersLayer(int code, std::uint8_t layer) const;
  int releaseAllLocked();
  void sendJoystickReport();

  // Press-table entries (keyboard_output.cpp). entrySend sends the down or up half of
  // `value` as the entry at `index`; entryDown reads `tables` and returns what it sent.
  std::int32_t entryDown(const PressTables& tables, int index);
  void entrySend(int index, std::int32_t value, bool down);
  void tapEntry(const PressTables& tables, int tapIndex, int buttonIndex);
  void key(std::uint16_t scanCode, bool down);
  void mouseButton(MouseButton button, bool down);

  // The button mouse (button_mouse.cpp). Busy while a grid move holds state or this player's
  // direction pad moves the pointer: then every release updates it, so that what it started
  // ends with the buttons even after "to mouse" went off.
  bool buttonMouseBusy() const;
  void updateButtonMouse();
  void r1ReleaseStep();
  void r1GridMove(int direction, bool lclick);
  void r2GridMove(int direction, bool lclick);
  void continuousMotion(int direction);
  void setDeflections();

  const int player_;
  Platform& platform_;
  MouseAssist& assist_;
  const Switches& switches_;
  std::atomic<const PressTables*> tablesInUse_;

  mutable std::mutex mutex_;
  TurboFlags turbo_;

  // By logical code 0 to 13, then Press1 and after.
  static constexpr int kRecords = kPlainButtonCount + 21;
  PressRecord records_[kRecords];
  // Atomic because the circle-pad handler reads R1's outside a press.
  std::atomic<std::uint8_t> held_[kPlainButtonCount] = {};
  std::atomic<std::uint16_t> ownerPorts_[kPlainButtonCount] = {};
  // Mouse buttons this player's output holds down.
  bool leftDown_ = false;
  bool rightDown_ = false;

  // Grid state of the button mouse. The left-down flags say that an R1 or R2 grid move
  // pressed the left button: it goes up when that drag ends, whatever "+Lclick" says by then.
  bool gridMoved_ = false;
  bool gridClickPending_ = false;
  bool r1LeftDown_ = false;
  bool r2LeftDown_ = false;
  bool r1DiagonalDone_ = false;
  bool r2DiagonalDone_ = false;
  std::uint8_t straightStep_ = 0;
  std::uint8_t diagonalStep_ = 0;

  // Joystick report state.
  std::uint16_t buttonMask_ = 0;
  std::int32_t axisX_ = 0;
  std::int32_t axisY_ = 0;
  std::int32_t axisXRot_ = 128;
  std::int32_t axisYRot_ = 128;
  std::atomic<std::uint8_t> joystickMode_{0};
  std::atomic<std::uint8_t> joystickAvailable_{0};
};

}  // namespace vorlap
