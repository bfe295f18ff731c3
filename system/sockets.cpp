// The socket calls that BSD sockets and Winsock make alike.

#include <algorithm>
#include <cstring>

#include "system/socket_headers.h"

namespace vorlap::system {

namespace {

// Makes the socket calls that need no code of their own per system: it checks handles, sets up
// addresses and turns results into the interface's values, leaving the rest to the twin's wrap,
// receiveBytes, sendBytes, receiveFrom and wouldBlock. Opening, binding and listening pass their
// outcome through noteFailure, which keeps the error code here, one per thread, until
// lastSocketError reads it. Poller keeps its sockets in watched_ and passes each change on to the
// system; without epoll that list is all there is.
thread_local int lastErrorCode = 0;

// The two arguments differ in byte order: `address` is already in network order and stored as it
// is, while `port` is in host order and converted by anyAddress.
sockaddr_in peerAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in peer = anyAddress(port);
  peer.sin_addr.s_addr = address;
  return peer;
}

}  // namespace

bool noteFailure(bool ok) {
  // The code is read at once, since a later call on this thread could overwrite it. A success
  // leaves the code kept before untouched.
  if (!ok) {
    lastErrorCode = systemError();
  }
  return ok;
}

int noteCode() {
  return lastErrorCode;
}

sockaddr_in anyAddress(std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return address;
}

