/*
 * Exercises the socket layer on real loopback sockets: datagram and stream receives, binding,
 * address text, and the closing of a SocketField shared by threads. The sockets bind to port 0, so
 * the system picks a free port and localPort tells the clients where to send. The closing tests
 * depend on an order: a thread takes a Use of the field and blocks on its handle, then another
 * thread closes the field. They then check that the blocked call ends and that the descriptor is
 * gone.
 */
#include "net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace vorlap::net {
namespace {

// Long enough that only a thread that never wakes misses it.
constexpr auto kHang = std::chrono::seconds(10);

using testing::TcpClient;
using testing::UdpClient;

// The caller owns the returned socket and has to close it, either directly or through a
// SocketField.
SocketHandle boundDatagramSocket() {
  const SocketHandle socket = openDatagramSocket();
  EXPECT_NE(socket, kInvalidSocket);
  EXPECT_TRUE(bindAny(socket, 0));
  return socket;
}

TEST(Transport, ReceiveKeepsFiveBytesAndFlagsLongerDatagrams) {
  struct Case {
    std::size_t length;
    int bytes;
    bool oversized;
  };
  // An empty datagram is a valid receive of 0 bytes. Exactly five bytes fill the buffer without
  // being oversized, and six is the first length that sets the flag.
  const Case cases[] = {{0, 0, false}, {1, 1, false}, {3, 3, false},
                        {5, 5, false}, {6, 5, true},  {1000, 5, true}};
  SocketField field;
  field.store(boundDatagramSocket());
  const std::uint16_t port = localPort(field.load());
  ASSERT_NE(port, 0);
  const UdpClient sender;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> payload(c.length);
    for (std::size_t i = 0; i < c.length; ++i) {
      payload[i] = static_cast<std::uint8_t>(i + 1);
    }
    sender.send(port, payload);
    std::uint8_t buffer[5];
    // The fill value shows which bytes were written: after a three-byte datagram the buffer must
    // read 1, 2, 3, 0xEE, 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    const ReceiveResult result = receiveDatagram(field.load(), buffer, sizeof buffer);
    EXPECT_EQ(result.bytes, c.bytes) << c.length;
    EXPECT_EQ(result.oversized, c.oversized) << c.length;
    // The result carries the port in network byte order, so the client's own number is converted
    // before comparing.
    EXPECT_EQ(result.senderPort, htons(sender.port())) << c.length;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(buffer[i], i < c.bytes ? i + 1 : 0xEE) << c.length << " byte " << i;
    }
  }
  // The queue holds nothing of the cut datagrams: the next receive is the next datagram.
  sender.send(port, {'z'});
  std::uint8_t buffer[5] = {};
  EXPECT_EQ(receiveDatagram(field.load(), buffer, sizeof buffer).bytes, 1);
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_TRUE(field.close());
}

TEST(Transport, InvalidSocketsFailWithoutTouchingTheSystem) {
  std::uint8_t buffer[5];
  EXPECT_LT(receiveDatagram(kInvalidSocket, buffer, sizeof buffer).bytes, 0);
  EXPECT_LT(receiveStream(kInvalidSocket, buffer, sizeof buffer), 0);
  EXPECT_EQ(acceptConnection(kInvalidSocket, nullptr), kInvalidSocket);
  EXPECT_FALSE(bindAny(kInvalidSocket, 0));
  EXPECT_FALSE(listenOn(kInvalidSocket, 1));
  EXPECT_EQ(localPort(kInvalidSocket), 0);
  SocketField empty;
  EXPECT_FALSE(empty.isOpen());
  // Closing a field that holds no socket returns false, the same answer a closer gets when another
  // was faster.
  EXPECT_FALSE(empty.close());
}

TEST(Transport, SecondBindOfAPortFails) {
  const SocketHandle first = boundDatagramSocket();
  const SocketHandle second = openDatagramSocket();
  // The first socket must still be open here, since it is what keeps the port taken.
  EXPECT_FALSE(bindAny(second, localPort(first)));
  shutdownAndClose(first);
  shutdownAndClose(second);
}

TEST(Transport, FieldIsClosedByExactlyOneOfManyClosers) {
  for (int round = 0; round < 50; ++round) {
    SocketField field;
    const SocketHandle socket = openDatagramSocket();
    field.store(socket);
    std::atomic<int> closed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> closers;
    for (int i = 0; i < 8; ++i) {
      closers.emplace_back([&] {
        // The closers spin until all eight have been started, so that their close calls overlap as
        // closely as possible.
        while (!go.load()) {
          std::this_thread::yield();
        }
        if (field.close()) {
          closed.fetch_add(1);
        }
      });
    }
    go.store(true);
    for (std::thread& t : closers) {
      t.join();
    }
    EXPECT_EQ(closed.load(), 1);
    EXPECT_FALSE(field.isOpen());
    // F_GETFD fails on a descriptor that is not open. The check is meaningful because the closers
    // have been joined and nothing has opened a new descriptor that could reuse the number.
    EXPECT_EQ(::fcntl(static_cast<int>(socket), F_GETFD), -1);
  }
}

