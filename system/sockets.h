#pragma once
// The socket calls of the system, under one interface: BSD sockets on Linux and macOS,
// Winsock 1.1 on Windows. What the two share is sockets.cpp; what each does its own way is
// sockets_<system>.cpp, which cmake/os.cmake chooses. net/transport.h gives them to the rest
// of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlap::system {

// A socket handle wide enough for a Winsock SOCKET; -1 is the invalid value on both.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Starts and releases the platform socket layer (WSAStartup 1.1 / WSACleanup on Windows,
// nothing elsewhere).
bool startup();
void cleanup();

SocketHandle openDatagramSocket();
SocketHandle openStreamSocket();
bool setReuseAddress(SocketHandle socket);
// Binds to the any-address and `port` (host order); port 0 lets the system choose.
bool bindAny(SocketHandle socket, std::uint16_t port);
bool listenOn(SocketHandle socket, int backlog);
// The port the socket is bound to (host order), 0 when unknown.
std::uint16_t localPort(SocketHandle socket);

// Keep-alive on a connection: after `idleSeconds` without traffic the system probes the
// peer every `intervalSeconds`, and once `probes` probes went unanswered (on Linux also once
// nothing has come back for the whole of that time) the connection fails, as its next read
// reports. Windows before 10 1709 makes ten probes, whatever `probes` says. The probes carry
// no data. False when the system refused keep-alive altogether.
bool setKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes);

// Waits for a connection; kInvalidSocket when the wait fails (as it does once the listening
// socket is shut down, or at once when a non-blocking listener has none waiting).
// `peerAddress` and `peerPort` receive the peer's IPv4 address and port in network order.
SocketHandle acceptConnection(SocketHandle listener, std::uint32_t* peerAddress,
                              std::uint16_t* peerPort = nullptr);

struct ReceiveResult {
  int bytes;                    // bytes stored, 0 for an empty datagram, negative on error
  bool oversized;               // the datagram was longer than the buffer and was cut
  std::uint16_t senderPort;     // UDP source port, network byte order as received
  std::uint32_t senderAddress;  // IPv4 address, network byte order
};
ReceiveResult receiveDatagram(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity);
// The datagrams that have come, `count` at most, in the order they came, waiting for the
// first: datagram i into `buffers + i * capacity`, its result into results[i]. Returns how
// many results it filled, at least one; a failed receive is the last, with negative bytes.
// One system call for all of them on Linux, where a flood then costs a fraction of a call a
// datagram; one datagram a call elsewhere.
int receiveDatagrams(SocketHandle socket, std::uint8_t* buffers, std::size_t capacity,
                     ReceiveResult* results, int count);
// Reads at most `capacity` bytes of a stream; 0 at the peer's close, negative on error.
int receiveStream(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity);

// Waits until one of `count` sockets is ready to read: data, a connection to accept, the
// peer's close, an error, or a shutdown of the socket by another thread. Returns a bit mask
// of the ready sockets (bit i for sockets[i]; kInvalidSocket entries are left out), 0 when
// `timeoutMs` passed first (a negative timeout waits without limit), -1 on error.
int waitReadable(const SocketHandle* sockets, int count, int timeoutMs);
// True where shutting a socket down wakes a thread blocked on it in waitReadable, accept or
// receive (Linux); elsewhere such a thread must wait in slices and check why it waits.
bool shutdownWakesWaiters();

// Shuts both directions of the socket down, which ends the calls blocked on it where
// shutdownWakesWaiters() says so; the handle stays open.
void shutdownSocket(SocketHandle socket);
// Closes the handle.
void closeSocket(SocketHandle socket);
// Wakes every thread blocked on the socket, then closes it.
void shutdownAndClose(SocketHandle socket);

// Streams for a server that serves many connections from one thread (the phone page): none
// of these calls waits, and a Poller waits for all of the server's sockets at once.
bool setNonBlocking(SocketHandle socket);
// The system's send buffer of a connection, in bytes, instead of one that grows on demand: a
// peer that does not read can leave only that much unsent in the system. Nagle's delay off,
// so that each small frame leaves at once.
bool setSmallSendBuffer(SocketHandle socket, int bytes);
// Binds to 127.0.0.1 and `port` (host order; 0 lets the system choose).
bool bindLoopback(SocketHandle socket, std::uint16_t port);
constexpr int kWouldBlock = -2;
// What has arrived, at most `capacity` bytes: their count, 0 at the peer's close, kWouldBlock
// when nothing is there yet, -1 when the connection failed.
int receiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity);
// What the system takes now of `size` bytes: their count, 0 when its buffer is full, -1 when
// the connection failed. Never raises SIGPIPE.
int sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size);
// Ends the sending side after what was sent (the peer reads its end), and keeps reading.
void shutdownSending(SocketHandle socket);

// Waits for many sockets at once, for a server's one thread: each socket is watched from when
// it is given until it is forgotten, and a wait reports the ones that are ready. epoll on
// Linux, so that a wait costs the same however many sockets are watched; poll on the other
// POSIX systems, select on Windows. Not thread-safe.
class Poller {
 public:
  static constexpr std::size_t kMostWatched = 200;

  struct Ready {
    SocketHandle socket = kInvalidSocket;
    bool readable = false;  // data, a connection to accept, the peer's close, an error
    bool writable = false;  // room to send, an error
  };

  Poller() = default;
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Starts with nothing watched; false when the system gives no way to wait.
  bool open();
  // Watches `socket` for reading, and for room to send while `write`; called again, it
  // changes whether the poller waits for room. False when it cannot be watched (too many).
  bool watch(SocketHandle socket, bool write = false);
  // Stops watching it; before the socket is closed.
  void forget(SocketHandle socket);
  // Waits until a watched socket is ready, or `timeoutMs` passed (negative: no limit). Fills
  // at most `capacity` entries of `ready`; their count, 0 when the time passed first, -1 on
  // error.
  int wait(Ready* ready, std::size_t capacity, int timeoutMs);

 private:
  struct Watched {
    SocketHandle socket;
    bool write;
  };
  // The system's part of watch and forget (sockets_<system>.cpp): `added` when the socket was
  // not watched before.
  bool systemWatch(SocketHandle socket, bool write, bool added);
  void systemForget(SocketHandle socket);

  std::vector<Watched> watched_;
  std::intptr_t system_ = -1;  // the epoll instance on Linux
};

// Why the latest failing socket call of this thread failed (socket, bind, listen), as the
// system reports it, and which failures the user can act on.
struct SocketError {
  int code = 0;
  std::string text;
  bool addressInUse = false;
  bool permissionDenied = false;
};
SocketError lastSocketError();

// The first IPv4 address of this host's own name (network order); false when it cannot be
// looked up.
bool hostAddress(std::uint32_t* address);

struct InterfaceAddress {
  std::uint32_t address;  // network byte order
  std::uint32_t netmask;  // network byte order
  bool loopback;
};
// Every IPv4 address of the interfaces that are up, in the order the system lists them;
// empty when they cannot be read.
std::vector<InterfaceAddress> interfaceAddresses();

// The client side, for tools that play a hand-held: an IPv4 address in dotted-decimal text
// (network order into `address`), a datagram sent to it, and a stream connection to it.
bool parseAddress(const char* text, std::uint32_t* address);
bool sendDatagram(SocketHandle socket, std::uint32_t address, std::uint16_t port,
                  const std::uint8_t* data, std::size_t size);
bool connectTo(SocketHandle socket, std::uint32_t address, std::uint16_t port);

}  // namespace vorlap::system
