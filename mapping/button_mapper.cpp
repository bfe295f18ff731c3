#include "mapping/button_mapper.h"

#include <algorithm>

#include "mapping/joystick_output.h"
#include "mapping/mouse_assist.h"

namespace vorlap {

namespace {

constexpr std::int32_t kAxisCentre = 16384;
constexpr std::int32_t kAxisEnd = 32768;
constexpr long double kFullDeflection = 156.0L;

bool isPlain(int code) {
  return code >= 0 && code < kPlainButtonCount;
}

// Codes 100..120 also act on the press table, in both modes.
bool actsOnPressTable(int code) {
  return code >= kPress1 && code <= kPress1 + 20;
}

// Code 100 gives 100 % 32 = 4, so the mask is 0x0010. A remainder of 16 or more is cut off by the
// 16-bit cast: code 116 gives 20 and so an empty mask.
std::uint16_t maskBit(int code) {
  return static_cast<std::uint16_t>(1u << (static_cast<unsigned>(code) % 32u));
}

// A stick value on a joystick axis: -156 gives 0, 0 the centre 16384, +156 the end 32768.
// Values beyond full deflection stay at the ends instead of wrapping round in the report's
// 16 bits.
std::int32_t joystickAxis(int value) {
  // Half deflection, 78, gives 0.5 * 16384 + 16384 = 24576. A value of 200 would give about 37389
  // and is clamped to 32768.
  const auto axis = static_cast<std::int32_t>(value / kFullDeflection * kAxisCentre + kAxisCentre);
  return std::clamp<std::int32_t>(axis, 0, kAxisEnd);
}

}  // namespace

ButtonMapper::ButtonMapper(int player, Platform& platform, MouseAssist& assist,
                           const PressTables& tables, const Switches& switches)
    : player_(player),
      platform_(platform),
      assist_(assist),
      switches_(switches),
      tablesInUse_(&tables) {}

// Plain codes come first under their own number, the press table codes follow: 103 gets
// kPlainButtonCount + 3. For -1 no record is kept, so callers must test the index before they use
// it.
int ButtonMapper::recordIndex(int code) {
  if (isPlain(code)) {
    return code;
  }
  if (actsOnPressTable(code)) {
    return kPlainButtonCount + code - kPress1;
  }
  return -1;
}

RouteConditions ButtonMapper::conditions(std::uint8_t layer) const {
  return {switches_.udlrToMouse.load() == 1,
          switches_.udlrCombine.load() == 1,
          switches_.ybxaCombine.load() == 1,
          switches_.selectStartCombine.load() == 1,
          held_[kL1].load() != 0,
          held_[kR1].load() != 0,
          layer};
}

void ButtonMapper::routePress(int code, std::uint8_t layer, const PressTables& tables,
                              PressRecord& record) {
  if (code != kL2) {
    held_[code].store(1);
  }
  const RouteCell* cell = chooseRoute(code, conditions(layer));
  if (cell == nullptr) {
    return;
  }
  int sent = 0;
  for (const std::int8_t entry : cell->down) {
    if (entry != kNoEntry) {
      record.entries[sent] = entry;
      record.values[sent] = entryDown(tables, entry);
      ++sent;
    }
  }
  record.tap = cell->tap;
  record.tapAfter = cell->down[0];
}

void ButtonMapper::press(int code, std::uint16_t senderPort, std::uint8_t layer) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (isPlain(code)) {
    ownerPorts_[code].store(senderPort);
  }
  const int index = recordIndex(code);
  if (index >= 0 && records_[index].active) {
    // A direction pressed again in a new layer. A layer's press cell lets go of the old
    // layer's entries in its own order, companion first; no other cell has ups of its own, so
    // the old entries go up there as a release sends them.
    letGo(records_[index], entersLayer(code, layer) ? UpOrder::kAsSent : UpOrder::kReverse);
    records_[index] = PressRecord();
  }
  PressRecord record;
  // One press reads one profile's tables, whatever switch comes meanwhile.
  const PressTables& tables = *tablesInUse_.load();
  record.tables = &tables;
  if (joystickMode()) {
    record.joystickBit = maskBit(code);
    buttonMask_ = static_cast<std::uint16_t>(buttonMask_ | record.joystickBit);
    sendJoystickReport();
  } else {
    record.mouse = switches_.udlrToMouse.load() == 1;
    if (isPlain(code)) {
      routePress(code, layer, tables, record);
    }
    if (record.mouse) {
      updateButtonMouse();
    }
  }
  if (actsOnPressTable(code)) {
    const int entry = code - kPress1 + kFirstPressIndex;
    record.entries[0] = static_cast<std::int8_t>(entry);
    record.values[0] = entryDown(tables, entry);
  }
  if (index >= 0) {
    record.active = true;
    records_[index] = record;
  }
}

