/*
 * Gives the pointer, stick and configuration functions bodies that do nothing; mouse_assist.cpp
 * defines some of the same functions, so one program can link only one of the two.
 */
#include "win/mapping/analog_sticks.h"
#include "win/mapping/mouse_assist.h"

namespace vorlap {

void MouseAssist::loadConfiguration() {}
// Makes the whole press table read as empty.
std::int32_t MouseAssist::pressEntry(int, int) const {
  return 0;
}
void MouseAssist::leftButtonDown() {}
void MouseAssist::leftButtonUp() {}
void MouseAssist::setUpMotion(std::uint8_t, int, int) {}
void MouseAssist::setDesktop(const ScreenRect&) {}
MouseAssist& mouseAssist() {
  static MouseAssist record;
  return record;
}
void updateButtonMouse(ButtonMapper&) {}
void r1ReleaseStep(ButtonMapper&) {}
void mouseMover() {}
void handleCirclePad(PlayerSlot&, const std::uint8_t*) {}
void handleCStick(PlayerSlot&, const std::uint8_t*) {}
void handlePointerMotion(PlayerSlot&, const std::uint8_t*) {}

}  // namespace vorlap
