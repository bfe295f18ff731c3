// The circle-pad, c-stick and pointer-motion datagrams: joystick axes, absolute placement
// inside the foreground window, relative motion.

#include "win/mapping/analog_sticks.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/pad_packet.h"
#include "win/mapping/joystick_output.h"
#include "win/mapping/mouse_assist.h"
#include "win/mapping/switches.h"

namespace vorlap {

namespace {

constexpr long double kFullDeflection = 156.0L;
constexpr long double kAxisCentre = 16384.0L;
constexpr std::int32_t kAxisEnd = 32768;
// C-stick positions inside this square stop the motion.
constexpr int kDeadZone = 10;

// A stick value on a joystick axis: -156 gives 0, 0 the centre 16384, +156 the end 32768.
// Values beyond full deflection stay at the ends instead of wrapping round in the report's
// 16 bits.
std::int32_t joystickAxis(int value) {
  const auto axis = static_cast<std::int32_t>(value / kFullDeflection * kAxisCentre + kAxisCentre);
  return std::clamp<std::int32_t>(axis, 0, kAxisEnd);
}

// Called with the mapper's lock held.
void sendJoystick(ButtonMapper& mapper) {
  updateJoystick(mapper.playerNumber.load(), mapper.buttonMask, mapper.axisX, mapper.axisY,
                 mapper.axisXRot, mapper.axisYRot);
}

// A centred stick puts the cursor in the middle of the window, full right on its right edge
// and full up on its top edge.
void placeCursor(const AnalogState& stick) {
  MouseAssist& assist = mouseAssist();
  const WindowRect16 window = assist.readTargetWindow();
  const long double across = (stick.x + kFullDeflection) / (2 * kFullDeflection);
  const long double up = (stick.y + kFullDeflection) / (2 * kFullDeflection);
  const Point16 target{
      low16(static_cast<long long>(across * (window.right - window.left) + window.left)),
      low16(static_cast<long long>(window.bottom - up * (window.bottom - window.top)))};
  assist.setTarget(target);
  platform().setCursorPosition(target.x, target.y);
}

}  // namespace

void handleCirclePad(PlayerSlot& slot, const std::uint8_t* datagram) {
  const AnalogState stick = decodeAnalog(datagram);
  ButtonMapper& mapper = slot.mapper;
  {
    std::lock_guard<std::mutex> guard(mapper.mutex);
    if (mapper.joystickMode.load() != 0) {
      mapper.axisX = joystickAxis(stick.x);
      mapper.axisY = joystickAxis(stick.y);
      sendJoystick(mapper);
      return;
    }
    if (switches().padToMouse.load() != 1) {
      return;
    }
    mapper.axisX = stick.x;
    mapper.axisY = stick.y;
    // R1 belongs to the grid moves of the button mouse.
    if (mapper.held[kR1].load() != 0) {
      return;
    }
  }
  placeCursor(stick);
  if (switches().padDetectColor.load() == 1) {
    mouseAssist().detectColour();
  }
}

void handleCStick(PlayerSlot& slot, const std::uint8_t* datagram) {
  const AnalogState stick = decodeAnalog(datagram);
  ButtonMapper& mapper = slot.mapper;
  {
    std::lock_guard<std::mutex> guard(mapper.mutex);
    if (mapper.joystickMode.load() != 0) {
      mapper.axisXRot = joystickAxis(stick.x);
      mapper.axisYRot = joystickAxis(stick.y);
      sendJoystick(mapper);
      return;
    }
  }
  if (std::abs(stick.x) <= kDeadZone && std::abs(stick.y) <= kDeadZone) {
    mouseAssist().stopMotion();
    return;
  }
  mouseAssist().setUpMotion(stick.flags, datagram[2], datagram[3]);
}

void handlePointerMotion(PlayerSlot&, const std::uint8_t* datagram) {
  mouseAssist().setUpMotion(datagram[1], datagram[2], datagram[3]);
}

}  // namespace vorlap
