/*
 * Serves the phone page over HTTP and its sockets over WebSocket, on one thread that waits on
 * non-blocking sockets. A connection goes from its request to an answer or a page's socket, then
 * to a closing phase. Each turn of the loop handles what is ready, rechecks pages if asked,
 * accepts, applies deadlines and only then closes and erases the connections marked done. stop()
 * and stateChanged() set a flag and wake the loop with a datagram; the pairing code is shared
 * under a mutex. start() undoes its own steps when one fails.
 */
#include "web/web_server.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>

#include "cli/port_number.h"
#include "log/event_log.h"
#include "net/host_addresses.h"
#include "system/thread_name.h"
#include "web/frames.h"
#include "web/http.h"
#include "web/page.h"

namespace vorlap::web {

namespace {

constexpr const char* kFloodLine =
    "web: a page sent over 1000 messages a second; its repeats were dropped and its latest "
    "state kept for the next second\n";
// The system's send buffer of each connection: the page (13 KB) goes out in one piece, and a
// peer that reads nothing leaves little behind.
constexpr int kSendBuffer = 16384;
// After its answer or its close frame a connection reads what the peer still sends, so that
// the peer reads the whole answer, then ends after this at the latest.
constexpr std::chrono::seconds kLingerTime{1};
// What one socket may read in one turn, so that a busy socket leaves the others their turn.
constexpr int kReadsATurn = 16;
// Frames are read into this; a frame's payload is at most 125 bytes.
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kLargestPayload = 125;
constexpr int kOpcodeBinary = 0x2;
constexpr int kOpcodeClose = 0x8;
constexpr int kOpcodePing = 0x9;
constexpr int kOpcodePong = 0xA;

std::string playerText(int player) {
  return "web player " + std::to_string(player) + ": ";
}

// 0 for any other path, which upgrade() answers with 404 before the number, less one, indexes
// perPlayer_.
int playerOf(const std::string& path) {
  return path == "/ws/1" ? 1 : path == "/ws/2" ? 2 : 0;
}

// The payload is the code alone, high byte first: 1002 is 0x03EA and goes out as 0x03, 0xEA.
std::string closeFrame(std::uint16_t code) {
  const std::uint8_t payload[2] = {static_cast<std::uint8_t>(code >> 8),
                                   static_cast<std::uint8_t>(code & 0xFF)};
  return serverFrame(kOpcodeClose, payload, sizeof payload);
}

// The beat after `last` at `interval`, or `now` when the server fell a whole beat behind.
std::chrono::steady_clock::time_point nextBeat(std::chrono::steady_clock::time_point last,
                                               std::chrono::milliseconds interval,
                                               std::chrono::steady_clock::time_point now) {
  // With a last beat at 0 ms and an interval of 1000 ms, a call at 1300 ms gives 1000, so lateness
  // does not add up. A call at 2500 ms gives 2500, so missed beats are not sent in a burst.
  return now - (last + interval) >= interval ? now : last + interval;
}

std::string peerText(int player, const SenderId& sender) {
  return playerText(player) + "page of " + net::dottedQuad(sender.address);
}

}  // namespace

// The page behind an open socket: upgrade() makes it and endPage() takes it away. A connection
// that finish() ended can still be in phase kSocket without a page, so code that uses the page
// looks at `done` first.
struct WebServer::Page {
  Page(int which, const SenderId& from, std::string phone, SocketMessages::Deliver deliver,
       const Clock& clock, TimePoint now)
      : player(which),
        sender(from),
        device(std::move(phone)),
        messages(std::move(deliver), clock),
        lastPing(now),
        lastPong(now),
        lastBeat(now) {}

  // 1 or 2; the matching count in perPlayer_ is at player - 1.
  const int player;
  const SenderId sender;
  // The hash of its phone's token; empty for a page that paired without one.
  const std::string device;
  SocketMessages messages;
  TimePoint lastPing;
  TimePoint lastPong;
  // When the last heartbeat was due, and the player's state the page was told last.
  TimePoint lastBeat;
  // Set by sendStatus(); recheck() compares it with the player's present state and writes only
  // when they differ.
  bool running = false;
  // When its flood was last logged: once a second at most, not once a dropped message.
  std::optional<TimePoint> floodLogged;
};

// One accepted TCP connection. Setting `done` only marks it: the handle is closed and the object
// erased at the end of the loop's turn, so references to it hold while the turn's events are
// handled.
struct WebServer::Connection {
  enum class Phase {
    kRequest,  // reading its request
    kAnswer,   // sending its answer
    kSocket,   // a page's socket
    kClosing,  // its answer or close frame sent: reading what still comes, to the peer's end
  };

