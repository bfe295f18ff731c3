#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "tests/support/loopback_address.h"

namespace vorlap::testing {

namespace {

// As long as the tests wait for anything: only a peer that never answers misses it.
constexpr int kPatienceSeconds = 10;

int openSocket(Protocol protocol) {
  return ::socket(AF_INET, (protocol == Protocol::kTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                  0);
}

std::uint16_t boundPort(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return 0;
  }
  return ntohs(a.sin_port);
}

bool bindTo(int fd, std::uint32_t host, std::uint16_t port) {
  const sockaddr_in a = loopbackAddress(port, host);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Whether `port` (0: one the system picks, returned in `chosen`) can be bound on the
// any-address now.
bool bindable(Protocol protocol, std::uint16_t port, std::uint16_t* chosen) {
  const int fd = openSocket(protocol);
  // TCP alone gets this option: on Linux two UDP sockets that both set it can share a port, so a
  // held UDP port could pass as free.
  if (protocol == Protocol::kTcp) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  const bool ok = fd >= 0 && bindTo(fd, INADDR_ANY, port);
  if (ok && chosen != nullptr) {
    *chosen = boundPort(fd);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::uint16_t freePort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint16_t port = 0;
    // UDP picks the number and TCP must then accept the same one; if UDP gets 40001 and TCP finds
    // it taken, the next attempt starts over. Port 0 is ruled out because TCP would bind it to
    // some other port and succeed.
    if (bindable(Protocol::kUdp, 0, &port) && port != 0 &&
        bindable(Protocol::kTcp, port, nullptr)) {
      return port;
    }
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

bool portIsFree(std::uint16_t port, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!bindable(Protocol::kUdp, port, nullptr) || !bindable(Protocol::kTcp, port, nullptr)) {
    // Looked at only after a failed try, so a patience of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

PortHolder::PortHolder(Protocol protocol, std::uint16_t port) : fd_(openSocket(protocol)) {
  // On failure the descriptor stays open until release(), with holding_ false.
  holding_ = fd_ >= 0 && bindTo(fd_, INADDR_ANY, port) &&
             (protocol != Protocol::kTcp || ::listen(fd_, 4) == 0);
}

PortHolder::~PortHolder() {
  release();
}

void PortHolder::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second release(), or the destructor after it, harmless: the number may by then
    // belong to another descriptor.
    fd_ = -1;
  }
  holding_ = false;
}

UdpClient::UdpClient(std::uint32_t host) : fd_(openSocket(Protocol::kUdp)) {
  if (fd_ >= 0 && bindTo(fd_, host, 0)) {
    port_ = boundPort(fd_);
  }
}

UdpClient::~UdpClient() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool UdpClient::send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const {
  const sockaddr_in to = loopbackAddress(port);
  const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  EXPECT_EQ(sent, static_cast<ssize_t>(bytes.size())) << "datagram to port " << port;
  return sent == static_cast<ssize_t>(bytes.size());
}

TcpClient::TcpClient(std::uint16_t port, std::uint32_t host) : fd_(openSocket(Protocol::kTcp)) {
  const timeval patience{kPatienceSeconds, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const sockaddr_in to = loopbackAddress(port);
  // The default host needs no bind, since the system picks the source address itself when
  // connecting.
  connected_ = fd_ >= 0 && (host == INADDR_LOOPBACK || bindTo(fd_, host, 0)) &&
               ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

TcpClient::~TcpClient() {
  close();
}

bool TcpClient::send(const std::string& bytes) const {
  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // end the test program.
  const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  EXPECT_EQ(sent, static_cast<ssize_t>(bytes.size()));
  return sent == static_cast<ssize_t>(bytes.size());
}

int TcpClient::read() const {
  char buffer[16];
  return static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
}

bool TcpClient::ended(std::chrono::milliseconds wait) const {
  if (fd_ < 0) {
    return true;
  }
  pollfd watched{fd_, POLLIN, 0};
  while (::poll(&watched, 1, static_cast<int>(wait.count())) > 0) {
    char buffer[256];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
      // Zero is an orderly close and an error such as ECONNRESET counts as ended too; EAGAIN only
      // means that there was nothing to read after all.
      return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  return false;
}

void TcpClient::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  connected_ = false;
}

void TcpClient::reset() {
  // A close with a zero linger time drops the connection with a reset.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close();
}

}  // namespace vorlap::testing
