/*
 * Finds an input device's event node by name and reads its events as whole reports. The
 * constructor repeats the directory scan until a node matches, then keeps one descriptor and one
 * libevdev handle on it until destruction. Reading drains queued events first and sleeps in poll
 * only when none are left.
 */
#include "tests/support/event_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vorlap::uinput {

std::ostream& operator<<(std::ostream& out, const ReadEvent& event) {
  const char* type = libevdev_event_type_get_name(unsigned(event.type));
  const char* code = libevdev_event_code_get_name(unsigned(event.type), unsigned(event.code));
  return out << (type ? type : "?") << " " << (code ? code : "?") << " " << event.value;
}

namespace {

// A node that cannot be opened yet gives an empty name, so the scan passes over it and a later
// scan can try it again.
std::string nameOfNode(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::string name;
  libevdev* device = nullptr;
  if (libevdev_new_from_fd(fd, &device) == 0) {
    // Copied before the free, since the string belongs to the device.
    name = libevdev_get_name(device);
    libevdev_free(device);
  }
  close(fd);
  return name;
}

}  // namespace

std::string eventNodeNamed(const std::string& name) {
  DIR* dir = opendir("/dev/input");
  if (dir == nullptr) {
    return {};
  }
  std::string found;
  while (dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    const std::string path = "/dev/input/" + file;
    if (file.rfind("event", 0) == 0 && nameOfNode(path) == name) {
      found = path;
      break;
    }
  }
  closedir(dir);
  return found;
}

EventReader::EventReader(const std::string& name) {
  // Without udev the kernel makes the node before the device's creation returns; with udev
  // its permissions may come a little later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((path_ = eventNodeNamed(name)).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (path_.empty()) {
    return;
  }
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0 && libevdev_new_from_fd(fd_, &device_) != 0) {
    device_ = nullptr;
  }
}

EventReader::~EventReader() {
  // Freeing the handle leaves the descriptor open, so it is closed separately.
  libevdev_free(device_);
  if (fd_ >= 0) {
    close(fd_);
  }
}

Report EventReader::next(int timeoutMs) {
  Report report;
  if (device_ == nullptr) {
    return report;
  }
  // One deadline covers the whole report: with 2000 ms allowed and 1500 spent, the next poll waits
  // at most 500.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    input_event event{};
    const int rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
      if (event.type == EV_SYN && event.code == SYN_REPORT) {
        return report;
      }
      report.push_back({event.type, event.code, event.value});
      continue;
    }
    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
      // Events were dropped, so the partial report is discarded rather than returned with gaps.
      lost_ = true;
      return {};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    // -EAGAIN only means the queue is empty; other errors end the read at once.
    if (rc != -EAGAIN || left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
      return {};
    }
  }
}

}  // namespace vorlap::uinput