  net::SocketHandle handle = net::kInvalidSocket;
  std::uint32_t address = 0;  // network order
  std::uint16_t port = 0;     // network order
  Phase phase = Phase::kRequest;
  // When the phase's deadline began: the accept, the close.
  TimePoint since{};
  // Bytes read and not used yet: the request, or a frame not yet whole.
  std::string input;
  // Bytes not yet taken by the system, and since when something has waited.
  std::string output;
  // Set when output goes from empty to filled and cleared only when all of it is gone, so a peer
  // that takes a few bytes now and then does not push its deadline back.
  std::optional<TimePoint> waiting;
  std::unique_ptr<Page> page;
  bool done = false;

  // Whatever is neither ended nor a page's socket. accept() counts these against its limits, and
  // makes room among them without touching an open page.
  bool pending() const { return !done && phase != Phase::kSocket; }
};

WebServer::WebServer(PadTargets& targets) : targets_(targets) {}

WebServer::~WebServer() {
  stop();
}

void WebServer::logFailure(const std::string& port, const std::string& why,
                           const char* advice) const {
  eventLog().append((port + " server web [X]\n").c_str());
  eventLog().append((" web port " + port + ": " + why + "; " + advice + "\n").c_str());
}

// On false nothing stays open. What the server's thread reads, from the sockets to the gate, is
// set before the thread starts, since the thread uses it from its first turn.
bool WebServer::start(const WebSettings& settings) {
  settings_ = settings;
  // A port that does not parse becomes 0, which is refused here, before net::startup(), so this
  // way out has no cleanup to do.
  port_ = cli::parsePort(settings_.port).value_or(0);
  if (port_ == 0) {
    logFailure(settings_.port, "out of range", "give --web a port from 1 to 65535");
    return false;
  }
  const std::string port = std::to_string(port_);
  net::startup();
  listener_ = net::openStreamSocket();
  // The chain ends at its first failing step, and that step's error is read right below, before
  // another socket call can replace it.
  const bool listening = listener_ != net::kInvalidSocket && net::setReuseAddress(listener_) &&
                         net::bindAny(listener_, port_) &&
                         net::listenOn(listener_, kPendingConnections) &&
                         net::setNonBlocking(listener_);
  const net::SocketError why = listening ? net::SocketError{} : net::lastSocketError();
  // The waker is connected to its own address, so that the system drops what any other
  // program on the machine sends to it: only wake() wakes the server.
  const net::SocketHandle waker = listening ? net::openDatagramSocket() : net::kInvalidSocket;
  // Port 0 lets the system choose a free port; localPort() then tells which one, for the socket to
  // connect to.
  std::uint32_t loopback = 0;
  const bool wakes = waker != net::kInvalidSocket && net::bindLoopback(waker, 0) &&
                     net::setNonBlocking(waker) && net::localPort(waker) != 0 &&
                     net::parseAddress("127.0.0.1", &loopback) &&
                     net::connectTo(waker, loopback, net::localPort(waker));
  {
    std::lock_guard<std::mutex> guard(wakerMutex_);
    waker_ = waker;
  }
  // For each failure after net::startup(): it logs the reason, closes both sockets and balances
  // the startup with net::cleanup().
  const auto fail = [&](const std::string& reason, const char* advice) {
    logFailure(port, reason, advice);
    net::shutdownAndClose(listener_);
    listener_ = net::kInvalidSocket;
    closeWaker();
    net::cleanup();
    return false;
  };
  if (!listening) {
    return fail(why.text, why.addressInUse ? "another program holds this port: close it, or "
                                             "start with --web=PORT for another"
                          : why.permissionDenied
                              ? "ports below 1024 need administrator rights: start with "
                                "--web=PORT, from 1024 to 65535"
                              : "start the program again to try again");
  }
  if (!wakes) {
    return fail("no socket on 127.0.0.1 for the server's own use",
                "bring up the loopback interface and start the program again");
  }
  if (!poller_.open() || !poller_.watch(listener_) || !poller_.watch(waker_)) {
    return fail("the system gives no way to wait for connections",
                "start the program again to try again");
  }
  // A code given in the settings is used as it is; a random one is drawn only without it, and
  // comes back empty when the random source does not answer.
  const std::string code = settings_.code.empty() ? newPairingCode() : settings_.code;
  if (code.empty()) {
    return fail("the system's random source does not answer", "no pairing code can be made");
  }
  {
    std::lock_guard<std::mutex> guard(codeMutex_);
    code_ = code;
  }
  gate_ = std::make_unique<PairingGate>(code, &newPairingCode, settings_.clock);
  addresses_ = net::reachableAddresses();
  // Cleared before the thread exists, so that a server stopped earlier can be started again.
  stopping_ = false;
  try {
    // The constructor throws std::system_error when the system can start no further thread; the
    // sockets opened above are then closed by fail().
    thread_ = std::thread(&WebServer::serve, this);
  } catch (const std::system_error& error) {
    return fail(error.what(), "start the program again to try again");
  }
  eventLog().append((port + " server web [/]\n").c_str());
  for (const std::string& address : addresses_) {
    eventLog().append(("web page: http://" + address + ":" + port + "/\n").c_str());
  }
  eventLog().append(("pairing code: " + code + "\n").c_str());
  return true;
}

// Does nothing when no thread runs, so it may be called twice, and the destructor may call it
// after a failed start.
void WebServer::stop() {
  if (!thread_.joinable()) {
    return;
  }
  // The flag is set before the wake, so the woken loop finds it. The sockets are closed only after
  // the join, because until then the thread still uses them.
  stopping_ = true;
  wake();
  thread_.join();
  net::shutdownAndClose(listener_);
  listener_ = net::kInvalidSocket;
  closeWaker();
  net::cleanup();
}

void WebServer::closeWaker() {
  // The same lock as in wake(), so that a wake from another thread does not write to a handle that
  // is being closed.
  std::lock_guard<std::mutex> guard(wakerMutex_);
  net::shutdownAndClose(waker_);
  waker_ = net::kInvalidSocket;
}

void WebServer::wake() {
  std::lock_guard<std::mutex> guard(wakerMutex_);
  if (waker_ == net::kInvalidSocket) {
    return;
  }
  // The byte's value means nothing: the loop reads it away and then looks at its flags.
  const std::uint8_t poke = 0;
  net::sendSome(waker_, &poke, 1);
}

void WebServer::stateChanged() {
  // Set before the wake, for the loop may run at once. Several changes before its next turn are
  // covered by one recheck.
  recheck_ = true;
  wake();
}

std::string WebServer::code() const {
  std::lock_guard<std::mutex> guard(codeMutex_);
  return code_;
}

std::string WebServer::pageAddress() const {
  // The first reachable address found at the start, or the loopback address when there was none;
  // that one works only on this machine.
  const std::string host = addresses_.empty() ? "127.0.0.1" : addresses_.front();
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

std::string WebServer::pairedAddress() const {
  // upgrade() looks for this same `code` parameter in the query of a socket's request.
  return pageAddress() + "?code=" + code();
}

void WebServer::serve() {
  nameThisThread("vorlap-web");
  // An exception that left the thread's function would end the whole program. It is logged
  // instead, the connections are closed below, and stop() still joins the thread.
  try {
    serveUntilStopped();
  } catch (const std::exception& error) {
    eventLog().append(
        (std::string("web: the phone page's server stopped: ") + error.what() + "\n").c_str());
  }
  for (const std::unique_ptr<Connection>& connection : connections_) {
    // Finishing a connection with a page also releases what that page held on its player, so a
    // stopping server leaves nothing pressed behind.
    finish(*connection);
    poller_.forget(connection->handle);
    net::shutdownAndClose(connection->handle);
  }
  connections_.clear();
}

void WebServer::serveUntilStopped() {
  net::Poller::Ready ready[net::Poller::kMostWatched];
  while (!stopping_) {
    const int count =
        poller_.wait(ready, net::Poller::kMostWatched, waitMilliseconds(settings_.clock()));
    if (count < 0) {
      // Only a wait that cannot be made fails; the next one is made anew.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    bool connecting = false;
    for (int i = 0; i < count; ++i) {
      const net::SocketHandle socket = ready[i].socket;
      if (socket == waker_) {
        // Emptied to the last datagram, so that many wakes since the last turn cost one turn and
        // the socket does not report itself ready again.
        std::uint8_t drained[16];
        while (net::receiveSome(waker_, drained, sizeof drained) > 0) {
        }
        continue;
      }
      if (socket == listener_) {
        // Only noted here: new connections are taken after the open ones have had their turn.
        connecting = true;
        continue;
      }
      const auto found = std::find_if(connections_.begin(), connections_.end(),
                                      [socket](const auto& c) { return c->handle == socket; });
      if (found == connections_.end()) {
        continue;
      }
      Connection& connection = **found;
      // Writing comes first and may finish the connection when the peer is gone, so `done` is
      // looked at again before reading.
      if (ready[i].writable && !connection.done) {
        flush(connection);
      }
      if (ready[i].readable && !connection.done) {
        read(connection);
      }
    }
    if (stopping_) {
      break;
    }
    // The flag is cleared before the check, so a change that arrives during recheck() sets it anew
    // and gets a recheck of its own.
    if (recheck_.exchange(false)) {
      recheck();
    }
    if (connecting) {
      accept();
    }
    expire(settings_.clock());
    // std::remove_if asks its predicate once for each element, so each ended socket is closed
    // once, after the poller has let go of it. It also keeps the others in order of arrival, on
    // which accept() relies to find the oldest.
    const auto ended = std::remove_if(connections_.begin(), connections_.end(),
                                      [this](const std::unique_ptr<Connection>& c) {
                                        if (c->done) {
                                          poller_.forget(c->handle);
                                          net::shutdownAndClose(c->handle);
                                        }
                                        return c->done;
                                      });
    connections_.erase(ended, connections_.end());
  }
}

void WebServer::accept() {
  // Bounded, so that a flood of connections leaves the open ones their turn.
  for (int i = 0; i < kPendingConnections; ++i) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    const net::SocketHandle handle = net::acceptConnection(listener_, &address, &port);
    if (handle == net::kInvalidSocket) {
      return;
    }
    // An address with an open page is exempt from the limit per address, so a paired phone can
    // still load the page or open another socket while other connections from its address are
    // pending.
    const bool paired = std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
      return c->page != nullptr && c->address == address;
    });
    const auto fromThere =
        std::count_if(connections_.begin(), connections_.end(),
                      [&](const auto& c) { return c->pending() && c->address == address; });
    // Over the limit, or when the socket cannot be set up, the connection is closed without an
    // answer and the next one is taken.
    if ((!paired && fromThere >= kConnectionsPerAddress) || !net::setNonBlocking(handle) ||
        !net::setSmallSendBuffer(handle, kSendBuffer) || !poller_.watch(handle)) {
      net::shutdownAndClose(handle);
      continue;
    }
    const auto pending = std::count_if(connections_.begin(), connections_.end(),
                                       [](const auto& c) { return c->pending(); });
    if (pending >= kPendingConnections) {
      // connections_ is in order of arrival, so the first pending one is the oldest. finish()
      // makes it count as pending no longer, although it stays in the list until the end of this
      // turn.
      const auto oldest = std::find_if(connections_.begin(), connections_.end(),
                                       [](const auto& c) { return c->pending(); });
      finish(**oldest);
    }
    auto connection = std::make_unique<Connection>();
    connection->handle = handle;
    connection->address = address;
    connection->port = port;
    connection->since = settings_.clock();
    connections_.push_back(std::move(connection));
  }
}

