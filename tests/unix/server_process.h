#pragma once
// Test support for the programs as processes: a private X server, the program with its
// standard error captured, a focused X window that collects key events, clicks through
// xdotool and datagrams over UDP to 127.0.0.1.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlap::keyboard::testing {

// An Xvfb of our own, so that no other test moves the input focus meanwhile.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  // The display name, empty when no server could be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class ServerProcess {
 public:
  // Starts `program`; `display` replaces DISPLAY in its environment.
  ServerProcess(const std::string& program, const std::string& display);
  ~ServerProcess();

  std::string errorOutput() const;
  int count(const std::string& needle) const;
  // Waits until `needle` appeared `times` times on standard error.
  bool waitFor(const std::string& needle, int times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The exit status once the process ended within `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void readErrors(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string errors_;
};

struct KeyRecord {
  int type;
  unsigned keycode;
  bool sendEvent;
  unsigned state;
  Window window;
};

// A test client on the X server: a mapped window with the input focus that collects the key
// events sent to it.
class FocusedWindow {
 public:
  explicit FocusedWindow(const std::string& display);
  ~FocusedWindow();
  bool ok() const { return display_ != nullptr; }
  Window window() const { return window_; }
  void focus();
  unsigned keycode(KeySym keysym) const;
  // The next key event, or nothing within `timeout`.
  std::optional<KeyRecord> nextKey(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // All key events that arrive within `period`.
  std::vector<KeyRecord> keysDuring(std::chrono::milliseconds period);

  // The top-level window titled `title` once it is viewable, with its root position.
  bool findWindow(const std::string& title, Window* found, int* x, int* y,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Asks `window` to close as a window manager would (WM_DELETE_WINDOW).
  void requestClose(Window window);

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// A left click at root coordinates through xdotool; false when xdotool failed.
bool click(int x, int y);
bool haveXdotool();

// Sends one datagram from a fresh UDP socket to 127.0.0.1:`port`.
void sendDatagram(int port, const std::vector<std::uint8_t>& datagram);

// True when both UDP and TCP `port` can be bound now, waiting up to `timeout` for it.
bool portFree(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vorlap::keyboard::testing
