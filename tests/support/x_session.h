#pragma once
// The X side of a soak: the program's window found and clicked with XTest (real pointer
// input, as a user's clicks), and a window of our own that holds the keyboard focus and counts
// the key events that reach it, from XTest as from XSendEvent.

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace vorlap::soak {

struct Point {
  int x;
  int y;
};

class XSession {
 public:
  explicit XSession(const std::string& displayName);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Connected, with the XTest extension.
  bool ready() const { return display_ != nullptr && haveXTest_; }
  Display* display() const { return display_; }

  // The root position of the top-left corner of the viewable top-level window titled
  // `title`, once there is one within `timeout`.
  std::optional<Point> waitForWindow(const std::string& title, std::chrono::milliseconds timeout);
  // A left click at root coordinates: the pointer moved there, the button pressed and
  // released, as a mouse does.
  void click(Point at);
  // Asks the window titled `title` to close, as a window manager's close box does.
  bool requestClose(const std::string& title);

  // Every key of the core keyboard is up (XQueryKeymap).
  bool keyboardAllUp();
  // The keysym of a keycode at the first level of the keyboard map.
  unsigned long keysymOf(unsigned keycode);
  // The keycode of a keysym, 0 when the map lacks it.
  unsigned keycodeOf(unsigned long keysym);

 private:
  Display* display_ = nullptr;
  bool haveXTest_ = false;
};

// A window of our own, given the input focus, whose key events a thread of its own drains and
// counts per keycode as they come, so a flood of them never backs up in the X server.
class KeyWatcher {
 public:
  struct Tally {
    std::uint64_t presses;
    std::uint64_t releases;
  };

  explicit KeyWatcher(const std::string& displayName);
  ~KeyWatcher();
  KeyWatcher(const KeyWatcher&) = delete;
  KeyWatcher& operator=(const KeyWatcher&) = delete;

  bool ready() const { return window_ != None; }
  // Gives the window the input focus; true once the server reports it has it.
  bool takeFocus();

  Tally total() const;
  Tally of(unsigned keycode) const;
  // Keys whose latest event was a press: what the receiving window believes is held.
  int keysHeld() const;
  // Waits until `keycode` was pressed and released once more than `before` says.
  bool waitForTap(unsigned keycode, const Tally& before, std::chrono::milliseconds timeout) const;

 private:
  void drain();

  Display* events_ = nullptr;   // the draining thread's connection
  Display* control_ = nullptr;  // the caller's connection
  Window window_ = None;
  std::atomic<bool> quit_{false};
  std::array<std::atomic<std::uint64_t>, 256> presses_{};
  std::array<std::atomic<std::uint64_t>, 256> releases_{};
  std::array<std::atomic<bool>, 256> held_{};
  std::thread thread_;
};

}  // namespace vorlap::soak
