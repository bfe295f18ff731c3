#pragma once
// WebSocket frames as a page sends them, for the tests' clients of the phone page's server.
// No sockets: the Windows tests build it too.

#include <array>
#include <cstdint>
#include <vector>

namespace vorlap::testing {

// One frame of `opcode` with `payload`, its length in the shortest form: final unless `final`
// is off, and masked with `key` unless `masked` is off (as no browser sends a frame).
std::vector<std::uint8_t> pageFrame(int opcode, const std::vector<std::uint8_t>& payload,
                                    const std::array<std::uint8_t, 4>& key, bool masked = true,
                                    bool final = true);

}  // namespace vorlap::testing