void ButtonMapper::release(int code, std::uint16_t, std::uint8_t) {
  std::lock_guard<std::mutex> guard(mutex_);
  const int index = recordIndex(code);
  PressRecord record;
  if (index >= 0) {
    record = records_[index];
    records_[index] = PressRecord();
  }
  if (record.active) {
    letGo(record);
  } else if (joystickMode()) {
    // Every release in joystick mode sends a report, also for a bit that is clear.
    buttonMask_ = static_cast<std::uint16_t>(buttonMask_ & ~maskBit(code));
    sendJoystickReport();
  }
  if (joystickMode()) {
    return;
  }
  if (isPlain(code) && code != kL2) {
    held_[code].store(0);
  }
  if (record.tap != kNoEntry) {
    tapEntry(*record.tables, record.tap, record.tapAfter);
  }
  const bool toMouse = switches_.udlrToMouse.load() == 1;
  if (code == kR1 && toMouse) {
    r1ReleaseStep();
  } else if (toMouse || record.mouse || buttonMouseBusy()) {
    updateButtonMouse();
  }
}

// The joystick bit first, then the entries with the values the press sent.
void ButtonMapper::letGo(PressRecord& record, UpOrder order) {
  if (record.joystickBit != 0) {
    buttonMask_ = static_cast<std::uint16_t>(buttonMask_ & ~record.joystickBit);
    sendJoystickReport();
  }
  for (int i = 0; i < 2; ++i) {
    const int n = order == UpOrder::kAsSent ? i : 1 - i;
    if (record.entries[n] != kNoEntry) {
      entrySend(record.entries[n], record.values[n], false);
    }
  }
}

bool ButtonMapper::entersLayer(int code, std::uint8_t layer) const {
  if (joystickMode() || !isPlain(code)) {
    return false;
  }
  const RouteCell* cell = chooseRoute(code, conditions(layer));
  return cell != nullptr && (cell->when == RouteWhen::kLayer1 || cell->when == RouteWhen::kLayer2);
}

void ButtonMapper::sendJoystickReport() {
  updateJoystick(platform_, player_, buttonMask_, axisX_, axisY_, axisXRot_, axisYRot_);
}

int ButtonMapper::releaseHeldOutput() {
  std::lock_guard<std::mutex> guard(mutex_);
  const int count = releaseAllLocked();
  platform_.finishOutput();
  return count;
}

int ButtonMapper::releaseAllLocked() {
  int count = 0;
  for (int index = 0; index < kRecords; ++index) {
    PressRecord& record = records_[index];
    // Between two turbo pulses a held face button has no press recorded, yet it is held.
    const bool pulsed = isFaceButton(index) && turbo_.held(index - kFirstFaceCode);
    count += record.active || pulsed ? 1 : 0;
    if (record.active) {
      // The joystick buttons go with the one report below.
      record.joystickBit = 0;
      letGo(record);
      record = PressRecord();
    }
  }
  if (leftDown_) {
    mouseButton(MouseButton::kLeft, false);
  }
  if (rightDown_) {
    mouseButton(MouseButton::kRight, false);
  }
  for (auto& held : held_) {
    held.store(0);
  }
  gridMoved_ = false;
  gridClickPending_ = false;
  r1LeftDown_ = false;
  r2LeftDown_ = false;
  r1DiagonalDone_ = false;
  r2DiagonalDone_ = false;
  turbo_.releaseAll();
  if (buttonMask_ != 0) {
    buttonMask_ = 0;
    // Outside joystick mode the device has been relinquished: a report would only make
    // update joystick acquire it again behind the player's back.
    if (joystickMode()) {
      sendJoystickReport();
    }
  }
  assist_.stopMotionOf(player_);
  return count;
}

