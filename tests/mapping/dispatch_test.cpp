// The button dispatch: edges found in a fixed bit order, buttons that several clients hold,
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
    for (int index = 0; index < kPressEntries; ++index) {
      setEntry(1, index, kEntryBase + index);
    }
  }
};

TEST_F(DispatchTest, WalksTheBitsInTheirFixedOrder) {
  // Up, Y, L1 and Press1 held; the next datagram swaps each for its neighbour.
  receive(player1, buttons(0x88, 0x80, 0x80), kOwner);
  recording.clear();
  receive(player1, buttons(0x44, 0x40, 0x40), kOwner);
  EXPECT_EQ(keysAndButtons(),
            (std::vector<std::string>{up(14), up(0), down(1), up(4), down(53), up(53), down(5),
                                      up(8), down(9), down(15)}));
}

TEST_F(DispatchTest, UnusedBitsOfByteTwoDoNothing) {
  receive(player1, buttons(0, 0x03), kOwner);
  receive(player1, buttons(0, 0x01), kOwner);
  EXPECT_TRUE(recording.described().empty());
}

// Every button, Press1 to Press8 among them, goes down with the first client that holds it
// and up with the last: another client's datagrams with or without it send nothing.
TEST_F(DispatchTest, AButtonGoesUpWithTheLastClientThatHoldsIt) {
  std::vector<ButtonBit> all(std::begin(kPlainButtonBits), std::end(kPlainButtonBits));
  for (int k = 0; k < 8; ++k) {
    all.push_back(
        {static_cast<std::uint8_t>(kPressByte), static_cast<std::uint8_t>(0x80 >> k), kPress1 + k});
  }
  for (const ButtonBit& bit : all) {
    const int index = bit.code >= kPress1 ? bit.code - kPress1 + kFirstPressIndex : bit.code;
    player1 = makePlayer(1);
    Datagram held = buttons(0);
    held[bit.byte] = bit.mask;
    receive(player1, held, kOwner);
    ASSERT_EQ(keysAndButtons().back(), down(index)) << "code " << bit.code;
    recording.clear();

    receive(player1, buttons(0), kOther);
    receive(player1, held, kOther);
    receive(player1, buttons(0), kOwner);
    EXPECT_TRUE(keysAndButtons().empty()) << "code " << bit.code;

    receive(player1, buttons(0), kOther);
    const std::vector<std::string> out = keysAndButtons();
    ASSERT_FALSE(out.empty()) << "code " << bit.code;
    EXPECT_EQ(out.front(), up(index)) << "code " << bit.code;
    recording.clear();
  }
}

// Byte 1 goes before byte 2, so L1 does not modify a Y of the same datagram; Y's release then
// lets go of the plain entry its press sent, although L1 is still held at that moment.
TEST_F(DispatchTest, L1AndYInOneDatagram) {
  switches.ybxaCombine.store(1);
  receive(player1, buttons(0x08, 0x80), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(4)}));
  recording.clear();
  receive(player1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(4), down(53), up(53)}));
}

// A held direction pressed again in a new layer lets go of what it sent in the old one
// first: into the other layer in the order of that layer's press cell, back to layer 0 as a
// release does.
TEST_F(DispatchTest, HeldDirectionIsPressedAgainWhenTheLayerChanges) {
  receive(player1, buttons(0x80, 0, 0, 1), kOwner);
  recording.clear();
  receive(player1, buttons(0x80, 0, 0, 2), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(43), up(44), down(48), down(49)}));
  recording.clear();
  receive(player1, buttons(0x80, 0, 0, 0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(49), up(48), down(0)}));
  recording.clear();
  receive(player1, buttons(0, 0, 0, 1), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{up(0)}));
}

TEST_F(DispatchTest, LayerChangeLeavesOtherButtonsAlone) {
  receive(player1, buttons(0x0F, 0xFC, 0xFF, 0), kOwner);
  recording.clear();
  receive(player1, buttons(0x0F, 0xFC, 0xFF, 2), kOwner);
  EXPECT_TRUE(recording.described().empty());
}

TEST_F(DispatchTest, FaceButtonsSetTheTurboFlags) {
  struct Row {
    std::uint8_t bit;
    int face;
  };
  for (const Row row : {Row{0x08, 0}, Row{0x04, 1}, Row{0x02, 2}, Row{0x01, 3}}) {
    player1 = makePlayer(1);
    TurboFlags& turbo = player1->turbo();
    receive(player1, buttons(row.bit), kOwner);
    EXPECT_TRUE(turbo.held(row.face));
    EXPECT_TRUE(turbo.armed(row.face));
    turbo.disarm(row.face);

    // Another client's datagrams leave turbo alone; the release arms nothing, the next press
    // edge does.
    receive(player1, buttons(0x80), kOther);
    receive(player1, buttons(0), kOther);
    EXPECT_TRUE(turbo.held(row.face));
    receive(player1, buttons(0), kOwner);
    EXPECT_FALSE(turbo.held(row.face));
    EXPECT_FALSE(turbo.armed(row.face));
    receive(player1, buttons(row.bit), kOwner);
    EXPECT_TRUE(turbo.armed(row.face));
    for (int other = 0; other < kFaceButtons; ++other) {
      if (other != row.face) {
        EXPECT_FALSE(turbo.held(other));
        EXPECT_FALSE(turbo.armed(other));
      }
    }
  }
}

TEST_F(DispatchTest, PlayersDispatchIndependently) {
  setEntry(2, 0, 0x200);
  receive(player1, buttons(0x80), kOwner);
  receive(player2, buttons(0x80), kOther);
  receive(player2, buttons(0), kOwner);
  receive(player1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{down(0), keyDown(0x200), up(0)}));
  EXPECT_TRUE(player2->held(kUp));
}

// With the default keys: nothing a datagram sequence presses may stay down once its buttons
// are up again.
class DefaultKeyDispatchTest : public MappingTest {};

TEST_F(DefaultKeyDispatchTest, LayerChangeOfAHeldDirectionLeavesNoKeyDown) {
  for (const Datagram& datagram : {Datagram{0x61, 0x10, 0, 0, 0}, Datagram{0x61, 0x10, 0, 0, 1},
                                   Datagram{0x61, 0x00, 0, 0, 1}, Datagram{0x61, 0x00, 0, 0, 0}}) {
    receive(player1, datagram, kOwner);
  }
  // 'd', the default key of Right; the layer 1 entries are empty.
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x20), keyUp(0x20)}));
}

// 'c' of A comes up although R1, pressed in the same datagram, makes A's release look like a
// combination.
TEST_F(DefaultKeyDispatchTest, ButtonAndItsModifierInOneDatagramLeavesNoKeyDown) {
  switches.ybxaCombine.store(1);
  receive(player1, buttons(0x01, 0x40), kOwner);
  receive(player1, buttons(0), kOwner);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x2E), keyUp(0x2E)}));
}

}  // namespace
}  // namespace vorlap::testing
