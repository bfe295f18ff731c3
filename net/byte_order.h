#pragma once
// IPv4 addresses and ports as the wire and the socket calls hold them (network order: the
// most significant byte first in memory) and as numbers (host order), read byte by byte so
// that no system header is needed.

#include <cstdint>
#include <cstring>
#include <string>

namespace vorlap::net {

// An address held in network order, as a number.
inline std::uint32_t hostOrder(std::uint32_t networkOrder) {
  unsigned char bytes[4];
  std::memcpy(bytes, &networkOrder, sizeof bytes);
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// A number as an address held in network order.
inline std::uint32_t networkOrder(std::uint32_t hostOrder) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(hostOrder >> 24), static_cast<unsigned char>(hostOrder >> 16),
      static_cast<unsigned char>(hostOrder >> 8), static_cast<unsigned char>(hostOrder)};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof bytes);
  return address;
}

// The number of a port held in network order (as a datagram's sender port).
inline std::uint16_t portNumber(std::uint16_t port) {
  unsigned char bytes[2];
  std::memcpy(bytes, &port, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Dotted-decimal text of an IPv4 address in network order.
inline std::string dottedQuad(std::uint32_t address) {
  const std::uint32_t host = hostOrder(address);
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

}  // namespace vorlap::net
