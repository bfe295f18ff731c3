#pragma once
// Free ports for the Windows tests' own Winsock clients, and their loopback addresses.

#include <winsock2.h>

#include <cstdint>

#include "tests/support/loopback_address.h"

namespace vorlap::testing {

// A port that UDP and TCP can both bind right now; 0 when none was found.
std::uint16_t freePort();

}  // namespace vorlap::testing