int ButtonMapper::releaseButtons(const ButtonBits& buttons) {
  std::lock_guard<std::mutex> guard(mutex_);
  int count = 0;
  bool mouse = false;
  bool report = false;
  const auto letGoRecord = [&](int index) {
    PressRecord& record = records_[index];
    if (!record.active) {
      return false;
    }
    if (record.joystickBit != 0) {
      buttonMask_ = static_cast<std::uint16_t>(buttonMask_ & ~record.joystickBit);
      record.joystickBit = 0;
      report = true;
    }
    letGo(record);
    mouse = mouse || record.mouse;
    record = PressRecord();
    return true;
  };
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (!buttons.has(bit)) {
      continue;
    }
    const int code = bit.code;
    bool held = letGoRecord(code);
    held = held_[code].exchange(0) != 0 || held;
    // Between two turbo pulses a held face button has no press recorded, yet it is held.
    if (isFaceButton(code) && turbo_.held(code - kFirstFaceCode)) {
      turbo_.release(code - kFirstFaceCode);
      held = true;
    }
    count += held ? 1 : 0;
  }
  for (int k = 0; k < 8; ++k) {
    if (buttons.hasPress(k) && letGoRecord(kPlainButtonCount + k)) {
      ++count;
    }
  }
  if (report && joystickMode()) {
    sendJoystickReport();
  }
  // Letting go of nothing is no button event of this player.
  if (!joystickMode() && count > 0 &&
      (mouse || switches_.udlrToMouse.load() == 1 || buttonMouseBusy())) {
    updateButtonMouse();
  }
  return count;
}

void ButtonMapper::centreAxes(bool pad, bool stick) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (pad) {
    axisX_ = kAxisCentre;
    axisY_ = kAxisCentre;
  }
  if (stick) {
    axisXRot_ = kAxisCentre;
    axisYRot_ = kAxisCentre;
  }
  if ((pad || stick) && joystickMode()) {
    sendJoystickReport();
  }
}

// Takes no lock itself, since press() and release() take it and a second lock on the same thread
// would deadlock. Passing the stored owner back keeps the button with its client through every
// pulse.
void ButtonMapper::turboKey(int face, bool down) {
  const int code = kFirstFaceCode + face;
  const std::uint16_t owner = ownerPorts_[code].load();
  if (down) {
    press(code, owner, 0);
  } else {
    release(code, owner, 0);
  }
}

// Codes outside the plain range yield 0, which is no sign of an owner; only plain buttons have a
// port stored.
std::uint16_t ButtonMapper::ownerPort(int code) const {
  return isPlain(code) ? ownerPorts_[code].load() : 0;
}

bool ButtonMapper::held(int code) const {
  return isPlain(code) && held_[code].load() != 0;
}

JoystickState ButtonMapper::joystickState() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return {buttonMask_, axisX_, axisY_, axisXRot_, axisYRot_};
}

void ButtonMapper::enterJoystickMode() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Must come before joystickMode_ is cleared, or a player already in joystick mode would get no
  // report with the buttons up.
  releaseAllLocked();
  joystickMode_.store(0);
  if (platform_.acquireJoystick(player_)) {
    joystickAvailable_.store(1);
    updateJoystick(platform_, player_, buttonMask_, kAxisCentre, kAxisCentre, kAxisCentre,
                   kAxisCentre);
  }
  if (joystickAvailable()) {
    joystickMode_.store(1);
  }
}

void ButtonMapper::leaveJoystickMode() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The order matters: the last report needs the mode still on and the device still acquired.
  releaseAllLocked();
  joystickMode_.store(0);
  platform_.relinquishJoystick(player_);
}

// False tells the caller that the joystick did not take the stick, so handleCirclePad goes on to
// the pointer. Mode and axes are handled under one lock, so a mode change cannot fall between
// them.
bool ButtonMapper::circlePadToJoystick(const AnalogState& stick) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!joystickMode()) {
    return false;
  }
  axisX_ = joystickAxis(stick.x);
  axisY_ = joystickAxis(stick.y);
  sendJoystickReport();
  return true;
}

bool ButtonMapper::cStickToJoystick(const AnalogState& stick) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!joystickMode()) {
    return false;
  }
  axisXRot_ = joystickAxis(stick.x);
  axisYRot_ = joystickAxis(stick.y);
  sendJoystickReport();
  return true;
}

bool ButtonMapper::keepPadPosition(const AnalogState& stick) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Raw stick values go into the fields that circlePadToJoystick fills with scaled ones. They are
  // stored before R1 is looked at, so the position stays current while R1 keeps the cursor from
  // being placed.
  axisX_ = stick.x;
  axisY_ = stick.y;
  return held_[kR1].load() == 0;
}

}  // namespace vorlap
