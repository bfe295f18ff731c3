#include "tests/wine/winsock_loopback.h"

namespace vorlap::testing {

std::uint16_t freePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopbackAddress(0);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    SOCKET tcp = socket(AF_INET, SOCK_STREAM, 0);
    const bool free = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(tcp);
    closesocket(udp);
    if (free) {
      return ntohs(address.sin_port);
    }
  }
  return 0;
}

}  // namespace vorlap::testing
