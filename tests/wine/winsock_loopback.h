#pragma once
// Loopback addresses and free ports for the Windows tests' own Winsock clients.

#include <winsock2.h>

#include <cstdint>

namespace vorlap::testing {

// 127.0.0.1:`port` (host order).
sockaddr_in loopback(std::uint16_t port);
// A port that UDP and TCP can both bind right now; 0 when none was found.
std::uint16_t freePort();

}  // namespace vorlap::testing
