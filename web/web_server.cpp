#include "web/web_server.h"

#include <civetweb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log/event_log.h"
#include "net/host_addresses.h"
#include "net/transport.h"
#include "web/page.h"

namespace vorlap::web {

namespace {

constexpr const char* kFloodLine =
    "web: a page sent over 1000 messages a second; the rest were dropped\n";
// How often the keeper looks at the sockets; pings and the pong timeout are its multiples.
constexpr std::chrono::milliseconds kKeeperTick{250};
// CivetWeb's read of a socket wakes this often, so that a socket the keeper ends goes soon.
constexpr const char* kSocketWakeMs = "1000";
// A request that does not arrive whole in this time gives its worker back.
constexpr const char* kRequestTimeoutMs = "10000";

std::once_flag libraryStarted;

std::uint32_t peerAddress(const mg_request_info* request) {
  std::uint32_t address = 0;
  return net::parseAddress(request->remote_addr, &address) ? address : 0;
}

// CivetWeb dates its answers with gmtime, which is not safe on two threads at once: the page
// and its manifest are asked for side by side. Its other answers are written here, or carry
// no date.
std::mutex datedAnswers;

void answer(mg_connection* connection, const char* type, std::string_view body, bool head) {
  std::lock_guard<std::mutex> guard(datedAnswers);
  mg_send_http_ok(connection, type, static_cast<long long>(body.size()));
  if (!head) {
    mg_write(connection, body.data(), body.size());
  }
}

// The status of a refused request, with a short reason as its body.
int refuse(mg_connection* connection, int status, const char* reason) {
  std::lock_guard<std::mutex> guard(datedAnswers);
  mg_send_http_error(connection, status, "%s\n", reason);
  return status;
}

// The same for an upgrade to a socket: CivetWeb has already taken the request for one and
// writes no status line of its own any more, so the refusal is written out whole here.
int refuseUpgrade(mg_connection* connection, int status, const char* reason) {
  const char* text = status == 403   ? "Forbidden"
                     : status == 404 ? "Not Found"
                                     : "Service Unavailable";
  // %lu, since the C library of Windows that CivetWeb formats with knows no %zu.
  mg_printf(connection,
            "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: %lu\r\nConnection: close\r\n\r\n%s\n",
            status, text, static_cast<unsigned long>(std::strlen(reason) + 1), reason);
  return status;
}

// 1 or 2 for the path of a player's socket, else 0.
int playerOf(const mg_request_info* request) {
  const std::string uri = request->local_uri != nullptr ? request->local_uri : "";
  return uri == "/ws/1" ? 1 : uri == "/ws/2" ? 2 : 0;
}

void closeWith(mg_connection* connection, std::uint16_t code) {
  const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload, sizeof payload);
}

// A port as the socket layer reports it: the bytes in network order.
std::uint16_t networkOrder(int port) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8),
                                 static_cast<std::uint8_t>(port & 0xFF)};
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::string playerText(int player) {
  return "web player " + std::to_string(player) + ": ";
}

}  // namespace

struct WebServer::Socket {
  Socket(int which, const SenderId& from, SocketMessages::Deliver deliver, const Clock& clock)
      : player(which), sender(from), messages(std::move(deliver), clock) {}

  const int player;
  const SenderId sender;
  // Guards the handing in of its messages against the letting go, so that no message of a
  // socket that ended presses again after its release.
  std::mutex hold;
  bool released = false;
  // The socket's own thread only.
  SocketMessages messages;
  // Keeper and the socket's thread.
  std::atomic<std::chrono::steady_clock::rep> lastPong{0};
  // Keeper only.
  std::chrono::steady_clock::time_point lastPing{};
  bool expired = false;
};

WebServer::WebServer(PadTargets& targets) : targets_(targets) {}

WebServer::~WebServer() {
  stop();
}

void WebServer::logFailure(const std::string& why, const char* advice) const {
  eventLog().append((settings_.port + " server web [X]\n").c_str());
  eventLog().append((" web port " + settings_.port + ": " + why + "; " + advice + "\n").c_str());
}

