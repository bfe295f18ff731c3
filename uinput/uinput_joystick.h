#pragma once
// The virtual joystick devices of a Linux desktop: one kernel uinput device per player, with
// buttons 1 to 14 and the axes X, Y, X rotation and Y rotation over 0..32768. Where the uinput
// node cannot be opened, acquisition fails and the players stay in keyboard-and-mouse mode.

#include <cstdint>
#include <mutex>
#include <string>

#include "win/platform/platform.h"

namespace vorlap::uinput {

constexpr int kJoystickButtons = 14;
constexpr int kJoystickAxisMax = 32768;

// The name under which device 1 or 2 appears to programs ("Vorlap virtual joystick 1").
std::string joystickDeviceName(int device);

// A report's axis value is the low 16 bits of what the mapping computed, which may lie below
// 0 or above 32768 (sticks beyond full deflection). The value is read back as the number
// nearest the axis centre with those low bits, then held to the axis range.
int joystickAxisValue(std::int32_t reported);

class UinputJoysticks {
 public:
  explicit UinputJoysticks(std::string nodePath = "/dev/uinput");
  ~UinputJoysticks();
  UinputJoysticks(const UinputJoysticks&) = delete;
  UinputJoysticks& operator=(const UinputJoysticks&) = delete;

  // Device 1 or 2; true when the device exists (created now or held already).
  bool acquire(int device);
  // False when the device is not held or the kernel did not take the events.
  bool update(int device, const JoystickPosition& position);
  // Removes the device; nothing happens when it is not held.
  void relinquish(int device);
  // Why devices cannot be created here; empty when the node opens for writing.
  std::string problem() const;

 private:
  int& descriptor(int device);

  const std::string nodePath_;
  std::mutex mutex_;
  int descriptors_[2] = {-1, -1};
};

}  // namespace vorlap::uinput
