// The circle-pad, c-stick and pointer-motion datagrams: joystick axes, absolute placement
// inside the foreground window, relative motion.

#include "mapping/analog_sticks.h"

#include <cstdlib>

#include "net/pad_packet.h"

namespace vorlap {

namespace {

// C-stick positions inside this square stop the motion.
constexpr int kDeadZone = 10;

}  // namespace

bool handleCirclePad(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram) {
  const AnalogState stick = decodeAnalog(datagram);
  if (mapper.circlePadToJoystick(stick)) {
    return true;
  }
  if (assist.switches().padToMouse.load() != 1 || !mapper.keepPadPosition(stick)) {
    return false;
  }
  assist.placeCursor(stick);
  if (assist.switches().padDetectColor.load() == 1) {
    assist.detectColour();
  }
  return false;
}

bool handleCStick(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                  const SenderId& sender) {
  const AnalogState stick = decodeAnalog(datagram);
  if (mapper.cStickToJoystick(stick)) {
    return true;
  }
  if (std::abs(stick.x) <= kDeadZone && std::abs(stick.y) <= kDeadZone) {
    assist.stopMotion();
    return false;
  }
  assist.setUpMotion(stick.flags, datagram[2], datagram[3],
                     MotionOwner{mapper.player(), sender, true});
  return false;
}

void handlePointerMotion(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                         const SenderId& sender) {
  assist.setUpMotion(datagram[1], datagram[2], datagram[3],
                     MotionOwner{mapper.player(), sender, true});
}

}  // namespace vorlap
