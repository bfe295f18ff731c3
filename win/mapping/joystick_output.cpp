#include "win/mapping/joystick_output.h"

#include <mutex>

#include "win/platform/platform.h"

namespace vorlap {

namespace {

// One update (and its re-acquisition) at a time, for both devices and every thread.
std::mutex driverMutex;

std::int32_t low16(std::int32_t value) {
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void updateJoystick(int device, std::uint16_t buttons, std::int32_t x, std::int32_t y,
                    std::int32_t xRotation, std::int32_t yRotation) {
  JoystickPosition report{};
  report.device = static_cast<std::uint8_t>(device);
  report.axisX = low16(x);
  report.axisY = low16(y);
  report.axisXRot = low16(xRotation);
  report.axisYRot = low16(yRotation);
  report.buttons = buttons;
  std::lock_guard<std::mutex> guard(driverMutex);
  // A device that refuses an update is asked once to take this program's updates again; the
  // position itself is not sent twice, the next change brings a fresh one.
  if (!platform().updateJoystick(device, report)) {
    platform().acquireJoystick(device);
  }
}

}  // namespace vorlap
