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

void handleCirclePad(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram) {
  const AnalogState stick = decodeAnalog(datagram);
  if (mapper.circlePadToJoystick(stick)) {
    return;
  }
  // The switch is tested first, so with it off the pad position is not even stored.
  // keepPadPosition stores the position also while R1 is held, but then returns false, and the
  // cursor is not placed.
  if (assist.switches().padToMouse.load() != 1 || !mapper.keepPadPosition(stick)) {
    return;
  }
  assist.placeCursor(stick);
  if (assist.switches().padDetectColor.load() == 1) {
    assist.detectColour();
  }
}

void handleCStick(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                  std::uint16_t senderPort) {
  const AnalogState stick = decodeAnalog(datagram);
  if (mapper.cStickToJoystick(stick)) {
    return;
  }
  // Both axes must lie within the square, edges included: (10, -10) stops the motion, (11, 0) goes
  // on to setUpMotion. Joystick mode has already returned, so its axes get small deflections too.
  if (std::abs(stick.x) <= kDeadZone && std::abs(stick.y) <= kDeadZone) {
    assist.stopMotion();
    return;
  }
  // Passes the raw bytes 2 and 3; the decoded x and y serve only the joystick axes and the dead
  // zone.
  assist.setUpMotion(stick.flags, datagram[2], datagram[3],
                     MotionOwner{mapper.player(), senderPort, true});
}

void handlePointerMotion(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                         std::uint16_t senderPort) {
  assist.setUpMotion(datagram[1], datagram[2], datagram[3],
                     MotionOwner{mapper.player(), senderPort, true});
}

}  // namespace vorlap
