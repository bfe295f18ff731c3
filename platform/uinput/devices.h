#pragma once
// Kernel input devices made through uinput: a keyboard, a relative mouse, an absolute pointer
// and the players' gamepads. Unlike synthetic X events they reach every program, under X11 and
// Wayland alike, because to the desktop they are plugged-in hardware.
//
// Every device object may be called from several threads: each call writes its events and the
// closing SYN_REPORT as one sequence that no other call on the same device interleaves with.
// Nothing here throws. Destroying an object removes its device from the system.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mouse_button.h"

namespace vorlap::uinput {

// Set up by every desktop that allows uinput; the factories take another node for tests.
constexpr const char* kDefaultNode = "/dev/uinput";

// All devices share one vendor and product id (pid.codes' shared vendor id and its test
// product) and tell themselves apart by name.
constexpr std::uint16_t kVendorId = 0x1209;
constexpr std::uint16_t kProductId = 0x0001;

// The evdev KEY_* code of a Set 1 scan code; 0 where the value names no key. Values below 256
// are plain make codes (72 is keypad 8); 0xE000 + code is the key whose make code follows the
// 0xE0 prefix (0xE048 is Up). Break codes (0x80 and above) and the power keys name no key.
int evdevKeyOfScanCode(std::uint16_t scanCode) noexcept;

// Empty when `node` can be opened for writing, else why not, as the factories would report it
// ("cannot open /dev/uinput: Permission denied").
std::string unavailableReason(const std::string& node = kDefaultNode);

// What a user does about an unavailable node, to follow that reason in messages. The rule
// makes the node exist and gives the user of the seat access to it; the module makes the
// kernel's side of it.
constexpr const char* kAccessFix =
    "to use uinput, install the udev rule 70-vorlap-uinput.rules and run modprobe uinput "
    "(README, section \"Linux outputs\")";

class Device;

// "Vorlap keyboard": every key that evdevKeyOfScanCode names.
class Keyboard {
 public:
  // nullptr when the device cannot be made; `error` then says why, naming the node.
  static std::unique_ptr<Keyboard> create(std::string& error,
                                          const std::string& node = kDefaultNode);
  ~Keyboard();

  // One key event and a SYN_REPORT. False when nothing was sent (a code the device does not
  // have) or the kernel did not take the events.
  bool key(int evdevCode, bool down) noexcept;

 private:
  explicit Keyboard(std::unique_ptr<Device> device);
  std::unique_ptr<Device> device_;
};

// "Vorlap mouse": three buttons and relative motion.
class Mouse {
 public:
  static std::unique_ptr<Mouse> create(std::string& error, const std::string& node = kDefaultNode);
  ~Mouse();

  // The button event and a SYN_REPORT; false when the kernel did not take them.
  bool button(MouseButton which, bool down) noexcept;
  // Relative motion in pixels before the desktop's pointer acceleration, as from a real mouse;
  // then a SYN_REPORT. A zero component sends no event of its axis.
  bool move(int dx, int dy) noexcept;

 private:
  explicit Mouse(std::unique_ptr<Device> device);
  std::unique_ptr<Device> device_;
};

// "Vorlap pointer": absolute coordinates over the whole desktop, one unit per pixel. Desktops
// treat it like the absolute USB pointer of a virtual machine.
class AbsolutePointer {
 public:
  // nullptr with an error also when width or height is below 1.
  static std::unique_ptr<AbsolutePointer> create(int width, int height, std::string& error,
                                                 const std::string& node = kDefaultNode);
  ~AbsolutePointer();

  // Places the pointer at desktop pixel (x, y), held to 0..width-1 and 0..height-1, then a
  // SYN_REPORT; also when this device put it there last, since the mouse may have moved it
  // away since. False when the kernel did not take the events.
  bool moveTo(int x, int y) noexcept;

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

 private:
  AbsolutePointer(std::unique_ptr<Device> device, int width, int height);
  std::unique_ptr<Device> device_;
  const int width_;
  const int height_;
  std::mutex mutex_;
  // The place the kernel holds for the device; it starts at the axes' initial values.
  int x_ = 0;
  int y_ = 0;
};

constexpr int kGamepadButtons = 14;
constexpr int kGamepadAxisMax = 32768;
constexpr int kGamepadAxisCentre = kGamepadAxisMax / 2;

// The evdev code of joystick button 1..14 on a gamepad (by position: the hand-held's B, at the
// bottom, is what SDL calls A); 0 for any other number.
int gamepadButtonCode(int button) noexcept;

// "Vorlap gamepad 1" or "Vorlap gamepad 2": the 14 joystick buttons laid out as a standard
// gamepad, so that SDL and game launchers take it for a game controller, and the axes X, Y
// (left stick) and X rotation, Y rotation (right stick) over 0..32768, starting centred.
class Gamepad {
 public:
  // nullptr with an error also when player is neither 1 nor 2.
  static std::unique_ptr<Gamepad> create(int player, std::string& error,
                                         const std::string& node = kDefaultNode);
  ~Gamepad();

  // The whole state: bit n of buttonMask is joystick button n+1 (bits 14 and 15 are not
  // buttons), each axis held to 0..32768; then one SYN_REPORT. The kernel passes on only what
  // changed, and splits more than 12 changes into two reports. False when the kernel did not
  // take the events.
  bool update(std::uint16_t buttonMask, int x, int y, int rx, int ry) noexcept;

  int player() const noexcept { return player_; }

 private:
  Gamepad(std::unique_ptr<Device> device, int player);
  std::unique_ptr<Device> device_;
  const int player_;
};

// The names under which the devices appear to programs.
constexpr const char* kKeyboardName = "Vorlap keyboard";
constexpr const char* kMouseName = "Vorlap mouse";
constexpr const char* kPointerName = "Vorlap pointer";
std::string gamepadName(int player);

}  // namespace vorlap::uinput
