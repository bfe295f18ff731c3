/*
 * Creates up to two virtual joysticks through the kernel's uinput node and feeds them complete
 * reports. An open descriptor in descriptors_ stands for a created device and -1 for none: acquire
 * fills the entry, update writes to it and relinquish empties it, all under mutex_, so update
 * returns false until acquire has succeeded. Axis values pass through joystickAxisValue, which
 * keeps them inside the range declared at creation.
 */
#include "uinput/uinput_joystick.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace vorlap::uinput {

namespace {

constexpr int kAxisCentre = kJoystickAxisMax / 2;
constexpr std::uint16_t kAxisCodes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY};

// Joystick buttons 1 to 14 are the kernel's joystick button codes from BTN_TRIGGER on.
constexpr int buttonCode(int index) {
  return BTN_TRIGGER + index;
}

bool validDevice(int device) {
  return device == 1 || device == 2;
}

// Event types, button codes and axis ranges have to be declared before UI_DEV_CREATE, because
// uinput accepts no such changes to a device that exists. The first failing ioctl ends the set-up;
// the caller owns fd and closes it.
bool createDevice(int fd, int device) {
  if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_EVBIT, EV_ABS) < 0 ||
      ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0) {
    return false;
  }
  for (int i = 0; i < kJoystickButtons; ++i) {
    if (ioctl(fd, UI_SET_KEYBIT, buttonCode(i)) < 0) {
      return false;
    }
  }
  for (std::uint16_t code : kAxisCodes) {
    if (ioctl(fd, UI_SET_ABSBIT, code) < 0) {
      return false;
    }
    uinput_abs_setup axis{};
    axis.code = code;
    axis.absinfo.minimum = 0;
    axis.absinfo.maximum = kJoystickAxisMax;
    axis.absinfo.value = kAxisCentre;
    if (ioctl(fd, UI_ABS_SETUP, &axis) < 0) {
      return false;
    }
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x1209;
  setup.id.product = 0x7720 + device;
  setup.id.version = 1;
  std::snprintf(setup.name, sizeof setup.name, "%s", joystickDeviceName(device).c_str());
  return ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
}

input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

}  // namespace

std::string joystickDeviceName(int device) {
  return "Vorlap virtual joystick " + std::to_string(device);
}

// With the centre at 16384, low words above 49152 are taken as negative: -100 arrives as 65436,
// which lies 49052 above the centre, becomes -100 again and is held to 0. A value of 40000 is only
// 23616 above it, stays positive and is held to 32768.
int joystickAxisValue(std::int32_t reported) {
  int value = int(std::uint32_t(reported) & 0xFFFF);
  if (value - kAxisCentre > 0x8000) {
    value -= 0x10000;
  }
  if (value < 0) {
    return 0;
  }
  return value > kJoystickAxisMax ? kJoystickAxisMax : value;
}

UinputJoysticks::UinputJoysticks(std::string nodePath) : nodePath_(std::move(nodePath)) {}

UinputJoysticks::~UinputJoysticks() {
  relinquish(1);
  relinquish(2);
}

// Callers check validDevice first, since 0 or 3 would index outside the array, and hold mutex_.
int& UinputJoysticks::descriptor(int device) {
  return descriptors_[device - 1];
}

bool UinputJoysticks::acquire(int device) {
  if (!validDevice(device)) {
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  int& fd = descriptor(device);
  if (fd >= 0) {
    return true;
  }
  const int opened = open(nodePath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) {
    return false;
  }
  if (!createDevice(opened, device)) {
    close(opened);
    return false;
  }
  // The descriptor is stored only after creation succeeded, so a failed attempt leaves -1 and a
  // later acquire tries again.
  fd = opened;
  return true;
}

bool UinputJoysticks::update(int device, const JoystickPosition& position) {
  if (!validDevice(device)) {
    return false;
  }
  input_event events[kJoystickButtons + 4 + 1];
  int n = 0;
  for (int i = 0; i < kJoystickButtons; ++i) {
    events[n++] = event(EV_KEY, buttonCode(i), (position.buttons >> i) & 1);
  }
  const std::int32_t axes[] = {position.axisX, position.axisY, position.axisXRot,
                               position.axisYRot};
  for (int i = 0; i < 4; ++i) {
    events[n++] = event(EV_ABS, kAxisCodes[i], joystickAxisValue(axes[i]));
  }
  // SYN_REPORT closes the batch, so readers take the 14 buttons and 4 axes as one state.
  events[n++] = event(EV_SYN, SYN_REPORT, 0);

  std::lock_guard<std::mutex> hold(mutex_);
  const int fd = descriptor(device);
  if (fd < 0) {
    return false;
  }
  const ssize_t size = ssize_t(sizeof(input_event)) * n;
  return write(fd, events, size_t(size)) == size;
}

std::string UinputJoysticks::problem() const {
  const int probe = open(nodePath_.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
    return std::string();
  }
  return "cannot open " + nodePath_ + ": " + std::strerror(errno);
}

void UinputJoysticks::relinquish(int device) {
  if (!validDevice(device)) {
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  int& fd = descriptor(device);
  if (fd < 0) {
    return;
  }
  ioctl(fd, UI_DEV_DESTROY);
  close(fd);
  fd = -1;
}

}  // namespace vorlap::uinput
