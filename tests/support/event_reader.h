#pragma once
// The reading side of the uinput tests: a device's event node, found by the device's name and
// read through libevdev, as a program on the desktop would see it.

#include <linux/input.h>

#include <ostream>
#include <string>
#include <vector>

struct libevdev;

namespace vorlap::uinput {

struct ReadEvent {
  int type;
  int code;
  int value;
  bool operator==(const ReadEvent& other) const {
    return type == other.type && code == other.code && value == other.value;
  }
};
std::ostream& operator<<(std::ostream& out, const ReadEvent& event);

using Report = std::vector<ReadEvent>;

// The /dev/input/event* node of the device named `name`; empty when there is none.
std::string eventNodeNamed(const std::string& name);

class EventReader {
 public:
  // Opens the node of the device named `name`; valid() is false when none appears within a
  // second.
  explicit EventReader(const std::string& name);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  bool valid() const { return device_ != nullptr; }
  const std::string& path() const { return path_; }
  // The device as libevdev sees it: capabilities, axis ranges and the state after the
  // reports read so far.
  libevdev* device() const { return device_; }

  // The events of the next report, its SYN_REPORT left off; empty when none arrives within
  // timeoutMs or the reader fell behind the kernel's buffer (then lost() is true).
  Report next(int timeoutMs = 2000);
  bool lost() const { return lost_; }

 private:
  std::string path_;
  int fd_ = -1;
  libevdev* device_ = nullptr;
  bool lost_ = false;
};

}  // namespace vorlap::uinput
