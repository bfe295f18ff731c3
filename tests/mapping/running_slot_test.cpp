// Button datagrams sent over 127.0.0.1 to a running slot reach the platform operations as
// routed, and a disconnect datagram lets go of what the player holds.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/transport.h"
#include "tests/mapping/mapping_fixture.h"
#include "tests/support/loopback.h"
#include "win/link/slot_threads.h"

namespace vorlap::testing {
namespace {

class RunningSlotTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    recording.setRealTime(true);
    // Port 0: the system picks a free one, read back from the bound socket.
    slot1->port.store(0);
    slot1->setLogPrefix("test");
    ASSERT_TRUE(startSlot(*slot1));
    port_ = net::localPort(slot1->receiveSocket.load());
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    closeSlot(*slot1);
    if (const auto run = slot1->currentRun()) {
      EXPECT_TRUE(run->waitThreadsEnded(10000));
    }
    MappingTest::TearDown();
  }

  void send(const Datagram& datagram) const {
    client_.send(port_, {datagram.begin(), datagram.end()});
  }

  // The recorded output once it has `count` lines, or what there is after 10 s.
  std::vector<std::string> outputOf(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recording.described().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return recording.described();
  }

  UdpClient client_;
  std::uint16_t port_ = 0;
};

TEST_F(RunningSlotTest, ChangedDatagramsAreRoutedAndAGoodbyeReleasesWhatIsHeld) {
  setEntry(1, 43, 0x50);
  setEntry(1, 44, 0x51);
  setEntry(1, 7, 1020);
  send(buttons(0x88));
  send(buttons(0x88));  // an unchanged repeat does nothing
  send(buttons(0x81, 0, 0, 1));
  // Byte 1 in bit order: Up pressed again in layer 1, then Y up, then A down.
  const std::vector<std::string> routed = {keyDown(0x11), keyDown(0x2A), keyDown(0x50),
                                           keyDown(0x51), keyUp(0x2A),   keyDown(0x2A),
                                           "mouse 0x8002"};
  EXPECT_EQ(outputOf(routed.size()), routed);

  recording.clear();
  send({kDisconnectPacket, 0, 0, 0, 0});
  const std::vector<std::string> released = {keyUp(0x11), keyUp(0x50), keyUp(0x51), keyUp(0x2A),
                                             "mouse 0x8004"};
  EXPECT_EQ(outputOf(released.size()), released);
}

}  // namespace
}  // namespace vorlap::testing
