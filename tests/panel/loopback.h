#pragma once
// Test support: loopback sockets for driving a started player slot.

#include <cstdint>
#include <string>

namespace vorlap::testing {

// A port that is free for both UDP and TCP right now.
int freePort();

// A socket that holds `port` on the any-address: a bound UDP socket, or a listening TCP one.
class PortHolder {
 public:
  PortHolder(int port, bool tcp);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  int socket_ = -1;
  bool holding_ = false;
};

// A controller client: its datagrams to 127.0.0.1:port all leave from one source port, as a
// hand-held's do.
class ControllerClient {
 public:
  explicit ControllerClient(int port);
  ~ControllerClient();
  ControllerClient(const ControllerClient&) = delete;
  ControllerClient& operator=(const ControllerClient&) = delete;
  void send(const std::uint8_t (&datagram)[5]);

 private:
  int socket_ = -1;
  int port_;
};

// A presence connection to 127.0.0.1:port; closed when it goes.
class PresenceClient {
 public:
  explicit PresenceClient(int port);
  ~PresenceClient();
  PresenceClient(const PresenceClient&) = delete;
  PresenceClient& operator=(const PresenceClient&) = delete;
  bool connected() const { return connected_; }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

}  // namespace vorlap::testing
