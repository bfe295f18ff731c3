#pragma once
// The phone page's server: the page and its manifest on GET, and at
// /ws/<player>?code=<pairing code> or /ws/<player>?token=<device token> a WebSocket whose
// binary messages are that player's datagrams. The address filter of the players guards every
// request; each socket is a sender of its own, and its end lets go of what it held. Everything
// else answers 404.
//
// The server speaks to its pages in binary messages of its own (the page's messages are the
// hand-helds' datagrams, unchanged):
//   's', player, running (1) or stopped (0): the player's state, when the socket opens, at each
//       start and stop of its player, and once a kHeartbeat as the sign that the link is alive
//       (a browser shows a page no ping);
//   't', then the PairedDevices::kTokenBytes bytes of a device token: once, when the socket
//       opened with the pairing code, so that the page opens its next sockets with the token.
// A request it refuses for its pairing is answered as a socket closed at once with one of the
// close codes below, since a browser tells a page the close code and never an HTTP status.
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
#include "web/paired_devices.h"
#include "web/pairing.h"
#include "web/socket_messages.h"

namespace vorlap::web {

struct HttpRequest;

// Why a socket was refused or closed, in the protocol's range for applications.
constexpr std::uint16_t kCloseWrongCode = 4001;       // a wrong or missing pairing code
constexpr std::uint16_t kCloseAddressRefused = 4003;  // too many wrong codes from there
constexpr std::uint16_t kClosePairingPaused = 4004;   // too many wrong codes from anywhere
constexpr std::uint16_t kCloseUnknownDevice = 4005;   // a token of no paired phone
constexpr std::uint16_t kClosePlayerFull = 4008;      // the player has all its pages

constexpr std::uint8_t kStatusMessage = 's';
constexpr std::uint8_t kTokenMessage = 't';

// Where the page's messages go: the two players.
class PadTargets {
 public:
  // One message of `socket`'s page for `player` (1 or 2), handled as a UDP datagram from a
  // sender of its own. Called on the server's thread.
  virtual void deliver(int player, const std::uint8_t* bytes, std::size_t length,
                       const SenderId& socket) = 0;
  // The socket ended: what it holds is let go, as its goodbye would. What was let go, for
  // the log ("2 keys"), empty for nothing.
  virtual std::string release(int player, const SenderId& socket) = 0;
  // Whether `player` runs now (its messages are played). Any thread.
  virtual bool running(int player) const = 0;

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
  // The phones paired so far, which the server adds to; none remembered when null.
  PairedDevices* devices = nullptr;
  std::chrono::milliseconds heartbeatInterval{1000};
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
  // addresses and the pairing code, or an "[X]" line and the reason; false then. Called while
  // the server is stopped; it may be started again after a stop.
  bool start(const WebSettings& settings);
  // Closes every socket (each lets go of what it held) and the server; its port is free when
  // it returns.
  void stop();
  bool serving() const { return thread_.joinable(); }

  // Any thread: a player started or stopped, or a phone was forgotten. The server tells the
  // pages of that player at once, and closes the sockets of a phone no longer paired.
  void stateChanged();

  std::uint16_t port() const { return port_; }
  // The pairing code now; any thread.
  std::string code() const;
  // The page at the machine's first address, and what the QR code carries: that address
  // with the pairing code.
  std::string pageAddress() const;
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
  // The upgrade answered, then the socket closed at once with `code`: a refusal the page can
  // read.
  void refuse(Connection& connection, const std::string& key, std::uint16_t code);
  void sendStatus(Connection& connection);
  // After stateChanged(): each page told of its player's state if it changed, and the
  // sockets of forgotten phones closed.
  void recheck();
  void wake();
  void closeWaker();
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
  // A datagram it sends itself wakes the server's wait, for the stop and stateChanged(); the
  // mutex keeps it open while another thread sends on it.
  std::mutex wakerMutex_;
  net::SocketHandle waker_ = net::kInvalidSocket;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> recheck_{false};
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
