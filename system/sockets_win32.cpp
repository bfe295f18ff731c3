// The socket calls that Winsock makes its own way, and the interface addresses of the IP
// helper.

#include "system/socket_headers.h"

// After winsock2.h, which must come before the windows.h that it pulls in.
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vorlap::system {

static_assert(Poller::kMostWatched <= FD_SETSIZE, "a Poller's select takes every watched socket");

namespace {

std::uint32_t prefixToNetmask(unsigned prefix) {
  if (prefix == 0) {
    return 0;
  }
  if (prefix >= 32) {
    return 0xFFFFFFFFu;
  }
  return htonl(0xFFFFFFFFu << (32 - prefix));
}

}  // namespace

SocketHandle wrap(NativeSocket socket) {
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

int systemError() {
  return WSAGetLastError();
}

bool wouldBlock() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}

int receiveBytes(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity) {
  return ::recv(native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
}

// Winsock raises no signal.
int sendBytes(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  return ::send(native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
}

bool startup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void cleanup() {
  WSACleanup();
}

// Winsock's SO_REUSEADDR lets a second program take a port that is in use, so a collision
// would be reported as a working server; exclusive use keeps the collision an error while
// still allowing a quick restart.
bool setReuseAddress(SocketHandle socket) {
  return setIntOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

bool setKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes) {
  if (socket == kInvalidSocket || !setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) {
    return false;
  }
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
  return true;
}

int receiveFrom(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                sockaddr_in* sender, bool* oversized) {
  AddressLength length = sizeof *sender;
  const int got =
      ::recvfrom(native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                 reinterpret_cast<sockaddr*>(sender), &length);
  // Winsock fills the buffer with the first bytes and reports the rest as an error.
  *oversized = got == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE;
  return *oversized ? static_cast<int>(capacity) : got;
}

// Winsock has no batch receive.
int receiveDatagrams(SocketHandle socket, std::uint8_t* buffers, std::size_t capacity,
                     ReceiveResult* results, int) {
  results[0] = receiveDatagram(socket, buffers, capacity);
  return 1;
}

void closeSocket(SocketHandle socket) {
  ::closesocket(native(socket));
}

int waitReadable(const SocketHandle* sockets, int count, int timeoutMs) {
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
}

bool shutdownWakesWaiters() {
  return false;
}

SocketError lastSocketError() {
  SocketError error;
  error.code = noteCode();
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
  return error;
}

bool setNonBlocking(SocketHandle socket) {
  if (socket == kInvalidSocket) {
    return false;
  }
  u_long on = 1;
  return ::ioctlsocket(native(socket), FIONBIO, &on) == 0;
}

void shutdownSending(SocketHandle socket) {
  ::shutdown(native(socket), SD_SEND);
}

int Poller::wait(Ready* ready, std::size_t capacity, int timeoutMs) {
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
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> found;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list may grow between the size query and the read; a few tries cover that.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> storage;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    storage.resize(size);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  }
  if (result != NO_ERROR) {
    return found;
  }
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) {
      continue;
    }
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) {
        continue;
      }
      const std::uint32_t ip = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
      found.push_back({ip, prefixToNetmask(unicast->OnLinkPrefixLength), loopback});
    }
  }
  return found;
}

}  // namespace vorlap::system
