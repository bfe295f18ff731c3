#pragma once
// Who sent a datagram. A UDP client is its source address and port. A client that reaches a
// player another way (a page on a stream socket of its own) is named by that socket's peer
// address and port under its own transport, so it never equals a UDP sender.

#include <cstdint>
#include <string>

namespace vorlap {

struct SenderId {
  enum class Transport : std::uint8_t { kUdp, kStream };

  static constexpr SenderId udp(std::uint32_t address, std::uint16_t port) {
    return {Transport::kUdp, address, port};
  }
  static constexpr SenderId stream(std::uint32_t address, std::uint16_t port) {
    return {Transport::kStream, address, port};
  }

  constexpr bool operator==(const SenderId& other) const {
    return transport == other.transport && address == other.address && port == other.port;
  }
  constexpr bool operator!=(const SenderId& other) const { return !(*this == other); }

  Transport transport = Transport::kUdp;
  // IPv4 address and port, both in network byte order as received.
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// "192.168.1.20:40000" for a UDP sender, "192.168.1.20:40000 (stream)" for another.
std::string describe(const SenderId& sender);

}  // namespace vorlap
