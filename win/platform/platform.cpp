#include "win/platform/platform.h"

#include <atomic>

namespace vorlap {

namespace {
std::atomic<Platform*> installed{nullptr};
}  // namespace

Platform& platform() {
  return *installed.load(std::memory_order_acquire);
}

void installPlatform(Platform* backend) {
  installed.store(backend, std::memory_order_release);
}

}  // namespace vorlap
