#pragma once
// A KeyOutput that records every call, for tests of the datagram handling and turbo.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/key_output.h"

namespace vorlap::keyboard::testing {

struct KeyEvent {
  int button;
  bool down;
  bool operator==(const KeyEvent& other) const {
    return button == other.button && down == other.down;
  }
};

inline std::ostream& operator<<(std::ostream& out, const KeyEvent& event) {
  return out << (event.down ? "down " : "up ") << event.button;
}

inline KeyEvent down(int button) {
  return {button, true};
}
inline KeyEvent up(int button) {
  return {button, false};
}

// Safe to read from a test thread while a slot's threads send.
class RecordingKeys : public KeyOutput {
 public:
  void keyDown(int button) override { record({button, true}); }
  void keyUp(int button) override { record({button, false}); }
  void finishOutput() override {
    std::lock_guard<std::mutex> guard(mutex_);
    finishes_.push_back(events_.size());
  }

  std::vector<KeyEvent> events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // Each finishOutput call as the number of events recorded before it.
  std::vector<std::size_t> finishes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return finishes_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
    finishes_.clear();
  }
  // Waits until at least `count` events were recorded; false after `timeout`.
  bool waitForCount(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return events_.size() >= count; });
  }

 private:
  void record(KeyEvent event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<KeyEvent> events_;
  std::vector<std::size_t> finishes_;
};

}  // namespace vorlap::keyboard::testing
