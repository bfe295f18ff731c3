// The receive loop: change detection per kind, the receive buffer, and datagrams that must
// not end the loop.

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "protocol/status_messages.h"
#include "tests/link/link_fixture.h"

namespace vorlap::testing {
namespace {

using Bytes = std::array<std::uint8_t, kPacketSize>;

Bytes bytesOf(const std::uint8_t* data) {
  Bytes bytes;
  std::memcpy(bytes.data(), data, kPacketSize);
  return bytes;
}

std::vector<std::uint8_t> datagram(const Bytes& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class ReceiveLoopTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(start()) << log_.text();
  }

  // The previous copy of a kind once the loop has processed everything sent so far. The
  // copies belong to the loop, so the test reads them while no loop runs: it stops the slot,
  // waits for the loop's end, reads, and starts the slot again (the copies outlive a stop).
  Bytes previous(std::uint8_t letter) {
    sync();
    stop();
    EXPECT_TRUE(threadsEnded());
    Bytes copy;
    switch (letter) {
      case 'a':
        copy = bytesOf(slot_->previousA);
        break;
      case 'b':
        copy = bytesOf(slot_->previousB);
        break;
      case 'c':
        copy = bytesOf(slot_->previousC);
        break;
      default:
        copy = bytesOf(slot_->previousD);
        break;
    }
    EXPECT_TRUE(start()) << log_.text();
    return copy;
  }

  void send(const std::vector<std::uint8_t>& bytes) { client_.send(port_, bytes); }
};

TEST_F(ReceiveLoopTest, LogsTheUdpLineAfterTheTcpLine) {
  const std::string text = log_.text();
  const std::size_t tcp = text.find(line(status::kTcpOk));
  const std::size_t udp = text.find(line(status::kUdpOk));
  ASSERT_NE(tcp, std::string::npos) << text;
  ASSERT_NE(udp, std::string::npos) << text;
  EXPECT_LT(tcp, udp);
}

// Per kind: the first all-zero datagram is ignored, a change is taken, an exact repeat is not,
// and a change in byte 4 alone counts for buttons only.
TEST_F(ReceiveLoopTest, EachKindActsOnChangedPayloadsOnly) {
  const Bytes zero{0, 0, 0, 0, 0};
  for (const std::uint8_t letter : {'a', 'b', 'c', 'd'}) {
    SCOPED_TRACE(std::string(1, char(letter)));
    const bool analog = letter != 'a';

    send({letter, 0, 0, 0, 0});
    EXPECT_EQ(previous(letter), zero) << "the all-zero first datagram is ignored";

    const Bytes first{letter, 0x01, 0x20, 0x30, 0x40};
    send(datagram(first));
    EXPECT_EQ(previous(letter), first);

    const Bytes byte4Only{letter, 0x01, 0x20, 0x30, 0x41};
    send(datagram(byte4Only));
    EXPECT_EQ(previous(letter), analog ? first : byte4Only);

    const Bytes repeat{letter, 0x01, 0x20, 0x30, 0x99};
    const Bytes before = previous(letter);
    send(datagram(repeat));
    EXPECT_EQ(previous(letter), analog ? before : repeat);

    const Bytes flagsOnly{letter, 0x41, 0x20, 0x30, 0x41};
    send(datagram(flagsOnly));
    EXPECT_EQ(previous(letter), flagsOnly) << "unread flag bits still change the payload";
  }
  // Each kind kept to its own copy.
  EXPECT_EQ(previous('a')[0], 'a');
  EXPECT_EQ(previous('d')[0], 'd');
}

TEST_F(ReceiveLoopTest, ShortDatagramKeepsTheStaleBytesOfTheBuffer) {
  send({'a', 0x80, 0x40, 0x00, 0x01});
  send({'a', 0x10});
  EXPECT_EQ(previous('a'), (Bytes{'a', 0x10, 0x40, 0x00, 0x01}));
  // One byte: the button payload of the last datagram, now read as a circle pad.
  send({'b'});
  EXPECT_EQ(previous('b'), (Bytes{'b', 0x10, 0x40, 0x00, 0x01}));
}

TEST_F(ReceiveLoopTest, UnknownLettersAreIgnoredAndTheLoopGoesOn) {
  for (const std::uint8_t letter : {0x00, 0x41, 0x65, 0x79, 0xFF}) {
    send({letter, 0x11, 0x22, 0x33, 0x44});
  }
  for (const std::uint8_t letter : {'a', 'b', 'c', 'd'}) {
    EXPECT_EQ(previous(letter), (Bytes{0, 0, 0, 0, 0})) << letter;
  }
  send({'c', 0x02, 0x05, 0x06, 0x00});
  EXPECT_EQ(previous('c'), (Bytes{'c', 0x02, 0x05, 0x06, 0x00}));
}

TEST_F(ReceiveLoopTest, EmptyAndOversizedDatagramsAreDroppedAndTheLoopGoesOn) {
  send({'a', 0x01, 0x02, 0x03, 0x04});
  send({});
  send({'a', 0x09, 0x09, 0x09, 0x09, 0x09});
  send(std::vector<std::uint8_t>(1000, 'b'));
  EXPECT_EQ(previous('a'), (Bytes{'a', 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(previous('b'), (Bytes{0, 0, 0, 0, 0}));
  // The dropped datagrams left the buffer alone: a lone letter repeats the last payload.
  send({'a'});
  EXPECT_EQ(previous('a'), (Bytes{'a', 0x01, 0x02, 0x03, 0x04}));
  send({'a', 0x05, 0x02, 0x03, 0x04});
  EXPECT_EQ(previous('a'), (Bytes{'a', 0x05, 0x02, 0x03, 0x04}));
}

TEST_F(ReceiveLoopTest, RemembersTheSenderOfTheLatestDatagram) {
  UdpClient other;
  other.send(port_, {'b', 0x01, 0x01, 0x01, 0x00});
  sync();
  EXPECT_EQ(slot_->senderPort.load(), htons(client_.port()));
  other.send(port_, {'q'});
  other.send(port_, {'z'});
  ASSERT_TRUE(log_.waitFor(line(status::kDisconnection), 2));
  EXPECT_EQ(slot_->senderPort.load(), htons(other.port()));
}

// The previous copies belong to the slot, not to a run (previous() stops and starts it).
TEST_F(ReceiveLoopTest, PreviousCopiesOutliveAStopAndStart) {
  const Bytes pressed{'a', 0x08, 0x00, 0x00, 0x00};
  send(datagram(pressed));
  EXPECT_EQ(previous('a'), pressed);
  send({'a', 0x08, 0x00, 0x00, 0x00});
  EXPECT_EQ(previous('a'), pressed);
  send({'a', 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(previous('a'), (Bytes{'a', 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorlap::testing