// Reads until nothing waits, the connection ends or the turn is used up: 16 chunks of 4096 bytes,
// 65536 bytes in all.
void WebServer::read(Connection& connection) {
  std::uint8_t chunk[kReadChunk];
  for (int turn = 0; turn < kReadsATurn && !connection.done; ++turn) {
    const int got = net::receiveSome(connection.handle, chunk, sizeof chunk);
    if (got == net::kWouldBlock) {
      return;
    }
    // The peer's end or an error: there is no one left to answer, so no close frame is sent.
    if (got <= 0) {
      finish(connection);
      return;
    }
    const auto size = static_cast<std::size_t>(got);
    switch (connection.phase) {
      case Connection::Phase::kRequest: {
        // How much was there before this chunk goes along with the search, so a head that arrives
        // in small pieces is not searched from its start each time.
        const std::size_t searched = connection.input.size();
        connection.input.append(reinterpret_cast<const char*>(chunk), size);
        if (const std::size_t head = requestHeadLength(connection.input, searched)) {
          request(connection, head);
        } else if (connection.input.size() > kLargestRequestHead) {
          answer(connection, 431, "text/plain; charset=utf-8", "request too large\n");
        }
        break;
      }
      case Connection::Phase::kSocket:
        readFrames(connection, chunk, size);
        break;
      case Connection::Phase::kAnswer:
      case Connection::Phase::kClosing:
        // What the peer still sends is not looked at.
        break;
    }
    // A chunk not filled means that the system's buffer was emptied, which spares a further call.
    if (size < sizeof chunk) {
      return;
    }
  }
}

