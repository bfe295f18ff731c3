#include "net/transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
// Winsock's select takes this many sockets a set; its default of 64 is too few for a Poller.
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif
#endif

namespace vorlap::net {

namespace {

#ifdef _WIN32
static_assert(Poller::kMostWatched <= FD_SETSIZE, "a Poller's select takes every watched socket");
using NativeSocket = SOCKET;
using AddressLength = int;
constexpr int kShutdownBoth = SD_BOTH;
#else
using NativeSocket = int;
using AddressLength = socklen_t;
constexpr int kShutdownBoth = SHUT_RDWR;
#endif

NativeSocket native(SocketHandle socket) {
  return static_cast<NativeSocket>(socket);
}

SocketHandle wrap(NativeSocket socket) {
#ifdef _WIN32
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
#else
  return socket < 0 ? kInvalidSocket : static_cast<SocketHandle>(socket);
#endif
}

thread_local int lastErrorCode = 0;

int systemError() {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

// Keeps the reason of a failed call for lastSocketError(); returns `ok`.
bool noteFailure(bool ok) {
  if (!ok) {
    lastErrorCode = systemError();
  }
  return ok;
}

sockaddr_in anyAddress(std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return address;
}

}  // namespace

bool startup() {
#ifdef _WIN32
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
#else
  return true;
#endif
}

void cleanup() {
#ifdef _WIN32
  WSACleanup();
#endif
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

bool setReuseAddress(SocketHandle socket) {
  int on = 1;
#ifdef _WIN32
  // Winsock's SO_REUSEADDR lets a second program take a port that is in use, so a collision
  // would be reported as a working server; exclusive use keeps the collision an error while
  // still allowing a quick restart.
  const int option = SO_EXCLUSIVEADDRUSE;
#else
  const int option = SO_REUSEADDR;
#endif
  return ::setsockopt(native(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

bool bindAny(SocketHandle socket, std::uint16_t port) {
  if (socket == kInvalidSocket) {
    return false;
  }
  const sockaddr_in address = anyAddress(port);
  return noteFailure(
      ::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool listenOn(SocketHandle socket, int backlog) {
  return socket != kInvalidSocket && noteFailure(::listen(native(socket), backlog) == 0);
}

std::uint16_t localPort(SocketHandle socket) {
  sockaddr_in address;
  AddressLength length = sizeof address;
  if (socket == kInvalidSocket ||
      ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

namespace {

bool setIntOption(SocketHandle socket, int level, int option, int value) {
  return ::setsockopt(native(socket), level, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

}  // namespace

bool setKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes) {
  if (socket == kInvalidSocket || !setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) {
    return false;
  }
#ifdef _WIN32
  // Windows 10 1709 and later take the three values as TCP options, as Linux does; older
  // systems only the idle time and the interval, through an ioctl, and then make ten probes.
  // The numbers are the options' values in Winsock (the cross compiler's headers lack them).
  constexpr int kTcpKeepIdle = 3;
  constexpr int kTcpMaxRetransmitSeconds = 5;
  constexpr int kTcpKeepCount = 16;
  constexpr int kTcpKeepInterval = 17;
  const bool asOptions = setIntOption(socket, IPPROTO_TCP, kTcpKeepIdle, idleSeconds) &&
                         setIntOption(socket, IPPROTO_TCP, kTcpKeepInterval, intervalSeconds) &&
                         setIntOption(socket, IPPROTO_TCP, kTcpKeepCount, probes);
  if (!asOptions) {
    tcp_keepalive values{1, static_cast<u_long>(idleSeconds) * 1000,
                         static_cast<u_long>(intervalSeconds) * 1000};
    DWORD returned = 0;
    ::WSAIoctl(native(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
               nullptr, nullptr);
  }
  // Winsock's counterpart of TCP_USER_TIMEOUT, in seconds.
  setIntOption(socket, IPPROTO_TCP, kTcpMaxRetransmitSeconds,
               idleSeconds + intervalSeconds * probes);
#else
#ifdef TCP_KEEPIDLE
  setIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds);
#else
  // macOS names the idle time TCP_KEEPALIVE.
  setIntOption(socket, IPPROTO_TCP, TCP_KEEPALIVE, idleSeconds);
#endif
  setIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds);
  setIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, probes);
#ifdef TCP_USER_TIMEOUT
  // Bounds the wait for the peer's answer whatever else is pending on the connection.
  setIntOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
               (idleSeconds + intervalSeconds * probes) * 1000);
#endif
#endif
  return true;
}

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
  std::memset(&sender, 0, sizeof sender);
  AddressLength length = sizeof sender;
#ifdef _WIN32
  const int got =
      ::recvfrom(native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                 reinterpret_cast<sockaddr*>(&sender), &length);
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) {
    // Winsock fills the buffer with the first bytes and reports the rest as an error.
    result.bytes = static_cast<int>(capacity);
    result.oversized = true;
  } else {
    result.bytes = got;
  }
#else
  // MSG_TRUNC makes the kernel report the datagram's real length, so a longer one is seen.
  const ssize_t got = ::recvfrom(native(socket), buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
  if (got > static_cast<ssize_t>(capacity)) {
    result.bytes = static_cast<int>(capacity);
    result.oversized = true;
  } else {
    result.bytes = static_cast<int>(got);
  }
#endif
  result.senderPort = sender.sin_port;
  result.senderAddress = sender.sin_addr.s_addr;
  return result;
}

int receiveDatagrams(SocketHandle socket, std::uint8_t* buffers, std::size_t capacity,
                     ReceiveResult* results, int count) {
#ifdef __linux__
  constexpr int kMost = 64;
  count = std::min(count, kMost);
  if (socket == kInvalidSocket || count <= 1) {
    results[0] = receiveDatagram(socket, buffers, capacity);
    return 1;
  }
  mmsghdr messages[kMost];
  iovec pieces[kMost];
  sockaddr_in senders[kMost];
  std::memset(messages, 0, sizeof(mmsghdr) * static_cast<std::size_t>(count));
  std::memset(senders, 0, sizeof(sockaddr_in) * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    pieces[i].iov_base = buffers + static_cast<std::size_t>(i) * capacity;
    pieces[i].iov_len = capacity;
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
  }
  // MSG_TRUNC reports each datagram's real length, so a longer one is seen.
  const int got = ::recvmmsg(native(socket), messages, static_cast<unsigned>(count),
                             MSG_WAITFORONE | MSG_TRUNC, nullptr);
  if (got <= 0) {
    results[0] = ReceiveResult{-1, false, 0, 0};
    return 1;
  }
  for (int i = 0; i < got; ++i) {
    const std::size_t length = messages[i].msg_len;
    results[i].oversized = length > capacity;
    results[i].bytes = static_cast<int>(std::min(length, capacity));
    results[i].senderPort = senders[i].sin_port;
    results[i].senderAddress = senders[i].sin_addr.s_addr;
  }
  return got;
#else
  static_cast<void>(count);
  results[0] = receiveDatagram(socket, buffers, capacity);
  return 1;
#endif
}

int receiveStream(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  if (socket == kInvalidSocket) {
    return -1;
  }
  return static_cast<int>(
      ::recv(native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0));
}

namespace {

void shutdownSocket(SocketHandle socket) {
  ::shutdown(native(socket), kShutdownBoth);
}

void closeSocket(SocketHandle socket) {
#ifdef _WIN32
  ::closesocket(native(socket));
#else
  ::close(native(socket));
#endif
}

}  // namespace

int waitReadable(const SocketHandle* sockets, int count, int timeoutMs) {
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  int watched = 0;
  for (int i = 0; i < count; ++i) {
    if (sockets[i] != kInvalidSocket && watched < FD_SETSIZE) {
      FD_SET(native(sockets[i]), &readable);
      ++watched;
    }
  }
  if (watched == 0) {
    return -1;
  }
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
  if (ready <= 0) {
    return ready == 0 ? 0 : -1;
  }
  int mask = 0;
  for (int i = 0; i < count; ++i) {
    if (sockets[i] != kInvalidSocket && FD_ISSET(native(sockets[i]), &readable)) {
      mask |= 1 << i;
    }
  }
  return mask;
#else
  constexpr int kMostSockets = 8;
  pollfd watched[kMostSockets];
  int slot[kMostSockets];
  int n = 0;
  for (int i = 0; i < count && n < kMostSockets; ++i) {
    if (sockets[i] != kInvalidSocket) {
      watched[n] = pollfd{native(sockets[i]), POLLIN, 0};
      slot[n++] = i;
    }
  }
  if (n == 0) {
    return -1;
  }
  int ready = 0;
  do {
    ready = ::poll(watched, static_cast<nfds_t>(n), timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    return ready == 0 ? 0 : -1;
  }
  int mask = 0;
  for (int k = 0; k < n; ++k) {
    if (watched[k].revents != 0) {
      mask |= 1 << slot[k];
    }
  }
  return mask;
#endif
}

bool shutdownWakesWaiters() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

SocketError lastSocketError() {
  SocketError error;
  error.code = lastErrorCode;
#ifdef _WIN32
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error.code), 0, text, sizeof text, nullptr);
  error.text.assign(text, length);
  while (!error.text.empty() && (error.text.back() == '\n' || error.text.back() == '\r' ||
                                 error.text.back() == '.' || error.text.back() == ' ')) {
    error.text.pop_back();
  }
  if (error.text.empty()) {
    error.text = "error " + std::to_string(error.code);
  }
  error.addressInUse = error.code == WSAEADDRINUSE;
  error.permissionDenied = error.code == WSAEACCES;
#else
  error.text = std::generic_category().message(error.code);
  error.addressInUse = error.code == EADDRINUSE;
  error.permissionDenied = error.code == EACCES || error.code == EPERM;
#endif
  return error;
}

void shutdownAndClose(SocketHandle socket) {
  if (socket == kInvalidSocket) {
    return;
  }
  // On Linux close() alone does not wake a thread blocked in recvfrom() or accept().
  shutdownSocket(socket);
  closeSocket(socket);
}

bool parseAddress(const char* text, std::uint32_t* address) {
  in_addr parsed;
  if (::inet_pton(AF_INET, text, &parsed) != 1) {
    return false;
  }
  *address = parsed.s_addr;
  return true;
}

namespace {

sockaddr_in peerAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in peer = anyAddress(port);
  peer.sin_addr.s_addr = address;
  return peer;
}

}  // namespace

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

std::string dottedQuad(std::uint32_t address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

std::uint16_t portNumber(std::uint16_t port) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&port);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::string hostAddress() {
  char name[128] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return std::string();
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::string();
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::string text = dottedQuad(address->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return text;
}

SocketField::Use::Use(Use&& other) noexcept : field_(other.field_), handle_(other.handle_) {
  other.field_ = nullptr;
  other.handle_ = kInvalidSocket;
}

SocketField::Use& SocketField::Use::operator=(Use&& other) noexcept {
  if (this != &other) {
    release();
    field_ = other.field_;
    handle_ = other.handle_;
    other.field_ = nullptr;
    other.handle_ = kInvalidSocket;
  }
  return *this;
}

void SocketField::Use::release() {
  if (field_ != nullptr) {
    field_->released();
    field_ = nullptr;
    handle_ = kInvalidSocket;
  }
}

SocketField::Use SocketField::use() {
  std::lock_guard<std::mutex> guard(mutex_);
  Use use;
  use.handle_ = handle_.load();
  if (use.handle_ != kInvalidSocket) {
    use.field_ = this;
    ++uses_;
  }
  return use;
}

void SocketField::released() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (--uses_ == 0 && !pending_.empty()) {
    for (const SocketHandle socket : pending_) {
      closeSocket(socket);
    }
    pending_.clear();
    idle_.notify_all();
  }
}

bool SocketField::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  const SocketHandle socket = handle_.exchange(kInvalidSocket);
  if (socket == kInvalidSocket) {
    return false;
  }
#ifdef __linux__
  if (uses_ > 0) {
    // The shutdown ends the uses' calls, so this waits only until their threads run, however
    // long a loaded machine takes to schedule them: a bound here would return with the socket
    // still open and its port still taken, which a quick restart of the player would find.
    shutdownSocket(socket);
    pending_.push_back(socket);
    idle_.wait(lock, [&] {
      return std::find(pending_.begin(), pending_.end(), socket) == pending_.end();
    });
    return true;
  }
#endif
  lock.unlock();
  shutdownAndClose(socket);
  return true;
}

bool setNonBlocking(SocketHandle socket) {
  if (socket == kInvalidSocket) {
    return false;
  }
#ifdef _WIN32
  u_long on = 1;
  return ::ioctlsocket(native(socket), FIONBIO, &on) == 0;
#else
#ifdef SO_NOSIGPIPE
  // macOS has no MSG_NOSIGNAL: the socket itself is told.
  setIntOption(socket, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
  const int flags = ::fcntl(native(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(native(socket), F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

bool setSmallSendBuffer(SocketHandle socket, int bytes) {
  return socket != kInvalidSocket && setIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes) &&
         setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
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

namespace {

bool wouldBlock() {
#ifdef _WIN32
  return WSAGetLastError() == WSAEWOULDBLOCK;
#else
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

}  // namespace

int receiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  if (socket == kInvalidSocket) {
    return -1;
  }
  const int got = static_cast<int>(
      ::recv(native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0));
  if (got < 0) {
    return wouldBlock() ? kWouldBlock : -1;
  }
  return got;
}

int sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  if (socket == kInvalidSocket) {
    return -1;
  }
#ifdef MSG_NOSIGNAL
  constexpr int kFlags = MSG_NOSIGNAL;
#else
  constexpr int kFlags = 0;
#endif
  const int sent = static_cast<int>(
      ::send(native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), kFlags));
  if (sent < 0) {
    return wouldBlock() ? 0 : -1;
  }
  return sent;
}

void shutdownSending(SocketHandle socket) {
#ifdef _WIN32
  ::shutdown(native(socket), SD_SEND);
#else
  ::shutdown(native(socket), SHUT_WR);
#endif
}

Poller::~Poller() {
#ifdef __linux__
  if (system_ >= 0) {
    ::close(static_cast<int>(system_));
  }
#endif
}

bool Poller::open() {
  watched_.clear();
#ifdef __linux__
  if (system_ >= 0) {
    ::close(static_cast<int>(system_));
  }
  system_ = ::epoll_create1(EPOLL_CLOEXEC);
  return system_ >= 0;
#else
  return true;
#endif
}

bool Poller::watch(SocketHandle socket, bool write) {
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [socket](const Watched& w) { return w.socket == socket; });
  if (found != watched_.end() && found->write == write) {
    return true;
  }
  if (found == watched_.end() && watched_.size() >= kMostWatched) {
    return false;
  }
#ifdef __linux__
  epoll_event event{};
  event.events = EPOLLIN | (write ? EPOLLOUT : 0u);
  event.data.u64 = static_cast<std::uint64_t>(socket);
  if (::epoll_ctl(static_cast<int>(system_),
                  found == watched_.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, native(socket),
                  &event) != 0) {
    return false;
  }
#endif
  if (found == watched_.end()) {
    watched_.push_back({socket, write});
  } else {
    found->write = write;
  }
  return true;
}

void Poller::forget(SocketHandle socket) {
  const auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [socket](const Watched& w) { return w.socket == socket; });
  if (found == watched_.end()) {
    return;
  }
  watched_.erase(found);
#ifdef __linux__
  ::epoll_ctl(static_cast<int>(system_), EPOLL_CTL_DEL, native(socket), nullptr);
#endif
}

int Poller::wait(Ready* ready, std::size_t capacity, int timeoutMs) {
#ifdef __linux__
  epoll_event events[kMostWatched];
  const int most = static_cast<int>(std::min(capacity, kMostWatched));
  int got = 0;
  do {
    got = ::epoll_wait(static_cast<int>(system_), events, most, timeoutMs);
  } while (got < 0 && errno == EINTR);
  for (int i = 0; i < got; ++i) {
    const bool error = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
    ready[i].socket = static_cast<SocketHandle>(events[i].data.u64);
    ready[i].readable = error || (events[i].events & EPOLLIN) != 0;
    ready[i].writable = (events[i].events & EPOLLOUT) != 0;
  }
  return got;
#elif defined(_WIN32)
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (const Watched& one : watched_) {
    FD_SET(native(one.socket), &readable);
    FD_SET(native(one.socket), &failed);
    if (one.write) {
      FD_SET(native(one.socket), &writable);
    }
  }
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (::select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &limit) < 0) {
    return -1;
  }
  int count = 0;
  for (const Watched& one : watched_) {
    const bool error = FD_ISSET(native(one.socket), &failed) != 0;
    const bool in = error || FD_ISSET(native(one.socket), &readable) != 0;
    const bool out = one.write && (error || FD_ISSET(native(one.socket), &writable) != 0);
    if ((in || out) && static_cast<std::size_t>(count) < capacity) {
      ready[count++] = Ready{one.socket, in, out};
    }
  }
  return count;
#else
  pollfd polled[kMostWatched];
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    polled[i] = pollfd{native(watched_[i].socket),
                       static_cast<short>(POLLIN | (watched_[i].write ? POLLOUT : 0)), 0};
  }
  int got = 0;
  do {
    got = ::poll(polled, static_cast<nfds_t>(watched_.size()), timeoutMs);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return got;
  }
  int count = 0;
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    const short events = polled[i].revents;
    const bool error = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    const bool in = error || (events & POLLIN) != 0;
    const bool out = (events & POLLOUT) != 0;
    if ((in || out) && static_cast<std::size_t>(count) < capacity) {
      ready[count++] = Ready{watched_[i].socket, in, out};
    }
  }
  return count;
#endif
}

}  // namespace vorlap::net
