#pragma once
// The time operations of the backends that run on the system's own clock; the recording
// backend has a virtual clock instead.

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace vorlap {

class SystemClockPlatform : public Platform {
 public:
  void sleepMs(int milliseconds) override {
    if (milliseconds > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }

  std::int64_t wallClockMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::int64_t steadyClockUs() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void sleepUntilUs(std::int64_t deadline) override {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
  }
};

}  // namespace vorlap
