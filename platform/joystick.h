#pragma once
// The virtual joystick seam: the four operations through which a player's joystick position
// reaches a virtual joystick device, and which each desktop supplies with devices of its own
// (the vJoy driver on Windows, uinput gamepads on Linux, a record in the tests). The mapping
// reaches them through its platform (Platform::joystick()). Every operation may be called
// from any thread; an implementation serializes its own calls.

#include <cstdint>
#include <string>

namespace vorlap {

// One position of a virtual joystick device: the fields of the driver's report that the
// program fills; the axis values are 16-bit values widened to the report's fields.
struct JoystickPosition {
  std::uint8_t device;
  std::int32_t axisX;
  std::int32_t axisY;
  std::int32_t axisXRot;
  std::int32_t axisYRot;
  std::int32_t buttons;
};

class Joystick {
 public:
  virtual ~Joystick() = default;

  // Takes device 1 or 2 for this program: true when it takes the program's updates from now
  // on. Without a driver, or for any other device, false.
  virtual bool acquire(int device) = 0;
  // Why acquisition fails for every device, in words a user can act on (no driver, no access
  // to it, and the fix); empty when the driver is there.
  virtual std::string problem() = 0;
  // Sends the whole position as one report; false when the device is not held or did not
  // take it.
  virtual bool update(int device, const JoystickPosition& position) = 0;
  // Gives the device back; nothing happens when it is not held.
  virtual void relinquish(int device) = 0;
};

// The devices of a desktop backend that was given none: nothing can be acquired.
class NoJoystick final : public Joystick {
 public:
  bool acquire(int) override { return false; }
  std::string problem() override { return "this output has no virtual joystick devices"; }
  bool update(int, const JoystickPosition&) override { return false; }
  void relinquish(int) override {}
};

}  // namespace vorlap
