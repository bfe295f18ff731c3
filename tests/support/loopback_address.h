#pragma once
// The IPv4 address of a port on a loopback host, for the sockets that tests, soaks and
// benchmarks open themselves. Include the system's socket header first (<netinet/in.h>, or
// <winsock2.h> in the Windows tests): both declare the sockaddr_in, htons and htonl used here.

#include <cstdint>

namespace vorlap::testing {

// `port` and `host` in host byte order; every 127.x.y.z is this machine.
inline sockaddr_in loopbackAddress(std::uint16_t port, std::uint32_t host = 0x7F000001) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

}  // namespace vorlap::testing
