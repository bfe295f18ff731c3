#pragma once
// One uinput device and the descriptor of the node it was made on; internal to the library.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

struct libevdev;
struct libevdev_uinput;

namespace vorlap::uinput {

struct Event {
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
};

class Device {
 public:
  // Makes a device with the capabilities of `description` on `node`; nullptr when that fails,
  // with `error` naming the node and the system's reason.
  static std::unique_ptr<Device> create(const libevdev* description, const std::string& node,
                                        std::string& error);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Writes the events and a SYN_REPORT, with no other call's events in between. False when
  // the kernel refused any of them.
  bool send(const Event* events, std::size_t count) noexcept;
  bool send(std::initializer_list<Event> events) noexcept {
    return send(events.begin(), events.size());
  }

 private:
  Device(libevdev_uinput* uinput, int fd) : uinput_(uinput), fd_(fd) {}

  libevdev_uinput* const uinput_;
  const int fd_;
  std::mutex mutex_;
};

// The text of a failed step: "cannot open /dev/uinput: Permission denied".
std::string failure(const std::string& step, int errnoValue);

}  // namespace vorlap::uinput
