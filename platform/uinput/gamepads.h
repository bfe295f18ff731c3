#pragma once
// The virtual joysticks of a Linux desktop: one uinput gamepad per player, made when its
// device is acquired and removed when it is relinquished, so that games see a controller
// only while the player is in joystick mode. The X11 and uinput backends both drive them.

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/uinput/devices.h"

namespace vorlap {

class UinputGamepads {
 public:
  explicit UinputGamepads(std::string node = uinput::kDefaultNode);
  ~UinputGamepads();
  UinputGamepads(const UinputGamepads&) = delete;
  UinputGamepads& operator=(const UinputGamepads&) = delete;

  // Device 1 or 2; true when its gamepad exists (made now or held already).
  bool acquire(int device);
  // The position as one report; false when the device is not held or the kernel did not
  // take the events.
  bool update(int device, const JoystickPosition& position);
  // Removes the gamepad; nothing happens when it is not held.
  void relinquish(int device);
  // Empty when the node opens for writing, else why not and what to do about it.
  std::string problem() const;

 private:
  const std::string node_;
  // Held across each call, so that a relinquish never removes a gamepad under an update.
  std::mutex mutex_;
  std::unique_ptr<uinput::Gamepad> pads_[2];
};

}  // namespace vorlap
