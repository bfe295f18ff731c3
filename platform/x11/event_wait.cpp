/*
 * Waits on an X connection and a pipe together. The byte end() writes is never read back, so the
 * pipe stays readable and ends later waits too.
 */
#include "platform/x11/event_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vorlap::x11 {

EventWait::EventWait() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  read_ = ends[0];
  write_ = ends[1];
}

EventWait::~EventWait() {
  close(read_);
  close(write_);
}

void EventWait::end() {
  const char stop = 1;
  // Only an interrupted write is retried; a full pipe fails with EAGAIN, but is readable already.
  while (write(write_, &stop, 1) < 0 && errno == EINTR) {
  }
}

bool EventWait::forEvents(Display* display) {
  for (;;) {
    // Xlib may hold events it has already read from the socket, which poll() would not report.
    if (XPending(display) > 0) {
      return true;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {read_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // Checked before the connection, so end() wins when both are ready.
    if (fds[1].revents != 0) {
      return false;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      throw std::runtime_error("the X connection closed");
    }
    if (fds[0].revents != 0) {
      return true;
    }
  }
}

bool EventWait::ended(std::chrono::milliseconds pause) {
  pollfd fd = {read_, POLLIN, 0};
  // An interrupted pause only ends early.
  return poll(&fd, 1, static_cast<int>(pause.count())) > 0;
}

}  // namespace vorlap::x11
