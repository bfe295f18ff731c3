// The receive loop: datagrams handed over with their sender, and datagrams that must not end
// the loop.

#include <arpa/inet.h>

#include "tests/engine/engine_fixture.h"

namespace vorlap::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> bytesOf(const std::vector<Delivered>& delivered) {
  std::vector<Bytes> all;
  for (const Delivered& d : delivered) {
    all.push_back(d.bytes);
  }
  return all;
}

TEST_F(EngineTest, HandsOverEachDatagramWithItsSender) {
  ASSERT_TRUE(start());
  UdpClient other;
  client_.send(port_, {'a', 1, 2, 3, 4});
  ASSERT_TRUE(hooks_.waitForDelivered(1));
  other.send(port_, {'b', 5});
  ASSERT_TRUE(hooks_.waitForDelivered(2));
  const std::vector<Delivered> delivered = hooks_.delivered();
  EXPECT_EQ(bytesOf(delivered), (std::vector<Bytes>{{'a', 1, 2, 3, 4}, {'b', 5}}));
  EXPECT_EQ(ntohs(delivered[0].sender.port), client_.port());
  EXPECT_EQ(delivered[0].sender.transport, SenderId::Transport::kUdp);
  EXPECT_EQ(ntohs(delivered[1].sender.port), other.port());
  EXPECT_EQ(ntohl(delivered[0].sender.address), 0x7F000001u);
}

// A stray empty or oversized datagram is dropped and the player goes on.
TEST_F(EngineTest, FiveByteReadsDropEmptyAndOversizedDatagrams) {
  ASSERT_TRUE(start());
  client_.send(port_, {});
  client_.send(port_, {'a', 1, 2, 3, 4, 5});
  client_.send(port_, {'a', 9});
  ASSERT_TRUE(hooks_.waitForDelivered(1));
  sync();
  EXPECT_EQ(bytesOf(hooks_.delivered()), (std::vector<Bytes>{{'a', 9}, {'m', 1}}));
}

// Datagrams that piled up while the loop was busy are taken off the socket several at a time
// and handed over one by one, in the order they came, each with its own sender, inside a
// burst that ends; the empty and oversized ones among them are dropped alone.
TEST_F(EngineTest, DatagramsThatPiledUpComeInBurstsInTheirOrder) {
  ASSERT_TRUE(start());
  hooks_.holdNext();
  client_.send(port_, {'a', 0});
  ASSERT_TRUE(hooks_.waitHeld());
  UdpClient other;
  std::vector<Bytes> sent;
  for (std::uint8_t i = 1; i <= 40; ++i) {
    const UdpClient& from = i % 2 == 0 ? other : client_;
    from.send(port_, {'a', i, static_cast<std::uint8_t>(i * 3)});
    sent.push_back({'a', i, static_cast<std::uint8_t>(i * 3)});
    if (i % 10 == 0) {
      client_.send(port_, {});
      other.send(port_, {'a', 1, 2, 3, 4, 5});
    }
  }
  hooks_.letGo();
  ASSERT_TRUE(hooks_.waitForDelivered(1 + sent.size()));
  const std::vector<Delivered> delivered = hooks_.delivered();
  ASSERT_EQ(delivered.size(), 1 + sent.size());
  for (std::size_t i = 1; i < delivered.size(); ++i) {
    EXPECT_EQ(delivered[i].bytes, sent[i - 1]) << "datagram " << i;
    EXPECT_EQ(ntohs(delivered[i].sender.port), i % 2 == 0 ? other.port() : client_.port())
        << "datagram " << i;
    EXPECT_TRUE(delivered[i].inBurst) << "datagram " << i;
  }
  EXPECT_GE(hooks_.burstsEnded(), 1);
  EXPECT_EQ(hooks_.burstsBegun(), hooks_.burstsEnded());
}

class ThreeByteTest : public EngineTest {
 protected:
  ThreeByteTest() : EngineTest(kThreeByteSettings) {}
};

TEST_F(ThreeByteTest, LongerDatagramsAreCutToThreeBytes) {
  ASSERT_TRUE(start());
  client_.send(port_, {'a', 1, 2, 3, 4});
  client_.send(port_, {});
  sync();
  EXPECT_EQ(bytesOf(hooks_.delivered()), (std::vector<Bytes>{{'a', 1, 2}, {'m', 1}}));
}

}  // namespace
}  // namespace vorlap::testing