bool WebServer::start(const WebSettings& settings) {
  settings_ = settings;
  wrongCodes_ = WrongCodes(settings_.clock);
  const long port = std::strtol(settings_.port.c_str(), nullptr, 10);
  if (settings_.port.empty() || settings_.port.size() > 5 || port < 1 || port > 65535) {
    logFailure("out of range", "give --web a port from 1 to 65535");
    return false;
  }
  port_ = static_cast<std::uint16_t>(port);
  // The bind that CivetWeb will make, tried first for the reason a player's line gives.
  net::startup();
  const net::SocketHandle probe = net::openStreamSocket();
  const bool bound =
      probe != net::kInvalidSocket && net::setReuseAddress(probe) && net::bindAny(probe, port_);
  const net::SocketError why = bound ? net::SocketError{} : net::lastSocketError();
  net::shutdownAndClose(probe);
  if (!bound) {
    logFailure(why.text, why.addressInUse ? "another program holds this port: close it, or "
                                            "start with --web=PORT for another"
                         : why.permissionDenied
                             ? "ports below 1024 need administrator rights: start with "
                               "--web=PORT, from 1024 to 65535"
                             : "start the program again to try again");
    net::cleanup();
    return false;
  }
  code_ = settings_.code.empty() ? newPairingCode() : settings_.code;
  if (code_.empty()) {
    logFailure("the system's random source does not answer", "no pairing code can be made");
    net::cleanup();
    return false;
  }

  std::call_once(libraryStarted, [] { mg_init_library(0); });
  const std::string listening = std::to_string(port_);
  const std::string threads = std::to_string(kWorkerThreads);
  const char* options[] = {"listening_ports",
                           listening.c_str(),
                           "num_threads",
                           threads.c_str(),
                           "websocket_timeout_ms",
                           kSocketWakeMs,
                           "request_timeout_ms",
                           kRequestTimeoutMs,
                           "enable_directory_listing",
                           "no",
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.begin_request = &WebServer::beginRequest;
  // CivetWeb's own error lines would only repeat what the log says.
  callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
  char errorText[256] = {};
  unsigned errorCode = 0;
  mg_error_data error{&errorCode, errorText, sizeof errorText};
  mg_init_data init{&callbacks, this, options};
  context_ = mg_start2(&init, &error);
  if (context_ == nullptr) {
    logFailure(errorText[0] != '\0' ? errorText : "the server did not start",
               "start the program again to try again");
    net::cleanup();
    return false;
  }
  mg_set_websocket_handler(context_, "/ws", &WebServer::socketConnect, nullptr,
                           &WebServer::socketData, &WebServer::socketClose, this);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = false;
  }
  keeper_ = std::thread(&WebServer::keeper, this);

  eventLog().append((settings_.port + " server web [/]\n").c_str());
  addresses_ = net::reachableAddresses();
  for (const std::string& address : addresses_) {
    eventLog().append(("web page: http://" + address + ":" + listening + "/\n").c_str());
  }
  eventLog().append(("pairing code: " + code_ + "\n").c_str());
  return true;
}

void WebServer::stop() {
  if (context_ == nullptr) {
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  keeper_.join();
  // Ends every socket; each close lets go of what its socket held.
  mg_stop(context_);
  context_ = nullptr;
  net::cleanup();
}

std::string WebServer::pairedAddress() const {
  const std::string host = addresses_.empty() ? "127.0.0.1" : addresses_.front();
  return "http://" + host + ":" + std::to_string(port_) + "/?code=" + code_;
}

int WebServer::sockets(int player) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return perPlayer_[player == 2 ? 1 : 0];
}

int WebServer::beginRequest(mg_connection* connection) {
  auto* server = static_cast<WebServer*>(mg_get_user_data(mg_get_context(connection)));
  const mg_request_info* request = mg_get_request_info(connection);
  const std::uint32_t address = peerAddress(request);
  if (!server->settings_.senders.allows(address)) {
    if (server->refusals_.due()) {
      eventLog().append(("web" + server->settings_.senders.refusal(address)).c_str());
    }
    return refuse(connection, 403, "not an allowed network");
  }
  const char* upgrade = mg_get_header(connection, "Upgrade");
  const std::string uri = request->local_uri != nullptr ? request->local_uri : "";
  if (upgrade != nullptr && uri.rfind("/ws/", 0) == 0) {
    return server->screen(connection);
  }
  const bool head = std::strcmp(request->request_method, "HEAD") == 0;
  const bool get = head || std::strcmp(request->request_method, "GET") == 0;
  if (get && uri == "/") {
    answer(connection, "text/html; charset=utf-8", padPage(), head);
    return 200;
  }
  if (get && uri == "/manifest.webmanifest") {
    answer(connection, "application/manifest+json", padManifest(), head);
    return 200;
  }
  return refuse(connection, 404, "not found");
}

int WebServer::socketConnect(const mg_connection* connection, void* server) {
  return static_cast<WebServer*>(server)->admit(connection);
}

int WebServer::socketData(mg_connection* connection, int bits, char* data, std::size_t length,
                          void* server) {
  return static_cast<WebServer*>(server)->data(connection, bits,
                                               reinterpret_cast<const std::uint8_t*>(data), length);
}

void WebServer::socketClose(const mg_connection* connection, void* server) {
  static_cast<WebServer*>(server)->closed(connection);
}

