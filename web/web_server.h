#pragma once
// The phone page's server (CivetWeb): the page and its manifest on GET, and at
// /ws/<player>?code=<pairing code> a WebSocket whose binary messages are that player's
// datagrams. The address filter of the players guards every request; each socket is a sender
// of its own, and its end lets go of what it held. Everything else answers 404.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/address_filter.h"
#include "net/sender_id.h"
#include "web/pairing.h"
#include "web/socket_messages.h"

struct mg_context;
struct mg_connection;

namespace vorlap::web {

// Where the page's messages go: the two players.
class PadTargets {
 public:
  // One message of `socket`'s page for `player` (1 or 2), handled as a UDP datagram from a
  // sender of its own. Any thread.
  virtual void deliver(int player, const std::uint8_t* bytes, std::size_t length,
                       const SenderId& socket) = 0;
  // The socket ended: what it holds is let go, as its goodbye would.
  virtual void release(int player, const SenderId& socket) = 0;

 protected:
  ~PadTargets() = default;
};

struct WebSettings {
  // The port as the command line gave it, decimal digits.
  std::string port;
  // Who may open the page and its sockets.
  net::AddressFilter senders = net::AddressFilter::lanOnly();
  // The pairing code; empty for a new one from the system's random source.
  std::string code;
  std::chrono::milliseconds pingInterval{5000};
  std::chrono::milliseconds pongTimeout{10000};
  Clock clock = std::chrono::steady_clock::now;
};

class WebServer {
 public:
  static constexpr int kSocketsPerPlayer = 8;
  // CivetWeb's worker threads: one a socket, and a few for the page.
  static constexpr int kWorkerThreads = 2 * kSocketsPerPlayer + 4;

  explicit WebServer(PadTargets& targets);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Serves on all IPv4 addresses. Logs the page's address for each of the machine's
  // addresses and the pairing code, or an "[X]" line and the reason; false then.
  bool start(const WebSettings& settings);
  // Closes every socket (each lets go of what it held) and the server.
  void stop();

  std::uint16_t port() const { return port_; }
  const std::string& code() const { return code_; }
  // What the QR code carries: the page at the machine's first address, paired.
  std::string pairedAddress() const;
  // Sockets open now for `player`.
  int sockets(int player) const;

 private:
  struct Socket;

  static int beginRequest(mg_connection* connection);
  static int socketConnect(const mg_connection* connection, void* server);
  static int socketData(mg_connection* connection, int bits, char* data, std::size_t length,
                        void* server);
  static void socketClose(const mg_connection* connection, void* server);

  // An upgrade to a socket, before CivetWeb's handshake: 0 lets it go on, else the status
  // it was answered with.
  int screen(mg_connection* connection);
  // The handshake's start: the socket takes its place among its player's, or is dropped.
  int admit(const mg_connection* connection);
  int data(mg_connection* connection, int bits, const std::uint8_t* data, std::size_t length);
  void closed(const mg_connection* connection);
  // Lets go of what the socket held, once, whichever end comes first.
  void letGo(Socket& socket);
  void keeper();
  void logFailure(const std::string& why, const char* advice) const;

  PadTargets& targets_;
  WebSettings settings_;
  std::string code_;
  std::uint16_t port_ = 0;
  std::vector<std::string> addresses_;
  mg_context* context_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const mg_connection*, std::shared_ptr<Socket>> sockets_;
  int perPlayer_[2] = {0, 0};
  WrongCodes wrongCodes_;
  net::RefusalNotice refusals_;
  std::thread keeper_;
};

}  // namespace vorlap::web
