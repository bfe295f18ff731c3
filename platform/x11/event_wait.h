#pragma once
// The wait of a thread that reads an X connection of its own: it sleeps in poll() until the X
// server sends something, and another thread can end it at any time.

#include <X11/Xlib.h>

#include <chrono>

namespace vorlap::x11 {

class EventWait {
 public:
  // Throws std::system_error when its pipe cannot be made.
  EventWait();
  ~EventWait();
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  // Sleeps until `display` has events (true) or end() was called (false). Throws
  // std::runtime_error when the connection closed, std::system_error when poll() failed.
  bool forEvents(Display* display);
  // Sleeps for `pause`; true when end() was called before or meanwhile.
  bool ended(std::chrono::milliseconds pause);
  // Any thread: every wait from now on returns at once.
  void end();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace vorlap::x11