void WebServer::readFrames(Connection& connection, const std::uint8_t* data, std::size_t size) {
  // The common case reads whole frames straight from the chunk; a frame cut by the chunk's
  // end waits in `input` for the rest.
  if (!connection.input.empty()) {
    // From here `data` points into `input`, so `input` must stay unchanged until the loop below is
    // over.
    connection.input.append(reinterpret_cast<const char*>(data), size);
    data = reinterpret_cast<const std::uint8_t*>(connection.input.data());
    size = connection.input.size();
  }
  std::size_t at = 0;
  while (connection.phase == Connection::Phase::kSocket && !connection.done) {
    const std::optional<FrameHeader> header = readFrameHeader(data + at, size - at);
    if (!header) {
      break;
    }
    Page& page = *connection.page;
    // Judged before the payload has arrived, so a frame that is too long closes the socket without
    // waiting for its bytes. What passes has at most 64 bytes of message or 125 of a control
    // frame, and fits `payload`.
    const FrameAction checked = page.messages.header(header->bits, header->masked, header->length);
    if (checked.kind != FrameAction::kKeep) {
      act(connection, checked, nullptr, 0);
      break;
    }
    // The payload is not all here. `at` stays on the header, which is read and checked again with
    // the next bytes; a check that passes changes nothing, so repeating it does no harm.
    if (size - at - header->size < header->length) {
      break;
    }
    const auto length = static_cast<std::size_t>(header->length);
    std::uint8_t payload[kLargestPayload];
    std::memcpy(payload, data + at + header->size, length);
    unmask(payload, length, header->mask);
    at += header->size + length;
    // frame() has returned before act() begins. act() may end the page, which is why the loop
    // tests the phase and `done` before it takes the page again.
    act(connection, page.messages.frame(header->bits, payload, length), payload, length);
  }
  // A closed socket needs no leftover. Otherwise the unused tail is kept: of a chunk of 20 bytes
  // with a whole frame of 14, the last 6 go into `input`; when `input` itself was being read, its
  // used front is erased.
  if (connection.phase != Connection::Phase::kSocket || connection.done) {
    connection.input.clear();
  } else if (connection.input.empty()) {
    connection.input.assign(reinterpret_cast<const char*>(data) + at, size - at);
  } else {
    connection.input.erase(0, at);
  }
}

