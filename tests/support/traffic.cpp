/*
 * Puts load on a UDP port and a TCP port on loopback and reads from the kernel how the UDP
 * receiver keeps up. DatagramSenders owns sockets with a source port each, and MixedDatagrams
 * fills a caller's buffer with one datagram at a time. presenceConnections() opens and ends TCP
 * connections while it sends goodbyes through such senders. waitQueueBelow() polls
 * udpSocketState(), so that a flood can be held back until the receiver has caught up.
 */
#include "tests/support/traffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <thread>

#include "net/pad_packet.h"
#include "tests/support/loopback_address.h"

namespace vorlap::soak {

namespace {

// Percentages of the mixed flood: random datagrams, valid button datagrams, goodbyes.
constexpr unsigned kRandomShare = 40;
// What the two shares leave goes to goodbyes: of the draws 0 to 99, 0 to 39 are random, 40 to 94
// buttons and 95 to 99 goodbyes.
constexpr unsigned kButtonShare = 55;

// At most this many presence connections are held at once: more wait in the backlog.
constexpr unsigned kMostHeld = 8;
// One connection in this many is ended by a goodbye datagram while it is held.
constexpr unsigned kGoodbyeEvery = 10;

}  // namespace

DatagramSenders::DatagramSenders(int count) {
  for (int i = 0; i < count; ++i) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any = testing::loopbackAddress(0);
    // Binding to port 0 fixes the source port now instead of at the first send.
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      if (s >= 0) {
        close(s);
      }
      // The loop goes on after a failure, so sockets_ can end up shorter than the count asked for.
      ready_ = false;
      continue;
    }
    sockets_.push_back(s);
  }
}

DatagramSenders::~DatagramSenders() {
  for (const int s : sockets_) {
    close(s);
  }
}

bool DatagramSenders::send(int sender, std::uint16_t port, const std::uint8_t* bytes,
                           std::size_t length) {
  if (sender < 0 || sender >= count()) {
    return false;
  }
  const sockaddr_in to = testing::loopbackAddress(port);
  // The index was checked above; a send that fails or is short gives false.
  return sendto(sockets_[static_cast<std::size_t>(sender)], bytes, length, 0,
                reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(length);
}

UdpSocketState udpSocketState(std::uint16_t port) {
  UdpSocketState state;
  FILE* table = std::fopen("/proc/net/udp", "r");
  if (table == nullptr) {
    return state;
  }
  char line[512];
  // The heading first.
  if (std::fgets(line, sizeof line, table) == nullptr) {
    std::fclose(table);
    return state;
  }
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned slot = 0;
    unsigned localAddress = 0;
    unsigned localPort = 0;
    unsigned remoteAddress = 0;
    unsigned remotePort = 0;
    unsigned st = 0;
    unsigned long txQueue = 0;
    unsigned long rxQueue = 0;
    // The kernel prints addresses, ports and queues in hexadecimal, so port 2001 stands there as
    // 07D1. Only a socket bound to the any-address matches, since localAddress must be 0.
    if (std::sscanf(line, " %u: %x:%x %x:%x %x %lx:%lx", &slot, &localAddress, &localPort,
                    &remoteAddress, &remotePort, &st, &txQueue, &rxQueue) != 8 ||
        localPort != port || localAddress != 0) {
      continue;
    }
    // drops is the last column; blanks may follow it.
    std::istringstream columns(line);
    std::string column;
    std::string last;
    while (columns >> column) {
      last = column;
    }
    state.found = true;
    state.queuedBytes = rxQueue;
    state.drops = std::strtoull(last.c_str(), nullptr, 10);
    break;
  }
  std::fclose(table);
  return state;
}

bool waitQueueBelow(std::uint16_t port, std::uint64_t bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const UdpSocketState state = udpSocketState(port);
    // A socket that is not in the table also ends the wait with true, so true alone does not prove
    // that a receiver exists.
    if (!state.found || state.queuedBytes < bytes) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::size_t MixedDatagrams::next(std::uint8_t* out) {
  const unsigned kind = random_() % 100;
  if (kind < kRandomShare) {
    // Lengths run from 0 to kLongest inclusive, so empty datagrams occur; `out` must have room for
    // the longest, and for kPacketSize bytes in the other branches.
    const std::size_t length = random_() % (kLongest + 1);
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = static_cast<std::uint8_t>(random_());
    }
    return length;
  }
  if (kind < kRandomShare + kButtonShare) {
    out[0] = kButtonPacket;
    out[1] = static_cast<std::uint8_t>(random_());
    // The mask clears the two lowest bits, so 0x57 becomes 0x54; the remainder below keeps byte 4
    // at 0, 1 or 2.
    out[2] = static_cast<std::uint8_t>(random_() & 0xFC);
    out[3] = static_cast<std::uint8_t>(random_());
    out[4] = static_cast<std::uint8_t>(random_() % 3);
    return kPacketSize;
  }
  out[0] = kDisconnectPacket;
  for (std::size_t i = 1; i < kPacketSize; ++i) {
    out[i] = static_cast<std::uint8_t>(random_());
  }
  return kPacketSize;
}

PresenceCounts presenceConnections(std::uint16_t port, int count, DatagramSenders& senders,
                                   std::uint32_t seed) {
  std::mt19937 random(seed);
  PresenceCounts counts;
  std::deque<int> held;
  // Ends the connection held longest and counts how it ended. `held` must not be empty.
  const auto drop = [&](bool reset) {
    const int s = held.front();
    held.pop_front();
    if (reset) {
      // A zero linger makes the close send a reset, as a client that crashed would.
      const linger abort{1, 0};
      setsockopt(s, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ++counts.reset;
    } else {
      ++counts.closed;
    }
    close(s);
  };
  for (int i = 0; i < count; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = testing::loopbackAddress(port);
    // A failed connection is skipped, not retried, so `opened` can stay below `count`.
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (s >= 0) {
        close(s);
      }
      continue;
    }
    ++counts.opened;
    // Some clients say something on the connection; its content is never read as anything.
    const std::size_t chatter = random() % 12;
    std::uint8_t bytes[12];
    for (std::size_t k = 0; k < chatter; ++k) {
      bytes[k] = static_cast<std::uint8_t>(random());
    }
    if (chatter > 0) {
      // The result is ignored because the server may already have closed the connection;
      // MSG_NOSIGNAL keeps that from ending the program.
      static_cast<void>(::send(s, bytes, chatter, MSG_NOSIGNAL));
    }
    held.push_back(s);
    if (random() % kGoodbyeEvery == 0) {
      const std::uint8_t goodbye[kPacketSize] = {kDisconnectPacket, 0, 0, 0, 0};
      // `senders` must have at least one socket, or this remainder divides by zero.
      senders.send(static_cast<int>(random() % static_cast<unsigned>(senders.count())), port,
                   goodbye, sizeof goodbye);
      ++counts.goodbyes;
    }
    // Between 0 and 7 connections stay open; with 8 held and a draw of 3, the five oldest are
    // dropped, each reset or closed by a further draw.
    const std::size_t keep = random() % kMostHeld;
    while (held.size() > keep) {
      drop(random() % 2 == 0);
    }
  }
  // The rest are closed in order, so each opened connection is counted once, as reset or as
  // closed.
  while (!held.empty()) {
    drop(false);
  }
  return counts;
}

}  // namespace vorlap::soak
