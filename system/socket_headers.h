#pragma once
// The system's socket headers and the names that differ between them, for the socket calls of
// this folder alone (sockets.cpp and its twins).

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
#endif

#include "system/sockets.h"

namespace vorlap::system {

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddressLength = int;
constexpr int kShutdownBoth = SD_BOTH;
#else
using NativeSocket = int;
using AddressLength = socklen_t;
constexpr int kShutdownBoth = SHUT_RDWR;
#endif

inline NativeSocket native(SocketHandle socket) {
  return static_cast<NativeSocket>(socket);
}

// Each twin's: the handle of a new socket, kInvalidSocket for the system's invalid one; the
// error code of the calling thread's latest failed call; whether that failure only says that
// a non-blocking call would have had to wait.
SocketHandle wrap(NativeSocket socket);
int systemError();
bool wouldBlock();
// One recv and one send as the system takes them: the byte count, negative on failure. The
// send raises no SIGPIPE.
int receiveBytes(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity);
int sendBytes(SocketHandle socket, const std::uint8_t* data, std::size_t size);
// One recvfrom: the bytes stored (at most `capacity`, negative on failure), the sender into
// `sender`, and whether the datagram was longer and cut.
int receiveFrom(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity,
                sockaddr_in* sender, bool* oversized);

// Keeps the reason of a failed call for lastSocketError(); returns `ok`.
bool noteFailure(bool ok);
// The code noteFailure kept last on this thread.
int noteCode();
// The any-address of IPv4 with `port` (host order).
sockaddr_in anyAddress(std::uint16_t port);
bool setIntOption(SocketHandle socket, int level, int option, int value);

}  // namespace vorlap::system
