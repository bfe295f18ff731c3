#pragma once
// Client traffic for soaks and floods on 127.0.0.1: datagrams from several source ports, as
// several hand-helds on one player would send them, presence connections, and what the
// kernel says about the program's receive socket.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vorlap::soak {

// UDP sockets on 127.0.0.1, each with a source port of its own.
class DatagramSenders {
 public:
  explicit DatagramSenders(int count);
  ~DatagramSenders();
  DatagramSenders(const DatagramSenders&) = delete;
  DatagramSenders& operator=(const DatagramSenders&) = delete;

  int count() const { return static_cast<int>(sockets_.size()); }
  bool ready() const { return ready_; }
  // False when the kernel refused the datagram (the receiver not there, say).
  bool send(int sender, std::uint16_t port, const std::uint8_t* bytes, std::size_t length);

 private:
  std::vector<int> sockets_;
  bool ready_ = true;
};

// The program's UDP socket on `port` (any local address), from /proc/net/udp of this network
// namespace: bytes waiting in its receive queue, and datagrams the kernel dropped because the
// queue was full.
struct UdpSocketState {
  bool found = false;
  std::uint64_t queuedBytes = 0;
  std::uint64_t drops = 0;
};
UdpSocketState udpSocketState(std::uint16_t port);

// Holds a flood to the reader's pace: returns once fewer than `bytes` wait in the receive
// queue of `port`, or the socket is gone, or `timeout` passed (false then).
bool waitQueueBelow(std::uint16_t port, std::uint64_t bytes, std::chrono::milliseconds timeout);

// What the mixed flood sends: random lengths and bytes, valid button datagrams and goodbyes.
class MixedDatagrams {
 public:
  static constexpr std::size_t kLongest = 64;
  explicit MixedDatagrams(std::uint32_t seed) : random_(seed) {}
  // Fills `out` and returns its length (0 to kLongest).
  std::size_t next(std::uint8_t* out);

 private:
  std::mt19937 random_;
};

// Presence connections to `port`: opened, some saying a few bytes, held a while side by side
// (the newest replaces the one the program holds), then dropped, by a close or a reset; to
// some, a goodbye datagram from `senders` comes while they are held.
struct PresenceCounts {
  int opened = 0;
  int closed = 0;
  int reset = 0;
  int goodbyes = 0;
};
PresenceCounts presenceConnections(std::uint16_t port, int count, DatagramSenders& senders,
                                   std::uint32_t seed);

}  // namespace vorlap::soak
