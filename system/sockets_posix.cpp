// The socket calls that BSD sockets make their own way, on Linux and macOS. Linux adds its
// batch receive (recvmmsg) and epoll, and its shutdown wakes the calls blocked on a socket.

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "system/socket_headers.h"
#ifdef __linux__
#include <sys/epoll.h>
#endif

namespace vorlap::system {

// Makes the socket calls with errno, poll and, on Linux, recvmmsg and epoll. The small functions
// at the top are what the shared code builds on: each gives the raw result and leaves errno for
// systemError or wouldBlock, which must be asked before another call changes it. One-off waits go
// through waitReadable, which hands poll a fresh list; a Poller keeps its sockets between waits,
// in an epoll instance held in system_ on Linux and in watched_ alone elsewhere. On Linux open
// must therefore come before the first watch.
SocketHandle wrap(NativeSocket socket) {
  return socket < 0 ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

int systemError() {
  return errno;
}

bool wouldBlock() {
  // A signal counts as having to wait too, so the caller goes back to its poller and tries again
  // instead of dropping the connection.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

int receiveBytes(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  return static_cast<int>(::recv(native(socket), buffer, capacity, 0));
}

int sendBytes(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  // Where the socket itself cannot be told (setNonBlocking), the send is told not to raise
  // SIGPIPE.
#ifdef MSG_NOSIGNAL
  constexpr int kFlags = MSG_NOSIGNAL;
#else
  constexpr int kFlags = 0;
#endif
  return static_cast<int>(::send(native(socket), data, size, kFlags));
}

bool startup() {
  return true;
}

void cleanup() {}

bool setReuseAddress(SocketHandle socket) {
  return setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

// Only the switching on of keep-alive decides the result; a refused time or count leaves the
// system's own value in force. With 60 idle seconds and 3 probes 10 seconds apart,
// TCP_USER_TIMEOUT becomes (60 + 10 * 3) * 1000 = 90000 ms, the moment the last probe's answer is
// overdue.
bool setKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes) {
  if (socket == kInvalidSocket || !setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) {
    return false;
  }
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
  return true;
}

int receiveFrom(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                sockaddr_in* sender, bool* oversized) {
  AddressLength length = sizeof *sender;
  // MSG_TRUNC makes the kernel report the datagram's real length, so a longer one is seen.
  const ssize_t got = ::recvfrom(native(socket), buffer, capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(sender), &length);
  *oversized = got > static_cast<ssize_t>(capacity);
  // With a capacity of 1024, a reported length of 1500 sets `oversized` and returns 1024, the
  // bytes really stored. The signed comparison above keeps a failure's -1 from looking like a huge
  // length.
  return *oversized ? static_cast<int>(capacity) : static_cast<int>(got);
}

int receiveDatagrams(SocketHandle socket, std::uint8_t* buffers, std::size_t capacity,
                     ReceiveResult* results, int count) {
#ifdef __linux__
  constexpr int kMost = 64;
  // Bounds the arrays on the stack: a caller asking for 100 gets 64 at most and fetches the rest
  // with its next call.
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
    // Each datagram has its own stretch of the caller's buffer: with a capacity of 1500, datagram
    // 2 starts at byte 3000. `buffers` must hold count * capacity bytes.
    pieces[i].iov_base = buffers + static_cast<std::size_t>(i) * capacity;
    pieces[i].iov_len = capacity;
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &senders[i];
    // The kernel reads this as the room for the sender's address, so it must be set before each
    // call.
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
  }
  // MSG_TRUNC reports each datagram's real length, so a longer one is seen.
  const int got = ::recvmmsg(native(socket), messages, static_cast<unsigned>(count),
                             MSG_WAITFORONE | MSG_TRUNC, nullptr);
  // A failure still fills one result, so the caller finds it by its negative bytes, as with a
  // single receive.
  if (got <= 0) {
    results[0] = ReceiveResult{-1, false, 0, 0};
    return 1;
  }
  for (int i = 0; i < got; ++i) {
    const std::size_t length = messages[i].msg_len;
    // msg_len may exceed what was stored, so it is compared before being cut down to the capacity.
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

void closeSocket(SocketHandle socket) {
  ::close(native(socket));
}

// Invalid entries are left out of poll's list, and `slot` remembers where each kept one stood. For
// {kInvalidSocket, a, b} with b ready, b is watched[1], slot[1] is 2 and the mask is 1 << 2 = 4.
// At most 8 valid sockets are watched.
int waitReadable(const SocketHandle* sockets, int count, int timeoutMs) {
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
  // With nothing to watch, poll would only sleep, and for ever with a negative timeout.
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
    // poll reports errors, hang-ups and bad descriptors without being asked, so any event counts
    // as ready and the next read meets the cause.
    if (watched[k].revents != 0) {
      mask |= 1 << slot[k];
    }
  }
  return mask;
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
  // The code is an errno value kept when the call failed, so calls made since then do not blur the
  // reason.
  error.code = noteCode();
  error.text = std::generic_category().message(error.code);
  error.addressInUse = error.code == EADDRINUSE;
  error.permissionDenied = error.code == EACCES || error.code == EPERM;
  return error;
}

// Where MSG_NOSIGNAL is missing, this is also what keeps sendBytes from raising SIGPIPE, so a
// socket must pass through here before anything is sent on it.
bool setNonBlocking(SocketHandle socket) {
  if (socket == kInvalidSocket) {
    return false;
  }
#ifdef SO_NOSIGPIPE
  // macOS has no MSG_NOSIGNAL: the socket itself is told.
  setIntOption(socket, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
  // The flags are read first so that O_NONBLOCK is added to those already set instead of replacing
  // them.
  const int flags = ::fcntl(native(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(native(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

void shutdownSending(SocketHandle socket) {
  ::shutdown(native(socket), SHUT_WR);
}

#ifdef __linux__

Poller::~Poller() {
  if (system_ >= 0) {
    ::close(static_cast<int>(system_));
  }
}

bool Poller::open() {
  watched_.clear();
  // Opening again drops the old instance with all it watched, in step with the cleared list, and
  // does not leak its descriptor.
  if (system_ >= 0) {
    ::close(static_cast<int>(system_));
  }
  system_ = ::epoll_create1(EPOLL_CLOEXEC);
  return system_ >= 0;
}

// epoll refuses to add a socket twice or to modify one it does not know, so `added` must match
// what watched_ held before the call. A modification replaces the whole event set, hence EPOLLIN
// each time.
bool Poller::systemWatch(SocketHandle socket, bool write, bool added) {
  epoll_event event{};
  event.events = EPOLLIN | (write ? EPOLLOUT : 0u);
  // epoll hands this value back untouched, which is how wait knows the socket without searching
  // watched_.
  event.data.u64 = static_cast<std::uint64_t>(socket);
  return ::epoll_ctl(static_cast<int>(system_), added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD,
                     native(socket), &event) == 0;
}

void Poller::systemForget(SocketHandle socket) {
  ::epoll_ctl(static_cast<int>(system_), EPOLL_CTL_DEL, native(socket), nullptr);
}

int Poller::wait(Ready* ready, std::size_t capacity, int timeoutMs) {
  epoll_event events[kMostWatched];
  // Keeps the kernel within both arrays: a capacity of 250 is cut to 200, one of 16 stays 16.
  // Sockets left over remain ready and are reported by a later wait.
  const int most = static_cast<int>(std::min(capacity, kMostWatched));
  int got = 0;
  do {
    got = ::epoll_wait(static_cast<int>(system_), events, most, timeoutMs);
  } while (got < 0 && errno == EINTR);
  for (int i = 0; i < got; ++i) {
    // Errors and hang-ups come even when not asked for. They are passed on as readable, so that
    // the server's next receive finds the failure. On an error `got` is -1 and the loop is
    // skipped.
    const bool error = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
    ready[i].socket = static_cast<SocketHandle>(events[i].data.u64);
    ready[i].readable = error || (events[i].events & EPOLLIN) != 0;
    ready[i].writable = (events[i].events & EPOLLOUT) != 0;
  }
  return got;
}

#else

// Builds poll's list anew from watched_ each time, so entry i of both arrays is the same socket
// and no lookup is needed. watch keeps the list within the array's size.
int Poller::wait(Ready* ready, std::size_t capacity, int timeoutMs) {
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
    // Entries are filled in the order the sockets were first watched; those beyond `capacity` are
    // left for the next wait, where poll reports them again.
    if ((in || out) && static_cast<std::size_t>(count) < capacity) {
      ready[count++] = Ready{watched_[i].socket, in, out};
    }
  }
  return count;
}

#endif

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return found;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without any address, so the null check must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    // Without a netmask the address is taken to stand alone, all 32 bits set, a value that is the
    // same in either byte order.
    const std::uint32_t netmask =
        entry->ifa_netmask != nullptr
            ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
            : 0xFFFFFFFFu;
    found.push_back({reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr,
                     netmask, (entry->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace vorlap::system