void WebServer::act(Connection& connection, const FrameAction& action, const std::uint8_t* payload,
                    std::size_t length) {
  Page& page = *connection.page;
  switch (action.kind) {
    case FrameAction::kKeep:
      return;
    case FrameAction::kPong:
      send(connection, serverFrame(kOpcodePong, payload, length));
      return;
    case FrameAction::kPongSeen:
      page.lastPong = settings_.clock();
      return;
    case FrameAction::kDropped: {
      const TimePoint now = settings_.clock();
      // The first drop is logged at once, then at most one line a second for this page, however
      // many messages are dropped.
      if (!page.floodLogged || now - *page.floodLogged >= MessageRate::kWindow) {
        page.floodLogged = now;
        eventLog().append(kFloodLine);
      }
      return;
    }
    case FrameAction::kClose:
      // The reason is put into the log before closeSocket(), which destroys the page that knows
      // it.
      eventLog().append((playerText(page.player) + "closed the socket of " +
                         net::dottedQuad(page.sender.address) + ": " + page.messages.closeReason() +
                         "\n")
                            .c_str());
      closeSocket(connection, action.code);
      return;
    case FrameAction::kPeerClose:
      // The peer's close is answered with a close of our own, always with code 1000, whatever code
      // the peer gave.
      closeSocket(connection, kCloseNormal);
      return;
  }
}

void WebServer::request(Connection& connection, std::size_t headLength) {
  const std::optional<HttpRequest> parsed =
      parseRequest(std::string_view(connection.input).substr(0, headLength));
  // Only the head is removed. What came behind it may be the first frames of a socket, which
  // upgrade() reads; answer() throws it away.
  connection.input.erase(0, headLength);
  constexpr const char* kText = "text/plain; charset=utf-8";
  if (!parsed) {
    answer(connection, 400, kText, "not a request\n");
    return;
  }
  // Checked before the path is looked at, so an address outside the allowed networks gets neither
  // the page nor a socket. Each such request is answered, but refusals_ decides whether it is also
  // logged.
  if (!settings_.senders.allows(connection.address)) {
    if (refusals_.due()) {
      eventLog().append(("web" + settings_.senders.refusal(connection.address)).c_str());
    }
    answer(connection, 403, kText, "not an allowed network\n");
    return;
  }
  if (parsed->header("Upgrade") != nullptr && parsed->path.rfind("/ws/", 0) == 0) {
    upgrade(connection, *parsed);
    return;
  }
  // HEAD takes the same way as GET; the flag goes on to httpAnswer() together with the body.
  const bool head = parsed->method == "HEAD";
  const bool get = head || parsed->method == "GET";
  if (get && parsed->path == "/") {
    answer(connection, 200, "text/html; charset=utf-8", padPage(), head);
  } else if (get && parsed->path == "/manifest.webmanifest") {
    answer(connection, 200, "application/manifest+json", padManifest(), head);
  } else {
    answer(connection, 404, kText, "not found\n");
  }
}