// A socket listening on 127.0.0.1 with one accepted connection, for the stream cases.
struct StreamPair {
  // The order matters: the port is known only after the bind, and the client can connect only once
  // the socket listens. One thread can play both sides because the system completes the connection
  // in the listen queue before it is accepted.
  StreamPair() {
    listener.store(openStreamSocket());
    EXPECT_TRUE(bindAny(listener.load(), 0));
    EXPECT_TRUE(listenOn(listener.load(), 4));
    client = std::make_unique<TcpClient>(localPort(listener.load()));
    EXPECT_TRUE(client->connected());
    std::uint32_t peer = 0;
    accepted.store(acceptConnection(listener.load(), &peer));
    peerText = dottedQuad(peer);
  }
  ~StreamPair() {
    client.reset();
    accepted.close();
    listener.close();
  }
  SocketField listener;
  SocketField accepted;
  std::unique_ptr<TcpClient> client;
  std::string peerText;
};

// Seven bytes read through a five-byte buffer arrive as 5 and then 2. A stream has no message
// borders, so the rest stays queued, unlike the tail of a cut datagram. A result of 0 means the
// peer has closed.
TEST(Transport, StreamReadsPiecesThenZeroAtThePeersClose) {
  StreamPair pair;
  ASSERT_TRUE(pair.accepted.isOpen());
  EXPECT_EQ(pair.peerText, "127.0.0.1");
  ASSERT_TRUE(pair.client->send("1234567"));
  std::uint8_t buffer[5];
  EXPECT_EQ(receiveStream(pair.accepted.load(), buffer, sizeof buffer), 5);
  EXPECT_EQ(receiveStream(pair.accepted.load(), buffer, sizeof buffer), 2);
  pair.client->close();
  EXPECT_EQ(receiveStream(pair.accepted.load(), buffer, sizeof buffer), 0);
}

// The slot close relies on this: closing a field wakes a thread blocked on its socket, and
// the handle is closed by the time the close returns.
TEST(Transport, ClosingAFieldWakesTheThreadBlockedOnIt) {
  struct Case {
    const char* what;
    bool stream;
    bool onListener;
  };
  const Case cases[] = {
      {"receiveDatagram", false, false},
      {"acceptConnection", true, true},
      {"receiveStream", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketField datagram;
    StreamPair pair;
    // The case decides which field gets closed. The stream pair is built for the datagram case as
    // well but stays idle there.
    SocketField& field = !c.stream ? datagram : (c.onListener ? pair.listener : pair.accepted);
    if (!c.stream) {
      datagram.store(boundDatagramSocket());
    }
    const SocketHandle socket = field.load();
    std::atomic<bool> using_{false};
    // The async policy is required: a deferred task would not start before get or wait, and the
    // loop below would spin forever.
    auto woke = std::async(std::launch::async, [&field, &using_, &c] {
      // The Use lives until the lambda returns, so it covers the whole blocking call.
      const SocketField::Use use = field.use();
      using_.store(true);
      std::uint8_t buffer[5];
      if (!c.stream) {
        return receiveDatagram(use.handle(), buffer, sizeof buffer).bytes;
      }
      if (c.onListener) {
        return acceptConnection(use.handle(), nullptr) == kInvalidSocket ? -1 : 1;
      }
      return receiveStream(use.handle(), buffer, sizeof buffer);
    });
    while (!using_.load()) {
      std::this_thread::yield();
    }
    // A timeout is the wanted result. It shows that the call is really blocked and did not fail at
    // once, which would make the wake-up check pass for nothing.
    EXPECT_EQ(woke.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(field.close());
    EXPECT_EQ(::fcntl(static_cast<int>(socket), F_GETFD), -1) << "closed when close returns";
    ASSERT_EQ(woke.wait_for(kHang), std::future_status::ready);
    // A woken receive may report either end of stream (0) or an error (negative); only received
    // data would be wrong.
    EXPECT_LE(woke.get(), 0);
    EXPECT_FALSE(field.close());
  }
}

TEST(Transport, UseOfAClosedFieldHasNoSocket) {
  SocketField field;
  EXPECT_EQ(field.use().handle(), kInvalidSocket);
  field.store(boundDatagramSocket());
  {
    // Moving hands over the handle and leaves the source without a socket, so the two objects
    // count as one use. Both are gone at the end of this block, before the field is closed.
    SocketField::Use first = field.use();
    SocketField::Use moved = std::move(first);
    EXPECT_EQ(first.handle(), kInvalidSocket);
    EXPECT_EQ(moved.handle(), field.load());
  }
  // No use is left counted, so this close needs no waiting thread to finish.
  EXPECT_TRUE(field.close());
  EXPECT_EQ(field.use().handle(), kInvalidSocket);
}

// 0xC0A80A02 splits into C0, A8, 0A and 02, which is 192.168.10.2. The last two values read the
// same in either byte order and need no htonl.
TEST(Transport, DottedQuadReadsNetworkOrder) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {htonl(INADDR_LOOPBACK), "127.0.0.1"},
      {htonl(0xC0A80A02), "192.168.10.2"},
      {0, "0.0.0.0"},
      {0xFFFFFFFF, "255.255.255.255"},
  };
  for (const auto& [address, text] : cases) {
    EXPECT_EQ(dottedQuad(address), text);
  }
}

}  // namespace
}  // namespace vorlap::net
