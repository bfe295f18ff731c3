#include "mapping/joystick_output.h"

#include <mutex>

namespace vorlap {

namespace {

// One update (and its re-acquisition) at a time, for both devices and every thread.
std::mutex driverMutex;

constexpr std::int32_t kAxisMax = 32768;

// An axis value outside the device's range would wrap in its 16 bits and throw the stick to
// the far opposite side; the stick stops at the end instead. This also covers the raw stick
// values that pointer placement leaves in the axis fields in keyboard+mouse mode.
std::int32_t axisValue(std::int32_t value) {
  return value < 0 ? 0 : (value > kAxisMax ? kAxisMax : value);
}

}  // namespace

void updateJoystick(Platform& platform, int device, std::uint16_t buttons, std::int32_t x,
                    std::int32_t y, std::int32_t xRotation, std::int32_t yRotation) {
  JoystickPosition report{};
  report.device = static_cast<std::uint8_t>(device);
  report.axisX = axisValue(x);
  report.axisY = axisValue(y);
  report.axisXRot = axisValue(xRotation);
  report.axisYRot = axisValue(yRotation);
  report.buttons = buttons;
  std::lock_guard<std::mutex> guard(driverMutex);
  // A device that refuses an update is asked once to take this program's updates again; the
  // position itself is not sent twice, the next change brings a fresh one.
  if (!platform.updateJoystick(device, report)) {
    platform.acquireJoystick(device);
  }
}

}  // namespace vorlap
