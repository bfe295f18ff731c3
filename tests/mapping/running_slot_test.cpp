// Button datagrams sent over 127.0.0.1 to running slots reach the platform operations as
// routed, a goodbye lets go of what its client held, turbo pulses each player until its
// slot closes, and the close lets go of the rest.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/transport.h"
#include "tests/mapping/mapping_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"

namespace vorlap::testing {
namespace {

class RunningSlotTest : public MappingTest {
 protected:
  void SetUp() override {
    recording.setRealTime(true);
    for (int player = 1; player <= 2; ++player) {
      std::unique_ptr<PlayerSlot>& slot = slots_[player - 1];
      slot = makeSlot(player);
      // Port 0: the system picks a free one, read back from the bound socket.
      slot->engine().setPort(0);
      slot->engine().setLogPrefix("test");
      ASSERT_TRUE(slot->start());
      ports_[player - 1] = net::localPort(slot->engine().currentRun()->receiveSocket.load());
      ASSERT_NE(ports_[player - 1], 0);
    }
  }

  void TearDown() override {
    for (std::unique_ptr<PlayerSlot>& slot : slots_) {
      if (slot) {
        slot->close();
        EXPECT_TRUE(slot->engine().waitThreadsEnded(std::chrono::seconds(10)));
      }
    }
  }

  void send(int player, const Datagram& datagram) const {
    client_.send(ports_[player - 1], {datagram.begin(), datagram.end()});
  }

  // The recorded output once it has `count` lines, or what there is after 10 s.
  std::vector<std::string> outputOf(std::size_t count) const {
    eventually([&] { return recording.described().size() >= count; });
    return recording.described();
  }

  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& recorded : recording.described()) {
      n += recorded == line ? 1 : 0;
    }
    return n;
  }

  UdpClient client_;
  std::unique_ptr<PlayerSlot> slots_[2];
  std::uint16_t ports_[2] = {};
};

TEST_F(RunningSlotTest, ChangedDatagramsAreRoutedAndAGoodbyeReleasesWhatIsHeld) {
  setEntry(1, 43, 0x50);
  setEntry(1, 44, 0x51);
  setEntry(1, 7, 1020);
  recording.clear();
  send(1, buttons(0x88));
  send(1, buttons(0x88));  // an unchanged repeat does nothing
  send(1, buttons(0x81, 0, 0, 1));
  // Byte 1 in bit order: Up pressed again in layer 1 (its plain key let go first), then Y
  // up, then A down.
  const std::vector<std::string> routed = {keyDown(0x11), keyDown(0x2A), keyUp(0x11),
                                           keyDown(0x50), keyDown(0x51), keyUp(0x2A),
                                           keyDown(0x2A), kLeftDown};
  EXPECT_EQ(outputOf(routed.size()), routed);

  recording.clear();
  send(1, kGoodbye);
  const std::vector<std::string> released = {keyUp(0x51), keyUp(0x50), keyUp(0x2A), kLeftUp};
  EXPECT_EQ(outputOf(released.size()), released);
}

TEST_F(RunningSlotTest, BothPlayersPulseUntilTheirSlotsClose) {
  switches.turbo.rate[3].store(4);
  send(1, buttons(0x01));
  send(2, buttons(0x01));
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x2E)) >= 4; }));
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x34)) >= 4; }));

  // Closing player 1's slot ends its pulses only, and lets its A go.
  slots_[0]->close();
  const int firstPulses = count(keyDown(0x2E));
  EXPECT_EQ(count(keyUp(0x2E)), firstPulses);
  const int secondPulses = count(keyDown(0x34));
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x34)) >= secondPulses + 2; }));
  EXPECT_EQ(count(keyDown(0x2E)), firstPulses);
}

}  // namespace
}  // namespace vorlap::testing
