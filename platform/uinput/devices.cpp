#include "platform/uinput/devices.h"

#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/uinput/device.h"

namespace vorlap::uinput {

namespace {

struct FreeDescription {
  void operator()(libevdev* description) const { libevdev_free(description); }
};
using Description = std::unique_ptr<libevdev, FreeDescription>;

// A description with the name and ids every device shares; nullptr when memory runs out.
Description describe(const std::string& name, std::string& error) {
  Description description(libevdev_new());
  if (!description) {
    error = failure("cannot describe \"" + name + "\"", ENOMEM);
    return nullptr;
  }
  libevdev_set_name(description.get(), name.c_str());
  libevdev_set_id_bustype(description.get(), BUS_USB);
  libevdev_set_id_vendor(description.get(), kVendorId);
  libevdev_set_id_product(description.get(), kProductId);
  libevdev_set_id_version(description.get(), 1);
  return description;
}

void enableKey(libevdev* description, unsigned int code) {
  libevdev_enable_event_code(description, EV_KEY, code, nullptr);
}

void enableAxis(libevdev* description, unsigned int code, int maximum, int value) {
  input_absinfo axis{};
  axis.minimum = 0;
  axis.maximum = maximum;
  axis.value = value;
  libevdev_enable_event_code(description, EV_ABS, code, &axis);
}

// The face buttons go by their place on a hand-held, as SDL (and with it most games and
// Steam) reads a gamepad that is neither Sony's nor in its database: B at the bottom is A in
// SDL, A on the right is B, Y on the left is X and X at the top is Y. SDL takes the left
// button from BTN_X and the top one from BTN_Y, as the Xbox pad driver reports them, although
// the kernel also names these two codes BTN_NORTH and BTN_WEST.
constexpr std::uint16_t kGamepadButtonCodes[kGamepadButtons] = {
    BTN_DPAD_UP,     // 1 Up
    BTN_DPAD_DOWN,   // 2 Down
    BTN_DPAD_LEFT,   // 3 Left
    BTN_DPAD_RIGHT,  // 4 Right
    BTN_X,           // 5 Y
    BTN_A,           // 6 B
    BTN_Y,           // 7 X
    BTN_B,           // 8 A
    BTN_TL,          // 9 L1
    BTN_TR,          // 10 R1
    BTN_SELECT,      // 11 SELECT
    BTN_START,       // 12 START
    BTN_TL2,         // 13 L2
    BTN_TR2,         // 14 R2
};
constexpr std::uint16_t kGamepadAxes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY};

// The keys of the scan code table, which are the keys the keyboard device has.
bool tableHasKey(int evdevCode) {
  static const std::bitset<KEY_CNT> keys = [] {
    std::bitset<KEY_CNT> all;
    for (int scanCode = 0; scanCode <= std::numeric_limits<std::uint16_t>::max(); ++scanCode) {
      all.set(std::size_t(evdevKeyOfScanCode(std::uint16_t(scanCode))));
    }
    all.reset(KEY_RESERVED);
    return all;
  }();
  return evdevCode > 0 && evdevCode < KEY_CNT && keys.test(std::size_t(evdevCode));
}

}  // namespace

Keyboard::Keyboard(std::unique_ptr<Device> device) : device_(std::move(device)) {}
Keyboard::~Keyboard() = default;

std::unique_ptr<Keyboard> Keyboard::create(std::string& error, const std::string& node) {
  Description description = describe(kKeyboardName, error);
  if (!description) {
    return nullptr;
  }
  for (int key = 1; key < KEY_CNT; ++key) {
    if (tableHasKey(key)) {
      enableKey(description.get(), unsigned(key));
    }
  }
  std::unique_ptr<Device> device = Device::create(description.get(), node, error);
  return device ? std::unique_ptr<Keyboard>(new Keyboard(std::move(device))) : nullptr;
}

bool Keyboard::key(int evdevCode, bool down) noexcept {
  // The kernel would drop a key the device lacks; checking here saves the writes.
  if (!tableHasKey(evdevCode)) {
    return false;
  }
  return device_->send({{EV_KEY, std::uint16_t(evdevCode), down ? 1 : 0}});
}

Mouse::Mouse(std::unique_ptr<Device> device) : device_(std::move(device)) {}
Mouse::~Mouse() = default;

std::unique_ptr<Mouse> Mouse::create(std::string& error, const std::string& node) {
  Description description = describe(kMouseName, error);
  if (!description) {
    return nullptr;
  }
  for (unsigned int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
    enableKey(description.get(), code);
  }
  libevdev_enable_event_code(description.get(), EV_REL, REL_X, nullptr);
  libevdev_enable_event_code(description.get(), EV_REL, REL_Y, nullptr);
  std::unique_ptr<Device> device = Device::create(description.get(), node, error);
  return device ? std::unique_ptr<Mouse>(new Mouse(std::move(device))) : nullptr;
}

