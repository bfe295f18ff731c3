#pragma once
// The phone page's server: the page and its manifest on GET, and at
// /ws/<player>?code=<pairing code> a WebSocket whose binary messages are that player's
// datagrams. The address filter of the players guards every request; each socket is a sender
// of its own, and its end lets go of what it held. Everything else answers 404.
//
// One thread serves every connection, through the socket layer. It waits for all of them at
// once and for the next deadline only (a ping, a request that takes too long), so an idle
// server never wakes, and it never waits on one peer: a socket whose peer does not read what
// it is sent is closed, a connection that does not send its request in time is closed, and
// an address that has not paired holds only a few connections at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/address_filter.h"
#include "net/sender_id.h"
#include "net/transport.h"
#include "web/pairing.h"
#include "web/socket_messages.h"

namespace vorlap::web {

struct HttpRequest;

// Where the page's messages go: the two players.
class PadTargets {
 public:
  // One message of `socket`'s page for `player` (1 or 2), handled as a UDP datagram from a
  // sender of its own. Called on the server's thread.
  virtual void deliver(int player, const std::uint8_t* bytes, std::size_t length,
                       const SenderId& socket) = 0;
  // The socket ended: what it holds is let go, as its goodbye would.
  virtual void release(int player, const SenderId& socket) = 0;

 protected:
  ~PadTargets() = default;
};

struct WebSettings {
  // The port as text, read as the command line reads it: decimal digits, leading zeros
  // allowed.
  std::string port;
  // Who may open the page and its sockets.
  net::AddressFilter senders = net::AddressFilter::lanOnly();
  // The pairing code; empty for a new one from the system's random source.
  std::string code;
  std::chrono::milliseconds pingInterval{5000};
  std::chrono::milliseconds pongTimeout{10000};
  // A socket whose page leaves more than this unsent, beyond what the system holds of it, is
  // closed; so is one with something unsent for WebServer::kSendTime.
  std::size_t unsentBound = 4096;
  Clock clock = std::chrono::steady_clock::now;
};

class WebServer {
 public:
  static constexpr int kSocketsPerPlayer = 8;
  // Connections that are not a socket yet: at most this many at once from an address that
  // holds no socket, and this many in all (a new one then ends the oldest).
  static constexpr int kConnectionsPerAddress = 4;
  static constexpr int kPendingConnections = 64;
  // A connection's whole request must come within this.
  static constexpr std::chrono::seconds kRequestTime{5};
  // What a socket sends must be taken within this, and an answer within kAnswerTime.
  static constexpr std::chrono::seconds kSendTime{1};
  static constexpr std::chrono::seconds kAnswerTime{5};

  explicit WebServer(PadTargets& targets);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Called on the server's thread each time the pairing code is replaced (after too many
  // wrong codes), so that the window shows the new one. Set before start.
  void setCodeChanged(std::function<void()> changed) { codeChanged_ = std::move(changed); }

  // Serves on all IPv4 addresses. Logs the page's address for each of the machine's
  // addresses and the pairing code, or an "[X]" line and the reason; false then.
  bool start(const WebSettings& settings);
  // Closes every socket (each lets go of what it held) and the server.
  void stop();

  std::uint16_t port() const { return port_; }
  // The pairing code now; any thread.
  std::string code() const;
  // What the QR code carries: the page at the machine's first address, paired.
  std::string pairedAddress() const;
  // Sockets open now for `player`.
  int sockets(int player) const { return perPlayer_[player == 2 ? 1 : 0].load(); }

 private:
  struct Page;
  struct Connection;
  using TimePoint = std::chrono::steady_clock::time_point;

  void serve();
  void serveUntilStopped();
  void accept();
  void read(Connection& connection);
  void readFrames(Connection& connection, const std::uint8_t* data, std::size_t size);
  void act(Connection& connection, const FrameAction& action, const std::uint8_t* payload,
           std::size_t length);
  void request(Connection& connection, std::size_t headLength);
  void upgrade(Connection& connection, const HttpRequest& request);
  void answer(Connection& connection, int status, const char* type, std::string_view body,
              bool head = false);
  void send(Connection& connection, const std::string& bytes);
  void flush(Connection& connection);
  void closeSocket(Connection& connection, std::uint16_t code);
  void linger(Connection& connection);
  // Lets go of what the connection's socket held, once, and ends the connection.
  void endPage(Connection& connection);
  void finish(Connection& connection);
  void expire(TimePoint now);
  int waitMilliseconds(TimePoint now) const;
  void logFailure(const std::string& port, const std::string& why, const char* advice) const;

  PadTargets& targets_;
  std::function<void()> codeChanged_;
  WebSettings settings_;
  std::uint16_t port_ = 0;
  std::vector<std::string> addresses_;
  net::SocketHandle listener_ = net::kInvalidSocket;
  // A datagram to it wakes the server's wait, for the stop.
  net::SocketHandle waker_ = net::kInvalidSocket;
  std::uint16_t wakerPort_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  // The code as other threads read it; the gate holds the one that counts.
  mutable std::mutex codeMutex_;
  std::string code_;
  std::atomic<int> perPlayer_[2] = {0, 0};

  // The server's thread only (and start and stop, while it does not run).
  net::Poller poller_;
  std::unique_ptr<PairingGate> gate_;
  std::vector<std::unique_ptr<Connection>> connections_;
  net::RefusalNotice refusals_;
};

}  // namespace vorlap::web