// Checks in order: the path, the handshake, the token or code, then room for the player. Failures
// up to the handshake get an HTTP status; later ones go through refuse(). Only when all have
// passed is the page made and counted.
void WebServer::upgrade(Connection& connection, const HttpRequest& request) {
  constexpr const char* kText = "text/plain; charset=utf-8";
  const int player = playerOf(request.path);
  if (player == 0) {
    answer(connection, 404, kText, "not found\n");
    return;
  }
  const std::string* key = request.header("Sec-WebSocket-Key");
  if (request.method != "GET" || !request.hasToken("Upgrade", "websocket") ||
      !request.hasToken("Connection", "upgrade") || key == nullptr || key->empty()) {
    answer(connection, 400, kText, "not a WebSocket upgrade\n");
    return;
  }
  const std::string* version = request.header("Sec-WebSocket-Version");
  if (version == nullptr || *version != "13") {
    answer(connection, 426, kText, "WebSocket version 13 only\n");
    return;
  }
  // A phone paired before opens its sockets with its token, whatever the code is now; a
  // token of no paired phone is refused at once, and guesses of 128 bits need no count.
  const std::optional<std::string> token = queryValue(request.query, "token");
  std::optional<PairedDevice> device;
  // Without a store of paired phones no token can be found, so a request that brings one is
  // refused below even if it also carries the right code.
  if (token && settings_.devices != nullptr) {
    device = settings_.devices->find(*token);
  }
  if (token && !device) {
    eventLog().append(("web: " + net::dottedQuad(connection.address) +
                       " gave the token of no paired phone; it pairs again with the code\n")
                          .c_str());
    refuse(connection, *key, kCloseUnknownDevice);
    return;
  }
  std::optional<PairedDevices::Token> given;
  if (!device) {
    // A request without a code is checked as if it had given an empty one.
    const PairingGate::Outcome outcome =
        gate_->check(connection.address, queryValue(request.query, "code").value_or(""));
    if (!outcome.lines.empty()) {
      eventLog().append(outcome.lines.c_str());
    }
    if (outcome.codeReplaced) {
      {
        // The gate belongs to this thread; code_ is the copy that other threads read through
        // code(), so it is replaced under the lock.
        std::lock_guard<std::mutex> guard(codeMutex_);
        code_ = gate_->code();
      }
      // Called after the lock is released, so that the callback can ask for code() without waiting
      // on itself.
      if (codeChanged_) {
        codeChanged_();
      }
    }
    switch (outcome.verdict) {
      case PairingGate::Verdict::kPaused:
        refuse(connection, *key, kClosePairingPaused);
        return;
      case PairingGate::Verdict::kAddressRefused:
        refuse(connection, *key, kCloseAddressRefused);
        return;
      case PairingGate::Verdict::kWrong:
        // The wrong code that uses up the address's tries already gets the close code of a refused
        // address: with five allowed, the first four say wrong code and the fifth says refused.
        refuse(connection, *key, outcome.addressRefused ? kCloseAddressRefused : kCloseWrongCode);
        return;
      case PairingGate::Verdict::kPaired:
        break;
    }
  }
  // The socket's TCP peer names it, under a transport of its own, so it never equals a UDP
  // client. One peer may reach two of the machine's addresses from one port: as long as the
  // first socket is open, the second would share its sender, and is refused.
  const SenderId sender = SenderId::stream(connection.address, connection.port);
  const bool taken = std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return c->page != nullptr && c->page->sender == sender;
  });
  // Looked at before the phone is added, so that a socket turned away here leaves no new paired
  // phone behind.
  if (perPlayer_[player - 1] >= kSocketsPerPlayer || taken) {
    refuse(connection, *key, kClosePlayerFull);
    return;
  }
  if (!device && settings_.devices != nullptr) {
    // Paired by the code: the phone gets its token, and is a paired phone from now on.
    PairedDevices::Token fresh{};
    std::string error;
    device = settings_.devices->add(connection.address, &fresh, &error);
    // The phone and the error are looked at separately, so both lines may be logged. When add()
    // gives no phone the socket opens all the same, with an empty `device`, and no token is sent.
    if (device) {
      given = fresh;
      eventLog().append(("web: the phone of " + net::dottedQuad(connection.address) +
                         " is paired (phone " + device->name() + ")\n")
                            .c_str());
    }
    if (!error.empty()) {
      eventLog().append(("web: the paired phones could not be saved: " + error +
                         "; they pair again after the program's next start\n")
                            .c_str());
    }
  }
  ++perPlayer_[player - 1];
  // The deliver function keeps player and sender by value, for it lives as long as the page, long
  // after this call has returned.
  connection.page = std::make_unique<Page>(
      player, sender, device ? device->hash : std::string(),
      [this, player, sender](const std::uint8_t* bytes, std::size_t length) {
        targets_.deliver(player, bytes, length, sender);
      },
      settings_.clock, settings_.clock());
  connection.phase = Connection::Phase::kSocket;
  send(connection, upgradeAnswer(*key));
  if (given) {
    // One byte of kind, then the raw token. It goes only to a phone that was paired by its code in
    // this very request.
    std::uint8_t message[1 + PairedDevices::kTokenBytes] = {kTokenMessage};
    std::copy(given->begin(), given->end(), message + 1);
    send(connection, serverFrame(kOpcodeBinary, message, sizeof message));
  }
  sendStatus(connection);
  eventLog().append((peerText(player, sender) + " connected\n").c_str());
  if (!connection.input.empty() && !connection.done) {
    // Frames that came together with the request. They are moved out and `input` is emptied first,
    // because readFrames() appends its data to an `input` that is not empty and would see them
    // twice.
    const std::string early = std::move(connection.input);
    connection.input.clear();
    readFrames(connection, reinterpret_cast<const std::uint8_t*>(early.data()), early.size());
  }
}

