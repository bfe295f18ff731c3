#pragma once
// Waiting for what another thread or process does, without a fixed sleep.

#include <chrono>
#include <functional>

namespace vorlap::testing {

// Polls `condition` until it holds; false when it did not within `timeout`. The default is
// long enough that only something that never happens misses it.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vorlap::testing