// Winsock takes the value as const char*, which POSIX accepts as const void*. A refusal is not
// noted, so it never replaces the code of a failed open, bind or listen.
bool setIntOption(SocketHandle socket, int level, int option, int value) {
  return ::setsockopt(native(socket), level, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

SocketHandle openDatagramSocket() {
  const SocketHandle socket = wrap(::socket(AF_INET, SOCK_DGRAM, 0));
  noteFailure(socket != kInvalidSocket);
  return socket;
}

SocketHandle openStreamSocket() {
  const SocketHandle socket = wrap(::socket(AF_INET, SOCK_STREAM, 0));
  noteFailure(socket != kInvalidSocket);
  return socket;
}

bool bindAny(SocketHandle socket, std::uint16_t port) {
  // Returns without noting anything, so that the reason the socket could not be opened stays the
  // one lastSocketError tells.
  if (socket == kInvalidSocket) {
    return false;
  }
  const sockaddr_in address = anyAddress(port);
  return noteFailure(
      ::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool bindLoopback(SocketHandle socket, std::uint16_t port) {
  if (socket == kInvalidSocket) {
    return false;
  }
  sockaddr_in address = anyAddress(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return noteFailure(
      ::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool listenOn(SocketHandle socket, int backlog) {
  // An invalid handle stops before noteFailure, which keeps the earlier failure's code, as in
  // bindAny.
  return socket != kInvalidSocket && noteFailure(::listen(native(socket), backlog) == 0);
}

// Tells which port the system chose after a bind to port 0.
std::uint16_t localPort(SocketHandle socket) {
  sockaddr_in address;
  AddressLength length = sizeof address;
  if (socket == kInvalidSocket ||
      ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// Either pointer may be null, and neither target is written when the accept fails. The port comes
// out in network order, unlike the one connectTo takes: on a little-endian machine port 80
// (0x0050) reads as 0x5000, or 20480, until ntohs is applied.
SocketHandle acceptConnection(SocketHandle listener, std::uint32_t* peerAddress,
                              std::uint16_t* peerPort) {
  if (listener == kInvalidSocket) {
    return kInvalidSocket;
  }
  sockaddr_in peer;
  AddressLength length = sizeof peer;
  const SocketHandle accepted =
      wrap(::accept(native(listener), reinterpret_cast<sockaddr*>(&peer), &length));
  if (accepted != kInvalidSocket && peerAddress != nullptr) {
    *peerAddress = peer.sin_addr.s_addr;
  }
  if (accepted != kInvalidSocket && peerPort != nullptr) {
    *peerPort = peer.sin_port;
  }
  return accepted;
}

ReceiveResult receiveDatagram(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  ReceiveResult result{-1, false, 0, 0};
  if (socket == kInvalidSocket) {
    return result;
  }
  sockaddr_in sender;
  // Zeroed so that a failed receive reports sender 0 and port 0 instead of stack contents.
  std::memset(&sender, 0, sizeof sender);
  result.bytes = receiveFrom(socket, buffer, capacity, &sender, &result.oversized);
  result.senderPort = sender.sin_port;
  result.senderAddress = sender.sin_addr.s_addr;
  return result;
}

int receiveStream(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  if (socket == kInvalidSocket) {
    return -1;
  }
  return receiveBytes(socket, buffer, capacity);
}

void shutdownSocket(SocketHandle socket) {
  ::shutdown(native(socket), kShutdownBoth);
}

void shutdownAndClose(SocketHandle socket) {
  if (socket == kInvalidSocket) {
    return;
  }
  // On Linux close() alone does not wake a thread blocked in recvfrom() or accept().
  shutdownSocket(socket);
  closeSocket(socket);
}

// Both options must be taken for success. TCP_NODELAY belongs to TCP, so this is for stream
// sockets alone.
bool setSmallSendBuffer(SocketHandle socket, int bytes) {
  return socket != kInvalidSocket && setIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes) &&
         setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

int receiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  if (socket == kInvalidSocket) {
    return -1;
  }
  const int got = receiveBytes(socket, buffer, capacity);
  // 0 already means the peer's close, so "nothing yet" needs its own value. wouldBlock looks at
  // the latest error and must come straight after the receive.
  if (got < 0) {
    return wouldBlock() ? kWouldBlock : -1;
  }
  return got;
}

int sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  if (socket == kInvalidSocket) {
    return -1;
  }
  const int sent = sendBytes(socket, data, size);
  // Here 0 is free to mean a full buffer: the caller keeps its data and tries again once there is
  // room, while -1 ends the connection.
  if (sent < 0) {
    return wouldBlock() ? 0 : -1;
  }
  return sent;
}

bool parseAddress(const char* text, std::uint32_t* address) {
  in_addr parsed;
  // inet_pton gives 0 for malformed text and -1 for an unknown family, so only 1 counts; on
  // failure `address` is left alone.
  if (::inet_pton(AF_INET, text, &parsed) != 1) {
    return false;
  }
  *address = parsed.s_addr;
  return true;
}

// Succeeds only when the system took the whole datagram. The reason of a failure is not kept for
// lastSocketError.
bool sendDatagram(SocketHandle socket, std::uint32_t address, std::uint16_t port,
                  const std::uint8_t* data, std::size_t size) {
  const sockaddr_in peer = peerAddress(address, port);
  return socket != kInvalidSocket &&
         ::sendto(native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == static_cast<int>(size);
}

bool connectTo(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in peer = peerAddress(address, port);
  return socket != kInvalidSocket &&
         ::connect(native(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

bool hostAddress(std::uint32_t* address) {
  char name[128] = {};
  // One byte less than the zeroed buffer is offered, so the name ends in a zero even if it was
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0) {
    return false;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

#ifndef __linux__
// Without epoll each wait hands the whole list to poll or select: the system is told nothing
// before.
Poller::~Poller() = default;

bool Poller::open() {
  watched_.clear();
  return true;
}

bool Poller::systemWatch(SocketHandle, bool, bool) {
  return true;
}

void Poller::systemForget(SocketHandle) {}

#endif

// The system is told first and watched_ changed only when it agreed, so the two never disagree
// after a refusal. Asking again for what is already set costs no system call.
bool Poller::watch(SocketHandle socket, bool write) {
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [socket](const Watched& w) { return w.socket == socket; });
  if (found != watched_.end() && found->write == write) {
    return true;
  }
  // The wait functions use arrays of kMostWatched entries, so the list must not outgrow them.
  // Changing a socket already watched is still allowed when the list is full.
  if (found == watched_.end() && watched_.size() >= kMostWatched) {
    return false;
  }
  if (!systemWatch(socket, write, found == watched_.end())) {
    return false;
  }
  if (found == watched_.end()) {
    watched_.push_back({socket, write});
  } else {
    found->write = write;
  }
  return true;
}

// Must come before the close: the system may give the same handle to a new socket, which watch
// would then find in the old entry and report as watched without telling epoll. Forgetting an
// unknown socket does nothing.
void Poller::forget(SocketHandle socket) {
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [socket](const Watched& w) { return w.socket == socket; });
  if (found == watched_.end()) {
    return;
  }
  watched_.erase(found);
  systemForget(socket);
}

}  // namespace vorlap::system
