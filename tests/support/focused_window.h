#pragma once
// A test client on the X server of a keyboard-only server under test: a mapped window with the
// input focus that collects the key events sent to it.

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorlap::keyboard::testing {

struct KeyRecord {
  int type;
  unsigned keycode;
  bool sendEvent;
  unsigned state;
  Window window;
};

class FocusedWindow {
 public:
  explicit FocusedWindow(const std::string& display);
  ~FocusedWindow();
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  Window window() const { return window_; }
  void focus();
  unsigned keycode(KeySym keysym) const;
  // The next key event, or nothing within `timeout`.
  std::optional<KeyRecord> nextKey(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // All key events that arrive within `period`.
  std::vector<KeyRecord> keysDuring(std::chrono::milliseconds period);

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

}  // namespace vorlap::keyboard::testing
