/*
 * Registers itself as the event log's sink for as long as the object lives and gathers the logged
 * text in one string. append() adds to it under a mutex and wakes waitFor(), while text() and
 * count() work on a copy taken under the same mutex, so a test can look while other threads log.
 */
#pragma once
// Captures the EventLog for a test, instead of standard error.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "protocol/event_log.h"

namespace vorlap::keyboard::testing {

class CaptureLog : public LogSink {
 public:
  CaptureLog() {
    eventLog().setEchoToStderr(false);
    eventLog().setSink(this);
  }
  ~CaptureLog() override {
    eventLog().setSink(nullptr);
    eventLog().setEchoToStderr(true);
  }

  void append(const char* text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ += text;
    changed_.notify_all();
  }

  std::string text() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }

  int count(const std::string& needle) const {
    const std::string all = text();
    int found = 0;
    for (std::size_t at = all.find(needle); at != std::string::npos;
         at = all.find(needle, at + needle.size())) {
      ++found;
    }
    return found;
  }

  // Waits until `needle` was logged `times` times; false after `timeout`.
  bool waitFor(const std::string& needle, int times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(mutex_);
    while (true) {
      // count() locks the same non-recursive mutex through text(), so the lock is given up before
      // the call.
      guard.unlock();
      if (count(needle) >= times) {
        return true;
      }
      guard.lock();
      if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
        // Text logged since the last count still decides the result after the deadline.
        guard.unlock();
        return count(needle) >= times;
      }
    }
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
};

}  // namespace vorlap::keyboard::testing