bool Mouse::button(MouseButton which, bool down) noexcept {
  std::uint16_t code = BTN_LEFT;
  switch (which) {
    case MouseButton::kLeft:
      break;
    case MouseButton::kRight:
      code = BTN_RIGHT;
      break;
    case MouseButton::kMiddle:
      code = BTN_MIDDLE;
      break;
  }
  return device_->send({{EV_KEY, code, down ? 1 : 0}});
}

bool Mouse::move(int dx, int dy) noexcept {
  Event events[2];
  std::size_t count = 0;
  if (dx != 0) {
    events[count++] = {EV_REL, REL_X, dx};
  }
  if (dy != 0) {
    events[count++] = {EV_REL, REL_Y, dy};
  }
  return device_->send(events, count);
}

AbsolutePointer::AbsolutePointer(std::unique_ptr<Device> device, int width, int height)
    : device_(std::move(device)), width_(width), height_(height) {}
AbsolutePointer::~AbsolutePointer() = default;

std::unique_ptr<AbsolutePointer> AbsolutePointer::create(int width, int height, std::string& error,
                                                         const std::string& node) {
  if (width < 1 || height < 1) {
    error = "no pointer for a desktop of " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels";
    return nullptr;
  }
  Description description = describe(kPointerName, error);
  if (!description) {
    return nullptr;
  }
  // Absolute axes with a mouse button and without INPUT_PROP_DIRECT: udev and libinput class
  // this as an absolute mouse (like a virtual machine's USB tablet), not as a touch screen.
  enableAxis(description.get(), ABS_X, width - 1, 0);
  enableAxis(description.get(), ABS_Y, height - 1, 0);
  enableKey(description.get(), BTN_LEFT);
  std::unique_ptr<Device> device = Device::create(description.get(), node, error);
  return device ? std::unique_ptr<AbsolutePointer>(
                      new AbsolutePointer(std::move(device), width, height))
                : nullptr;
}

bool AbsolutePointer::moveTo(int x, int y) noexcept {
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  std::lock_guard<std::mutex> hold(mutex_);
  Event events[3];
  std::size_t count = 0;
  // The kernel drops a value equal to the one it holds, but the relative mouse may have moved
  // the pointer away since: a step aside within the same report makes the place go out again.
  if (x == x_ && y == y_) {
    if (width_ > 1) {
      events[count++] = {EV_ABS, ABS_X, x + (x + 1 < width_ ? 1 : -1)};
    } else if (height_ > 1) {
      events[count++] = {EV_ABS, ABS_Y, y + (y + 1 < height_ ? 1 : -1)};
    }
  }
  events[count++] = {EV_ABS, ABS_X, x};
  events[count++] = {EV_ABS, ABS_Y, y};
  x_ = x;
  y_ = y;
  return device_->send(events, count);
}

int gamepadButtonCode(int button) noexcept {
  return button >= 1 && button <= kGamepadButtons ? kGamepadButtonCodes[button - 1] : 0;
}

std::string gamepadName(int player) {
  return "Vorlap gamepad " + std::to_string(player);
}

Gamepad::Gamepad(std::unique_ptr<Device> device, int player)
    : device_(std::move(device)), player_(player) {}
Gamepad::~Gamepad() = default;

std::unique_ptr<Gamepad> Gamepad::create(int player, std::string& error, const std::string& node) {
  if (player != 1 && player != 2) {
    error = "no gamepad for player " + std::to_string(player);
    return nullptr;
  }
  Description description = describe(gamepadName(player), error);
  if (!description) {
    return nullptr;
  }
  for (std::uint16_t code : kGamepadButtonCodes) {
    enableKey(description.get(), code);
  }
  for (std::uint16_t axis : kGamepadAxes) {
    enableAxis(description.get(), axis, kGamepadAxisMax, kGamepadAxisCentre);
  }
  std::unique_ptr<Device> device = Device::create(description.get(), node, error);
  return device ? std::unique_ptr<Gamepad>(new Gamepad(std::move(device), player)) : nullptr;
}

bool Gamepad::update(std::uint16_t buttonMask, int x, int y, int rx, int ry) noexcept {
  Event events[kGamepadButtons + 4];
  std::size_t count = 0;
  for (int i = 0; i < kGamepadButtons; ++i) {
    events[count++] = {EV_KEY, kGamepadButtonCodes[i], (buttonMask >> i) & 1};
  }
  const int axes[] = {x, y, rx, ry};
  for (int i = 0; i < 4; ++i) {
    events[count++] = {EV_ABS, kGamepadAxes[i], std::clamp(axes[i], 0, kGamepadAxisMax)};
  }
  return device_->send(events, count);
}

}  // namespace vorlap::uinput