int WebServer::screen(mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  const int player = playerOf(request);
  if (player == 0) {
    return refuseUpgrade(connection, 404, "not found");
  }
  const std::uint32_t address = peerAddress(request);
  char given[kPairingCodeLength + 2] = {};
  const char* query = request->query_string != nullptr ? request->query_string : "";
  const int givenLength = mg_get_var(query, std::strlen(query), "code", given, sizeof given);
  std::lock_guard<std::mutex> guard(mutex_);
  if (wrongCodes_.refused(address)) {
    return refuseUpgrade(connection, 403, "too many wrong pairing codes: wait a minute");
  }
  if (givenLength < 0 || !sameCode(code_, given, static_cast<std::size_t>(givenLength))) {
    if (wrongCodes_.wrong(address)) {
      eventLog().append(("web: " + net::dottedQuad(address) + " gave " +
                         std::to_string(WrongCodes::kAllowed) +
                         " wrong pairing codes and is refused for 60 s\n")
                            .c_str());
    }
    return refuseUpgrade(connection, 403, "wrong or missing pairing code");
  }
  wrongCodes_.right(address);
  if (perPlayer_[player - 1] >= kSocketsPerPlayer) {
    return refuseUpgrade(connection, 503, "this player has all the pages it takes");
  }
  return 0;
}

int WebServer::admit(const mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  const int player = playerOf(request);
  const std::uint32_t address = peerAddress(request);
  if (player == 0) {
    return 1;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // The socket's TCP peer names it, under a transport of its own, so it never equals a UDP
  // client.
  const SenderId sender = SenderId::stream(address, networkOrder(request->remote_port));
  // One peer may reach two of the machine's addresses from one port: as long as the first
  // socket is open, the second would share its sender, and is dropped.
  const bool taken = std::any_of(sockets_.begin(), sockets_.end(),
                                 [&](const auto& entry) { return entry.second->sender == sender; });
  int& open = perPlayer_[player - 1];
  // Two upgrades screened at once may both have seen room for one: the later is dropped.
  if (open >= kSocketsPerPlayer || taken) {
    return 1;
  }
  ++open;
  auto socket = std::make_shared<Socket>(
      player, sender,
      [this, player, sender](const std::uint8_t* bytes, std::size_t length) {
        targets_.deliver(player, bytes, length, sender);
      },
      settings_.clock);
  const auto now = settings_.clock();
  socket->lastPong.store(now.time_since_epoch().count());
  socket->lastPing = now;
  mg_set_user_connection_data(connection, socket.get());
  sockets_[connection] = std::move(socket);
  return 0;
}

int WebServer::data(mg_connection* connection, int bits, const std::uint8_t* bytes,
                    std::size_t length) {
  auto* socket = static_cast<Socket*>(mg_get_user_connection_data(connection));
  if (socket == nullptr) {
    return 0;
  }
  FrameAction action;
  {
    std::lock_guard<std::mutex> guard(socket->hold);
    if (socket->released) {
      return 0;
    }
    action = socket->messages.frame(bits, bytes, length);
  }
  switch (action.kind) {
    case FrameAction::kKeep:
      return 1;
    case FrameAction::kPong:
      mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_PONG, reinterpret_cast<const char*>(bytes),
                         length);
      return 1;
    case FrameAction::kPongSeen:
      socket->lastPong.store(settings_.clock().time_since_epoch().count());
      return 1;
    case FrameAction::kDropped:
      eventLog().append(kFloodLine);
      return 1;
    case FrameAction::kClose:
      closeWith(connection, action.code);
      eventLog().append((playerText(socket->player) + "closed the socket of " +
                         net::dottedQuad(socket->sender.address) + ": " +
                         socket->messages.closeReason() + "\n")
                            .c_str());
      return 0;
    case FrameAction::kPeerClose:
      return 0;
  }
  return 0;
}

void WebServer::closed(const mg_connection* connection) {
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = sockets_.find(connection);
    if (found == sockets_.end()) {
      return;
    }
    socket = std::move(found->second);
    sockets_.erase(found);
    --perPlayer_[socket->player - 1];
  }
  letGo(*socket);
}

void WebServer::letGo(Socket& socket) {
  std::lock_guard<std::mutex> guard(socket.hold);
  if (!socket.released) {
    socket.released = true;
    targets_.release(socket.player, socket.sender);
  }
}

// Pings each socket every ping interval and ends one whose page has not answered for the
// pong timeout: what it held is let go at once, and CivetWeb drops the connection at its next
// wake.
void WebServer::keeper() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kKeeperTick, [this] { return stopping_; });
    if (stopping_) {
      break;
    }
    const auto now = settings_.clock();
    for (auto& [connection, socket] : sockets_) {
      if (socket->expired) {
        continue;
      }
      auto* writable = const_cast<mg_connection*>(connection);
      const std::chrono::steady_clock::time_point pong{
          std::chrono::steady_clock::duration(socket->lastPong.load())};
      if (now - pong >= settings_.pongTimeout) {
        socket->expired = true;
        letGo(*socket);
        closeWith(writable, kCloseGoingAway);
        mg_disable_keep_alive(writable);
        eventLog().append((playerText(socket->player) + "the page of " +
                           net::dottedQuad(socket->sender.address) +
                           " stopped answering; its socket is closed\n")
                              .c_str());
      } else if (now - socket->lastPing >= settings_.pingInterval) {
        socket->lastPing = now;
        mg_websocket_write(writable, MG_WEBSOCKET_OPCODE_PING, nullptr, 0);
      }
    }
  }
}

}  // namespace vorlap::web
