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
