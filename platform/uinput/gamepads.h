#pragma once
// The virtual joysticks of a Linux desktop: one uinput gamepad per player, made when its
// device is acquired and removed when it is relinquished, so that games see a controller
// only while the player is in joystick mode. Made once by the desktop's choice at start
// (platform/linux/) and handed to whichever backend it takes, X11 or uinput.

#include <memory>
#include <mutex>
#include <string>

#include "platform/joystick.h"
#include "platform/uinput/devices.h"

namespace vorlap {

class UinputGamepads final : public Joystick {
 public:
  explicit UinputGamepads(std::string node = uinput::kDefaultNode);
  ~UinputGamepads();
  UinputGamepads(const UinputGamepads&) = delete;
  UinputGamepads& operator=(const UinputGamepads&) = delete;

  // Device 1 or 2; true when its gamepad exists (made now or held already).
  bool acquire(int device) override;
  // The position as one report; false when the device is not held or the kernel did not
  // take the events.
  bool update(int device, const JoystickPosition& position) override;
  // Removes the gamepad; nothing happens when it is not held.
  void relinquish(int device) override;
  // Empty when the node opens for writing, else why not and what to do about it.
  std::string problem() override;

 private:
  const std::string node_;
  // Held across each call, so that a relinquish never removes a gamepad under an update.
  std::mutex mutex_;
  std::unique_ptr<uinput::Gamepad> pads_[2];
};

}  // namespace vorlap
