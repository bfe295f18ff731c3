/*
 * Turns one logical button press or release at a time into output, either as a bit in the joystick
 * report or as downs and ups of numbered press-table entries. press and release take the mapper's
 * lock, look at the mode, and in keyboard and mouse mode hand the code to a routing function that
 * picks the entry from the switches, the layer and the held flags. Entering or leaving joystick
 * mode and letting go of held output take the same lock, so none of them can interleave with a
 * routing in progress.
 */
#include "win/mapping/button_mapper.h"

#include "win/mapping/joystick_output.h"
#include "win/mapping/mouse_assist.h"
#include "win/mapping/switches.h"

namespace vorlap {

namespace {

// The same value a stick at rest gives in the analog handlers: 0 / 156 * 16384 + 16384.
constexpr std::int32_t kAxisCentre = 16384;

// Guards the per-button arrays, which have one element for each of the codes 0 to 13.
bool isPlain(int code) {
  return code >= 0 && code < kPlainButtonCount;
}

// Codes 100..120 also act on the press table, in both modes.
bool actsOnPressTable(int code) {
  return code >= 100 && code <= 120;
}

// The shift is done in 32 bits and then cut to 16, so remainders 16 to 31 give an empty mask. Code
// 105 gives bit 9, the same bit as R1, while code 112 gives remainder 16 and so no bit.
std::uint16_t maskBit(int code) {
  return static_cast<std::uint16_t>(1u << (static_cast<unsigned>(code) % 32u));
}

// The switches the routing reads, taken once per press or release.
struct RoutingSwitches {
  bool toMouse;
  bool udlrCombine;
  bool ybxaCombine;
  bool selectStartCombine;
};

// A switch counts as on only at exactly 1. One snapshot serves both the routing and the
// button-mouse update after it, so a switch changed on the panel meanwhile cannot split a single
// event.
RoutingSwitches readSwitches() {
  const Switches& s = switches();
  return {s.udlrToMouse.load() == 1, s.udlrCombine.load() == 1, s.ybxaCombine.load() == 1,
          s.selectStartCombine.load() == 1};
}

// The press column of the keyboard+mouse routing.
void routePress(ButtonMapper& mapper, int code, std::uint8_t layer, const RoutingSwitches& on) {
  std::atomic<std::uint8_t>* held = mapper.held;
  const bool l1 = held[kL1].load() == 1;
  const bool r1 = held[kR1].load() == 1;
  switch (code) {
    case kUp:
    case kDown:
    case kLeft:
    case kRight: {
      const int i = code - kUp;
      // Recorded before the early return, so the flag is up to date when press goes on to the
      // button mouse.
      held[code].store(1);
      if (on.toMouse) {
        return;
      }
      // L1 wins when both modifiers are held, and either combination wins over the layer.
      if (on.udlrCombine && l1) {
        mapper.entryDown(31 + i);
      } else if (on.udlrCombine && r1) {
        mapper.entryDown(35 + i);
      } else if (layer == 1) {
        // The other layer's pair is let go first, so one direction is not held through both
        // layers. The companion then goes down before the direction: Right on layer 1 lifts 48 and
        // 52, then presses 43 and 47.
        mapper.entryUp(kLayer2Companion);
        mapper.entryUp(49 + i);
        mapper.entryDown(kLayer1Companion);
        mapper.entryDown(44 + i);
      } else if (layer == 2) {
        mapper.entryUp(kLayer1Companion);
        mapper.entryUp(44 + i);
        mapper.entryDown(kLayer2Companion);
        mapper.entryDown(49 + i);
      } else {
        mapper.entryDown(i);
      }
      return;
    }
    case kY:
    case kB:
    case kX:
    case kA: {
      const int j = code - kY;
      if (on.ybxaCombine && l1) {
        mapper.entryDown(23 + j);
      } else if (on.ybxaCombine && r1) {
        mapper.entryDown(27 + j);
      } else {
        mapper.entryDown(4 + j);
      }
      held[code].store(1);
      return;
    }
    case kL1:
      held[kL1].store(1);
      // With either combination switch on, L1 is only a modifier: the flag is set but its own
      // entry 8 stays silent.
      if (!on.ybxaCombine && !on.udlrCombine) {
        mapper.entryDown(8);
      }
      return;
    case kR1:
      held[kR1].store(1);
      // R1 also stays silent while the directions drive the mouse.
      if (!on.toMouse && !on.ybxaCombine && !on.udlrCombine) {
        mapper.entryDown(9);
      }
      return;
    case kSelect:
    case kStart: {
      const bool start = code == kStart;
      held[code].store(1);
      if (on.selectStartCombine && l1) {
        mapper.entryDown(start ? 40 : 39);
      } else if (on.selectStartCombine && r1) {
        mapper.entryDown(start ? 42 : 41);
      } else {
        mapper.entryDown(code);
      }
      return;
    }
    case kL2:
      mapper.entryDown(12);
      return;
    case kR2:
      held[kR2].store(1);
      mapper.entryDown(13);
      return;
    default:
      return;
  }
}

// The release column of the keyboard+mouse routing. The held flags are read at release time,
// so a modifier let go first changes what a later release chooses.
void routeRelease(ButtonMapper& mapper, int code, std::uint8_t layer, const RoutingSwitches& on) {
  std::atomic<std::uint8_t>* held = mapper.held;
  const bool l1 = held[kL1].load() == 1;
  const bool r1 = held[kR1].load() == 1;
  switch (code) {
    case kUp:
    case kDown:
    case kLeft:
    case kRight: {
      const int i = code - kUp;
      held[code].store(0);
      if (on.toMouse) {
        return;
      }
      if (on.udlrCombine && l1) {
        mapper.entryUp(31 + i);
      } else if (on.udlrCombine && r1) {
        mapper.entryUp(35 + i);
      } else if (layer == 2) {
        // The reverse of the press order: the direction goes up while its companion is still down.
        mapper.entryUp(49 + i);
        mapper.entryUp(kLayer2Companion);
      } else if (layer == 1) {
        mapper.entryUp(44 + i);
        mapper.entryUp(kLayer1Companion);
      } else {
        mapper.entryUp(i);
      }
      return;
    }
    case kY:
    case kB:
    case kX:
    case kA: {
      const int j = code - kY;
      if (on.ybxaCombine && l1) {
        mapper.entryUp(23 + j);
        // The tap follows the up of the button's own entry. When it taps it blocks with the
        // mapper's lock held, so other presses and releases of this player wait, and the button's
        // held flag stays 1 until it is over.
        mapper.tapEntry(kTapL1, 23 + j);
      } else if (on.ybxaCombine && r1) {
        mapper.entryUp(27 + j);
        mapper.tapEntry(kTapR1, 27 + j);
      } else {
        mapper.entryUp(4 + j);
        mapper.tapEntry(kTapPlain, 4 + j);
      }
      held[code].store(0);
      return;
    }
    case kL1:
      held[kL1].store(0);
      if (!on.ybxaCombine && !on.udlrCombine) {
        mapper.entryUp(8);
      }
      return;
    case kR1:
      held[kR1].store(0);
      if (on.toMouse) {
        // The flag is already 0 here, and release still runs the button-mouse update after this
        // step.
        r1ReleaseStep(mapper);
      } else if (!on.ybxaCombine && !on.udlrCombine) {
        mapper.entryUp(9);
      }
      return;
    case kSelect:
    case kStart: {
      const bool start = code == kStart;
      if (!start) {
        held[code].store(0);
      }
      if (on.selectStartCombine && l1) {
        mapper.entryUp(start ? 40 : 39);
      } else if (on.selectStartCombine && r1) {
        mapper.entryUp(start ? 42 : 41);
      } else {
        mapper.entryUp(code);
      }
      if (start) {
        held[code].store(0);
      }
      return;
    }
    case kL2:
      mapper.entryUp(12);
      return;
    case kR2:
      held[kR2].store(0);
      mapper.entryUp(13);
      return;
    default:
      return;
  }
}

}  // namespace

void ButtonMapper::press(int code, std::uint16_t senderPort, std::uint8_t layer) {
  std::lock_guard<std::mutex> guard(mutex);
  // Done ahead of the mode split, so the owner is known in both modes. The range test keeps codes
  // of 100 and up from indexing past the array.
  if (isPlain(code)) {
    ownerPorts[code].store(senderPort);
  }
  if (joystickMode.load() == 1) {
    buttonMask = static_cast<std::uint16_t>(buttonMask | maskBit(code));
    sendJoystickReport();
  } else {
    const RoutingSwitches on = readSwitches();
    routePress(*this, code, layer, on);
    // Must follow the routing, which has just brought the held flags up to date.
    if (on.toMouse) {
      updateButtonMouse(*this);
    }
  }
  if (actsOnPressTable(code)) {
    // Code 105 becomes entry 19, and the whole range covers entries 14 to 34. Entries 23 to 34 are
    // also used by the combinations above, so a change to one of them affects both uses.
    entryDown(code - kPress1 + kFirstPressIndex);
  }
}

// The sender port is not used: a release leaves the recorded owner as it is.
void ButtonMapper::release(int code, std::uint16_t, std::uint8_t layer) {
  std::lock_guard<std::mutex> guard(mutex);
  if (joystickMode.load() == 1) {
    buttonMask = static_cast<std::uint16_t>(buttonMask & ~maskBit(code));
    sendJoystickReport();
  } else {
    const RoutingSwitches on = readSwitches();
    routeRelease(*this, code, layer, on);
    if (on.toMouse) {
      updateButtonMouse(*this);
    }
  }
  if (actsOnPressTable(code)) {
    entryUp(code - kPress1 + kFirstPressIndex);
  }
}

// Needs the mapper's lock held. A report carries the whole state, so a button change sends the
// current axes again.
void ButtonMapper::sendJoystickReport() {
  updateJoystick(playerNumber.load(), buttonMask, axisX, axisY, axisXRot, axisYRot);
}

void ButtonMapper::enterJoystickMode() {
  std::lock_guard<std::mutex> guard(mutex);
  joystickMode.store(0);
  const int device = playerNumber.load();
  if (platform().acquireJoystick(device)) {
    joystickAvailable.store(1);
    updateJoystick(device, buttonMask, kAxisCentre, kAxisCentre, kAxisCentre, kAxisCentre);
  }
  // A flag set by an earlier successful call counts too, so the mode can come on even if this
  // acquire failed.
  if (joystickAvailable.load() == 1) {
    joystickMode.store(1);
  } else {
    keyboardRecord.reset();
  }
}

void ButtonMapper::leaveJoystickMode() {
  std::lock_guard<std::mutex> guard(mutex);
  // Cleared before the device is given up; the button mask is left unchanged.
  joystickMode.store(0);
  platform().relinquishJoystick(playerNumber.load());
  keyboardRecord.reset();
}

void ButtonMapper::releaseHeldOutput() {
  std::lock_guard<std::mutex> guard(mutex);
  // Taken out first: keyUp and mouseButton below edit the same records.
  const std::vector<std::uint16_t> keys = std::move(keysDown_);
  keysDown_.clear();
  // Keys go up in the order they went down.
  for (const std::uint16_t scanCode : keys) {
    keyUp(scanCode);
  }
  if (leftButtonDown_) {
    mouseButton(kMouseLeftUp);
  }
  if (rightButtonDown_) {
    mouseButton(kMouseRightUp);
  }
  // Bits can be left over from joystick mode, since leaving it does not clear them, so the mask is
  // emptied in either mode.
  if (buttonMask != 0) {
    buttonMask = 0;
    // Outside joystick mode the device has been relinquished: a report would only make
    // update joystick acquire it again behind the player's back.
    if (joystickMode.load() == 1) {
      sendJoystickReport();
    }
  }
}

}  // namespace vorlap
