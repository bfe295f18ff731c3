/*
 * Plain IPv4 sockets for tests that talk to a server on this machine. Ports are probed and held on
 * the any-address, while the clients send and connect to 127.0.0.1. The classes open their socket
 * in the constructor and close it in the destructor; PortHolder and PresenceClient keep the
 * outcome of their setup as a flag for the test to read.
 */
#include "tests/panel/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlap::testing {

namespace {

sockaddr_in address(std::uint32_t host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

bool bindTo(int socket, int port) {
  const sockaddr_in a = address(INADDR_ANY, port);
  return bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

int freePort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    // Binding to port 0 lets the kernel pick an unused TCP port, getsockname tells which, and UDP
    // must then get the same number. If it cannot, port returns to 0 and the next attempt asks for
    // another.
    if (bindTo(tcp, 0)) {
      sockaddr_in bound{};
      socklen_t size = sizeof bound;
      getsockname(tcp, reinterpret_cast<sockaddr*>(&bound), &size);
      port = ntohs(bound.sin_port);
      if (!bindTo(udp, port)) {
        port = 0;
      }
    }
    close(tcp);
    close(udp);
    if (port != 0) {
      return port;
    }
  }
  return 0;
}

PortHolder::PortHolder(int port, bool tcp) {
  socket_ = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  // The order matters: a failed socket never reaches bind, and only TCP goes on to listen.
  holding_ = socket_ >= 0 && bindTo(socket_, port) && (!tcp || listen(socket_, 4) == 0);
}

PortHolder::~PortHolder() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

ControllerClient::ControllerClient(int port)
    : socket_(socket(AF_INET, SOCK_DGRAM, 0)), port_(port) {}

ControllerClient::~ControllerClient() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

void ControllerClient::send(const std::uint8_t (&datagram)[5]) {
  const sockaddr_in to = address(INADDR_LOOPBACK, port_);
  sendto(socket_, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

PresenceClient::PresenceClient(int port) {
  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = address(INADDR_LOOPBACK, port);
  connected_ =
      socket_ >= 0 && connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

PresenceClient::~PresenceClient() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

}  // namespace vorlap::testing
