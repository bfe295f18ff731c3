/*
 * Opens a uinput node, makes a virtual device on it through libevdev and writes events to that
 * device until its owner destroys it.
 */
#include "platform/uinput/device.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/uinput/devices.h"

namespace vorlap::uinput {

namespace {

// Creating a device needs no read access, so a node writable by the user is enough.
int openNode(const std::string& node, std::string& error) {
  const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = failure("cannot open " + node, errno);
  }
  return fd;
}

}  // namespace

std::string failure(const std::string& step, int errnoValue) {
  return step + ": " + std::strerror(errnoValue);
}

// Tries the same open that create() needs; an empty result means it succeeded.
std::string unavailableReason(const std::string& node) {
  std::string error;
  const int fd = openNode(node, error);
  if (fd >= 0) {
    close(fd);
  }
  return error;
}

std::unique_ptr<Device> Device::create(const libevdev* description, const std::string& node,
                                       std::string& error) {
  const int fd = openNode(node, error);
  if (fd < 0) {
    return nullptr;
  }
  libevdev_uinput* uinput = nullptr;
  const int rc = libevdev_uinput_create_from_device(description, fd, &uinput);
  if (rc < 0) {
    // libevdev returns a negative errno value, hence the sign change.
    error = failure(
        "cannot create \"" + std::string(libevdev_get_name(description)) + "\" on " + node, -rc);
    close(fd);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<Device>(new Device(uinput, fd));
}

Device::~Device() {
  // The device goes before its descriptor, which libevdev still needs to remove it. libevdev does
  // not close a descriptor handed to it, so that is done here.
  libevdev_uinput_destroy(uinput_);
  close(fd_);
}

bool Device::send(const Event* events, std::size_t count) noexcept {
  std::lock_guard<std::mutex> hold(mutex_);
  bool taken = true;
  for (std::size_t i = 0; i < count; ++i) {
    // The write stands left of && so that later events still go out after one fails.
    taken = libevdev_uinput_write_event(uinput_, events[i].type, events[i].code, events[i].value) ==
                0 &&
            taken;
  }
  // Sent even after a failure, to complete the report for the events that were taken.
  return libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0) == 0 && taken;
}

}  // namespace vorlap::uinput
