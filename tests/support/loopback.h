#pragma once
// Sockets on 127.0.0.1 as a controller client and other programs use them: free ports, ports
// held by someone else, a client's datagrams and its presence connection. Every socket is
// close-on-exec, so a program a test starts never inherits one.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlap::testing {

enum class Protocol { kUdp, kTcp };

// Two hosts on loopback, in host byte order: every 127.x.y.z is this machine, so a client can
// come from an address of its own.
constexpr std::uint32_t kLoopbackHost = 0x7F000001;
constexpr std::uint32_t kSecondLoopbackHost = 0x7F000002;

// A port on which both a UDP and a TCP socket can be bound right now; 0, and a test failure,
// when there is none.
std::uint16_t freePort();

// True when both a UDP and a TCP socket can bind `port`, waiting up to `patience` for it.
// TCP is tried as the presence listener binds, so connections in TIME_WAIT do not count.
bool portIsFree(std::uint16_t port,
                std::chrono::milliseconds patience = std::chrono::milliseconds(0));

// A socket of someone else holding `port` on the any-address: a bound UDP socket, or a
// listening TCP one.
class PortHolder {
 public:
  PortHolder(Protocol protocol, std::uint16_t port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool holding() const { return holding_; }
  // Lets the port go before the holder ends.
  void release();

 private:
  int fd_ = -1;
  bool holding_ = false;
};

// A client's UDP socket on 127.0.0.1 (or another loopback address): all its datagrams leave
// from one source port, as a hand-held's do.
class UdpClient {
 public:
  explicit UdpClient(std::uint32_t host = kLoopbackHost);
  ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  // The source port, in host byte order.
  std::uint16_t port() const { return port_; }
  // Sends one datagram to 127.0.0.1:`port`; a test failure when it did not go out whole.
  bool send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A client's presence connection to 127.0.0.1:`port`, from `host`; reads time out instead of
// hanging a broken test.
class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port, std::uint32_t host = kLoopbackHost);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connected() const { return connected_; }
  // A test failure when the bytes did not go out whole.
  bool send(const std::string& bytes) const;
  // 0 once the server has closed the connection; negative when nothing came in time.
  int read() const;
  // Whether the server has closed the connection (or reset it), waiting at most `wait`; what
  // it sent before is read and passed over.
  bool ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // Closes the connection before the client ends.
  void close();
  // Ends the connection with a reset instead of an orderly close.
  void reset();

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace vorlap::testing
