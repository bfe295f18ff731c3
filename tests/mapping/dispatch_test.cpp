// The button dispatch: edges found in a fixed bit order, the owner rule with its set-back,
// layers, and the turbo hand-off flags.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr int kEntryBase = 0x100;
constexpr std::uint16_t kOwner = 5001;
constexpr std::uint16_t kOther = 5002;

std::string down(int index) {
  return keyDown(kEntryBase + index);
}
std::string up(int index) {
  return keyUp(kEntryBase + index);
}

class DispatchTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    for (int index = 0; index < kPressEntries; ++index) {
      setEntry(1, index, kEntryBase + index);
    }
  }
};

TEST_F(DispatchTest, WalksTheBitsInTheirFixedOrder) {
  // Up, Y, L1 and Press1 held; the next datagram swaps each for its neighbour.
  receive(*slot1, buttons(0x88, 0x80, 0x80), kOwner);
  recording.clear();
  receive(*slot1, buttons(0x44, 0x40, 0x40), kOwner);
  EXPECT_EQ(keysAndButtons(),
            (std::vector<std::string>{up(14), up(0), down(1), up(4), down(53), up(53), down(5),
                                      up(8), down(9), down(15)}));
}

TEST_F(DispatchTest, UnusedBitsOfByteTwoDoNothing) {
  receive(*slot1, buttons(0, 0x03), kOwner);
  receive(*slot1, buttons(0, 0x01), kOwner);
  EXPECT_TRUE(recording.described().empty());
}

TEST_F(DispatchTest, OnlyTheOwnerReleasesAPlainButton) {
  for (const ButtonBit& bit : kPlainButtonBits) {
    slot1 = std::make_unique<PlayerSlot>(1);
    Datagram held = buttons(0);
    held[bit.byte] = bit.mask;
    receive(*slot1, held, kOwner);
    recording.clear();

    // Another client's datagram without the bit: the bit is carried on, nothing goes up.
    receive(*slot1, buttons(0), kOther);
    EXPECT_TRUE(keysAndButtons().empty()) << "code " << bit.code;
    EXPECT_TRUE(bitSet(slot1->previousA, bit)) << "code " << bit.code;

    // The owner's own datagram without the bit releases it.
    receive(*slot1, buttons(0), kOwner);
    EXPECT_FALSE(bitSet(slot1->previousA, bit)) << "code " << bit.code;
    const std::vector<std::string> out = keysAndButtons();
    ASSERT_FALSE(out.empty()) << "code " << bit.code;
    EXPECT_EQ(out.front(), up(bit.code)) << "code " << bit.code;
  }
}

TEST_F(DispatchTest, AnyClientReleasesPressButtons) {
  receive(*slot1, buttons(0, 0, 0x24), kOwner);
  receive(*slot1, buttons(0, 0, 0x04), kOther);
  receive(*slot1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(16), down(19), up(16), up(19)}));
}

TEST_F(DispatchTest, L1AndYInOneDatagram) {
  switches().ybxaCombine.store(1);
  receive(*slot1, buttons(0x08, 0x80), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(4)}));
  recording.clear();
  receive(*slot1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(23), down(54), up(54)}));
}

TEST_F(DispatchTest, HeldDirectionIsPressedAgainWhenTheLayerChanges) {
  receive(*slot1, buttons(0x80, 0, 0, 1), kOwner);
  recording.clear();
  receive(*slot1, buttons(0x80, 0, 0, 2), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(43), up(44), down(48), down(49)}));
  recording.clear();
  receive(*slot1, buttons(0x80, 0, 0, 0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(0)}));
  recording.clear();
  // Released in the layer it was last pressed in.
  receive(*slot1, buttons(0, 0, 0, 1), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(0)}));
}

TEST_F(DispatchTest, LayerChangeLeavesOtherButtonsAlone) {
  receive(*slot1, buttons(0x0F, 0xFC, 0xFF, 0), kOwner);
  recording.clear();
  receive(*slot1, buttons(0x0F, 0xFC, 0xFF, 2), kOwner);
  EXPECT_TRUE(recording.described().empty());
}

TEST_F(DispatchTest, FaceButtonsSetTheTurboFlags) {
  struct Row {
    std::uint8_t bit;
    int index;
  };
  for (const Row row : {Row{0x08, 0}, Row{0x04, 1}, Row{0x02, 2}, Row{0x01, 3}}) {
    slot1 = std::make_unique<PlayerSlot>(1);
    receive(*slot1, buttons(row.bit), kOwner);
    EXPECT_EQ(slot1->turboHeld[row.index].load(), 1);
    EXPECT_EQ(slot1->turboArmed[row.index].load(), 1);
    slot1->turboArmed[row.index].store(0);

    // A refused release still ends turbo for the button; the armed flag waits for the next
    // press edge.
    receive(*slot1, buttons(0), kOther);
    EXPECT_EQ(slot1->turboHeld[row.index].load(), 0);
    EXPECT_EQ(slot1->turboArmed[row.index].load(), 0);
    receive(*slot1, buttons(0), kOwner);
    receive(*slot1, buttons(row.bit), kOwner);
    EXPECT_EQ(slot1->turboArmed[row.index].load(), 1);
    for (int other = 0; other < 4; ++other) {
      if (other != row.index) {
        EXPECT_EQ(slot1->turboHeld[other].load(), 0);
        EXPECT_EQ(slot1->turboArmed[other].load(), 0);
      }
    }
  }
}

TEST_F(DispatchTest, PlayersDispatchIndependently) {
  setEntry(2, 0, 0x200);
  receive(*slot1, buttons(0x80), kOwner);
  receive(*slot2, buttons(0x80), kOther);
  receive(*slot2, buttons(0), kOwner);
  receive(*slot1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(0), keyDown(0x200), up(0)}));
  EXPECT_EQ(slot2->mapper.held[kUp].load(), 1);
}

}  // namespace
}  // namespace vorlap::testing
