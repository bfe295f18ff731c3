// Two clients on one player, through the whole slot: neither types over the other, a button
// goes up with the last client that holds it, Press1 to Press8 included, and a mode switch
// leaves nothing dead, whoever says goodbye afterwards.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kA = 7001;
constexpr std::uint16_t kB = 7002;
// Player 1's default keys: Up is w, Down is s.
constexpr int kKeyW = 0x11;
constexpr int kKeyS = 0x1F;
// Press1's entry (14) made a key: c.
constexpr int kKeyC = 0x2E;
// Layer 1's companion entry (43) and Up (44) made keys: j and k.
constexpr int kKeyJ = 0x24;
constexpr int kKeyK = 0x25;

std::string heldKey(int key) {
  char text[32];
  std::snprintf(text, sizeof text, "key 0x%x down", key);
  return text;
}

class SeveralClientsTest : public MappingTest {
 protected:
  int count(const std::string& event) const {
    int n = 0;
    for (const std::string& line : keysAndButtons()) {
      n += line == event ? 1 : 0;
    }
    return n;
  }
};

struct Step {
  std::uint16_t sender;
  Datagram datagram;
};

// Each case holds keys through `holding` (sent 30 times, as clients that stream their state
// do): each goes down once and stays down; once both clients let go each comes up once.
TEST_F(SeveralClientsTest, KeysGoDownOnceAndUpWithTheLastClient) {
  setEntry(1, 14, kKeyC);
  setEntry(1, 43, kKeyJ);
  setEntry(1, 44, kKeyK);
  struct Case {
    const char* name;
    std::vector<Step> first;
    std::vector<Step> holding;
    std::vector<int> held;
  };
  const Case cases[] = {
      // A: Up in layer 1 (j and k), once; B streams Down (s) in layer 0. Held keys are listed
      // in scan-code order.
      {"chatter across layers",
       {{kA, buttons(0x80, 0, 0, 1)}},
       {{kB, buttons(0x40)}},
       {kKeyS, kKeyJ, kKeyK}},
      // A and B both stream Up, A in layer 0 and B in layer 1: A pressed it first.
      {"one direction in two layers",
       {},
       {{kA, buttons(0x80)}, {kB, buttons(0x80, 0, 0, 1)}},
       {kKeyW}},
      // A streams Press1, B streams nothing held.
      {"Press1 has an owner", {}, {{kA, buttons(0, 0, 0x80)}, {kB, buttons(0)}}, {kKeyC}},
      // A and B hold Up; A's goodbye leaves it down, and B's next datagrams press nothing.
      {"a goodbye leaves another client's key",
       {{kA, buttons(0x80)}, {kB, buttons(0x80)}, {kA, kGoodbye}},
       {{kB, buttons(0x80)}},
       {kKeyW}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording.clear();
    std::unique_ptr<PlayerSlot> slot = makeSlot(1);
    for (const Step& step : c.first) {
      deliver(*slot, step.datagram, step.sender);
    }
    for (int repeat = 0; repeat < 30; ++repeat) {
      for (const Step& step : c.holding) {
        deliver(*slot, step.datagram, step.sender);
      }
    }
    std::vector<std::string> held;
    for (const int key : c.held) {
      EXPECT_EQ(count(keyDown(key)), 1) << "key " << key;
      held.push_back(heldKey(key));
    }
    EXPECT_EQ(recording.heldDown(), held);
    deliver(*slot, buttons(0), kA);
    deliver(*slot, buttons(0), kB);
    for (const int key : c.held) {
      EXPECT_EQ(count(keyDown(key)), 1) << "key " << key;
      EXPECT_EQ(count(keyUp(key)), 1) << "key " << key;
    }
    EXPECT_TRUE(recording.heldDown().empty());
  }
}

// A holds Up and B holds Down when the player switches mode (which lets go of both); then one
// of them says goodbye. Both still hold their buttons and send them again: in the new mode
// each button goes down, and up with its client.
TEST_F(SeveralClientsTest, AModeSwitchLeavesNothingDeadWhoeverSaysGoodbye) {
  recording.setAcquireResult(1, true);
  for (const bool toJoystick : {true, false}) {
    for (const std::uint16_t leaving : {kA, kB}) {
      SCOPED_TRACE(std::string(toJoystick ? "to joystick" : "to keyboard") + ", goodbye from " +
                   (leaving == kA ? "A" : "B"));
      std::unique_ptr<PlayerSlot> slot = makeSlot(1);
      if (!toJoystick) {
        slot->enterJoystickMode();
      }
      deliver(*slot, buttons(0x80), kA);
      deliver(*slot, buttons(0x40), kB);
      if (toJoystick) {
        slot->enterJoystickMode();
      } else {
        slot->leaveJoystickMode();
      }
      deliver(*slot, kGoodbye, leaving);
      recording.clear();
      deliver(*slot, buttons(0x80), kA);
      deliver(*slot, buttons(0x40), kB);
      if (toJoystick) {
        EXPECT_EQ(slot->mapper().joystickState().buttonMask, 0x3);
      } else {
        EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(kKeyW), keyDown(kKeyS)}));
      }
      deliver(*slot, buttons(0), kA);
      deliver(*slot, buttons(0), kB);
      EXPECT_EQ(slot->mapper().joystickState().buttonMask, 0);
      EXPECT_TRUE(recording.heldDown().empty());
    }
  }
}

}  // namespace
}  // namespace vorlap::testing