// Completes the handshake and closes at once: a browser hides the HTTP status of a failed
// WebSocket handshake from the page's script, but hands it the code of a close frame.
void WebServer::refuse(Connection& connection, const std::string& key, std::uint16_t code) {
  connection.phase = Connection::Phase::kClosing;
  connection.since = settings_.clock();
  connection.input.clear();
  send(connection, upgradeAnswer(key) + closeFrame(code));
}

void WebServer::sendStatus(Connection& connection) {
  Page& page = *connection.page;
  page.running = targets_.running(page.player);
  // Three bytes: the kind, the player and 1 or 0 for running. For player 2 while it is stopped
  // they are kStatusMessage, 2, 0.
  const std::uint8_t message[] = {kStatusMessage, static_cast<std::uint8_t>(page.player),
                                  static_cast<std::uint8_t>(page.running ? 1 : 0)};
  send(connection, serverFrame(kOpcodeBinary, message, sizeof message));
}

void WebServer::recheck() {
  for (const std::unique_ptr<Connection>& owned : connections_) {
    Connection& connection = *owned;
    if (connection.done || connection.phase != Connection::Phase::kSocket) {
      continue;
    }
    Page& page = *connection.page;
    // A page that paired without a token has no phone to forget, so its empty `device` is not
    // looked up and its socket stays open.
    if (!page.device.empty() && settings_.devices != nullptr &&
        !settings_.devices->known(page.device)) {
      eventLog().append(
          (peerText(page.player, page.sender) + ": its phone was forgotten; its socket is closed\n")
              .c_str());
      closeSocket(connection, kCloseUnknownDevice);
    } else if (targets_.running(page.player) != page.running) {
      sendStatus(connection);
    }
  }
}

void WebServer::answer(Connection& connection, int status, const char* type, std::string_view body,
                       bool head) {
  // Set before sending: if the whole answer goes out at once, flush() finds this phase and moves
  // on to linger() within the same call.
  connection.phase = Connection::Phase::kAnswer;
  connection.input.clear();
  send(connection, httpAnswer(status, type, body, head));
}

// Queues the bytes behind what still waits and tries to write at once. A failed write finishes the
// connection and with it ends its page.
void WebServer::send(Connection& connection, const std::string& bytes) {
  if (connection.done) {
    return;
  }
  if (connection.output.empty()) {
    connection.waiting = settings_.clock();
  }
  connection.output += bytes;
  flush(connection);
  if (!connection.output.empty() && !connection.done) {
    // The system's buffer is full: the rest goes once it has room.
    poller_.watch(connection.handle, true);
  }
}

void WebServer::flush(Connection& connection) {
  while (!connection.output.empty()) {
    const int sent = net::sendSome(connection.handle,
                                   reinterpret_cast<const std::uint8_t*>(connection.output.data()),
                                   connection.output.size());
    if (sent < 0) {
      finish(connection);
      return;
    }
    // The system takes no more for now; the rest stays in `output` and `waiting` keeps running.
    if (sent == 0) {
      return;
    }
    connection.output.erase(0, static_cast<std::size_t>(sent));
  }
  // Everything is out, so the poller stops watching for room to write; a socket with room would
  // otherwise be ready in every turn and keep the loop spinning.
  if (connection.waiting) {
    poller_.watch(connection.handle, false);
  }
  connection.waiting.reset();
  if (connection.phase == Connection::Phase::kAnswer) {
    linger(connection);
  } else if (connection.phase == Connection::Phase::kClosing) {
    // The close frame was the last thing to send. The receiving side stays open until the peer
    // ends or kLingerTime is over.
    net::shutdownSending(connection.handle);
  }
}

void WebServer::closeSocket(Connection& connection, std::uint16_t code) {
  // The page ends before the close frame goes out, so what it held on the player is released now
  // and not when the peer has answered. The frame itself queues behind any output that still
  // waits.
  endPage(connection);
  connection.phase = Connection::Phase::kClosing;
  connection.since = settings_.clock();
  send(connection, closeFrame(code));
}

void WebServer::linger(Connection& connection) {
  connection.phase = Connection::Phase::kClosing;
  connection.since = settings_.clock();
  // Only the sending side is shut. Closing the whole socket while bytes from the peer lie unread
  // can make TCP reset the connection, and the peer could lose the end of the answer.
  net::shutdownSending(connection.handle);
}

void WebServer::endPage(Connection& connection) {
  if (connection.page == nullptr) {
    return;
  }
  // Taken out of the connection first, so a second call finds no page and returns: the player's
  // count goes down once and its input is released once.
  const std::unique_ptr<Page> page = std::move(connection.page);
  --perPlayer_[page->player - 1];
  const std::string released = targets_.release(page->player, page->sender);
  eventLog().append((peerText(page->player, page->sender) + " left" +
                     (released.empty() ? "" : " (released " + released + ")") + "\n")
                        .c_str());
}

// May be called on a connection in any phase, with or without a page; closing the handle is left
// to the loop.
void WebServer::finish(Connection& connection) {
  endPage(connection);
  connection.done = true;
}

