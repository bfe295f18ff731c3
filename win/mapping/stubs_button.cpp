/*
 * Gives the button, joystick and turbo functions bodies that do nothing. keyboard_output.cpp,
 * joystick_output.cpp, turbo_worker.cpp and switches.cpp define some of the same functions, so
 * linking them together with these would define those twice.
 */
#include "win/link/player_slot.h"
#include "win/mapping/button_mapper.h"
#include "win/mapping/joystick_output.h"
#include "win/mapping/switches.h"
#include "win/mapping/turbo_worker.h"

namespace vorlap {

void ButtonMapper::press(int, std::uint16_t, std::uint8_t) {}
void ButtonMapper::release(int, std::uint16_t, std::uint8_t) {}
void ButtonMapper::enterJoystickMode() {}
void ButtonMapper::leaveJoystickMode() {}
void ButtonMapper::releaseHeldOutput() {}
void ButtonMapper::entryDown(int) {}
void ButtonMapper::entryUp(int) {}
void ButtonMapper::tapEntry(int, int) {}
void PlayerSlot::handleButtonDatagram(std::uint8_t*, const std::uint8_t*, std::uint16_t) {}
void updateJoystick(int, std::uint16_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void turboWorker(PlayerSlot&, std::shared_ptr<SlotRun>) {}
Switches& switches() {
  // Built on the first call and destroyed at program exit.
  static Switches record;
  return record;
}

}  // namespace vorlap