// Every deadline of every connection, at the server's clock: a request not whole in time, an
// answer or close not taken, a socket whose page does not read or stopped answering, a ping
// due, held-back messages due; and the log's line of counted refusals.
void WebServer::expire(TimePoint now) {
  for (const std::unique_ptr<Connection>& owned : connections_) {
    Connection& connection = *owned;
    if (connection.done) {
      continue;
    }
    // A page's socket and an HTTP answer have different limits, both counted from when output
    // began to wait.
    const bool stuck =
        connection.waiting.has_value() &&
        now - *connection.waiting >=
            (connection.phase == Connection::Phase::kSocket ? kSendTime : kAnswerTime);
    switch (connection.phase) {
      case Connection::Phase::kRequest:
        // Counted from the accept and not from the last byte, so a request sent in drips gains no
        // time.
        if (now - connection.since >= kRequestTime) {
          finish(connection);
        }
        break;
      case Connection::Phase::kAnswer:
        if (stuck) {
          finish(connection);
        }
        break;
      case Connection::Phase::kClosing:
        // Counted from the start of closing, whether or not the close frame was taken by then.
        if (now - connection.since >= kLingerTime) {
          finish(connection);
        }
        break;
      case Connection::Phase::kSocket: {
        Page& page = *connection.page;
        // Two signs of a page that does not read: its output has waited too long, or has grown
        // past the bound. It is finished without a close frame, which would only join the bytes
        // that nobody reads.
        if (stuck || connection.output.size() > settings_.unsentBound) {
          eventLog().append((playerText(page.player) + "the page of " +
                             net::dottedQuad(page.sender.address) +
                             " does not read what is sent to it; its socket is closed\n")
                                .c_str());
          finish(connection);
        } else if (now - page.lastPong >= settings_.pongTimeout) {
          eventLog().append((playerText(page.player) + "the page of " +
                             net::dottedQuad(page.sender.address) +
                             " stopped answering; its socket is closed\n")
                                .c_str());
          closeSocket(connection, kCloseGoingAway);
        } else {
          const std::optional<TimePoint> held = page.messages.due();
          // Held messages also go out with the page's next frame; this is for a page that has
          // fallen silent, whose last state would otherwise stay behind.
          if (held && *held <= now) {
            page.messages.flush();
          }
          // On a beat of their own, from the socket's start, so that a ping goes out with a
          // heartbeat in one wake-up.
          if (now - page.lastBeat >= settings_.heartbeatInterval) {
            sendStatus(connection);
            page.lastBeat = nextBeat(page.lastBeat, settings_.heartbeatInterval, now);
          }
          if (now - page.lastPing >= settings_.pingInterval) {
            page.lastPing = nextBeat(page.lastPing, settings_.pingInterval, now);
            send(connection, serverFrame(kOpcodePing, nullptr, 0));
          }
        }
        break;
      }
    }
  }
  if (const std::optional<TimePoint> due = gate_->due(); due && *due <= now) {
    eventLog().append(gate_->dueLines().c_str());
  }
}

// Until the next deadline of expire(); -1, no limit, when there is none.
int WebServer::waitMilliseconds(TimePoint now) const {
  // Each deadline here has its counterpart in expire(). One that is missing here would be noticed
  // only when something else wakes the loop.
  std::optional<TimePoint> next = gate_->due();
  const auto sooner = [&next](TimePoint when) {
    if (!next || when < *next) {
      next = when;
    }
  };
  for (const std::unique_ptr<Connection>& owned : connections_) {
    const Connection& connection = *owned;
    switch (connection.phase) {
      case Connection::Phase::kRequest:
        sooner(connection.since + kRequestTime);
        break;
      case Connection::Phase::kAnswer:
        if (connection.waiting) {
          sooner(*connection.waiting + kAnswerTime);
        }
        break;
      case Connection::Phase::kClosing:
        sooner(connection.since + kLingerTime);
        break;
      case Connection::Phase::kSocket: {
        // Taken without a look at `done`, because the loop erases ended connections before it
        // waits again.
        const Page& page = *connection.page;
        if (connection.waiting) {
          sooner(*connection.waiting + kSendTime);
        }
        sooner(page.lastBeat + settings_.heartbeatInterval);
        sooner(page.lastPing + settings_.pingInterval);
        sooner(page.lastPong + settings_.pongTimeout);
        if (const std::optional<TimePoint> held = page.messages.due()) {
          sooner(*held);
        }
        break;
      }
    }
  }
  if (!next) {
    return -1;
  }
  if (*next <= now) {
    return 0;
  }
  // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
  // deadline, while 1 ms wakes it just after.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  // A longer wait is cut to what an int holds; waking too early costs one idle turn, after which
  // the rest is worked out anew.
  return static_cast<int>(std::min<long long>(wait, INT_MAX));
}

}  // namespace vorlap::web
