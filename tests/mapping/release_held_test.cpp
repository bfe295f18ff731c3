// Releasing what a player's output holds down, as when its client says goodbye.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 6001;

class ReleaseHeldTest : public MappingTest {};

TEST_F(ReleaseHeldTest, LetsGoOfEverythingStillDown) {
  struct Entry {
    int index;
    std::int32_t value;
  };
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    bool joystick;
    std::vector<Datagram> datagrams;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"nothing held", {}, false, {buttons(0x80), buttons(0)}, {}},
      {"keys in the order they went down",
       {},
       false,
       {buttons(0x04), buttons(0x84)},
       {keyUp(0x12), keyUp(0x11)}},
      {"a key already up is not sent again",
       {},
       false,
       {buttons(0x80), buttons(0x00), buttons(0x04)},
       {keyUp(0x12)}},
      {"Shift+click", {{4, 1020}}, false, {buttons(0x08)}, {keyUp(0x2A), "mouse 0x8004"}},
      {"Ctrl+right click", {{5, 1031}}, false, {buttons(0x04)}, {keyUp(0x1D), "mouse 0x8010"}},
      // Y's own key is left Shift too: one Shift up for both entries.
      {"one scan code held by two entries",
       {{7, 1020}},
       false,
       {buttons(0x08), buttons(0x09)},
       {keyUp(0x2A), "mouse 0x8004"}},
      {"both mouse buttons",
       {{4, 1000}, {5, 1001}},
       false,
       {buttons(0x0C)},
       {"mouse 0x8004", "mouse 0x8010"}},
      {"layer entries and a Press entry",
       {{43, 0x50}, {44, 0x51}, {14, 0x52}},
       false,
       {buttons(0x80, 0, 0x80, 1)},
       {keyUp(0x50), keyUp(0x51), keyUp(0x52)}},
      {"joystick buttons with one report",
       {},
       true,
       {buttons(0x88), buttons(0x88, 0x04)},
       {joystickReport(1, 0)}},
      {"joystick mode with nothing pressed", {}, true, {buttons(0)}, {}},
  };
  for (const Row& row : rows) {
    SetUp();
    for (const Entry& entry : row.entries) {
      setEntry(1, entry.index, entry.value);
    }
    if (row.joystick) {
      recording.setAcquireResult(1, true);
      slot1->mapper.enterJoystickMode();
    }
    for (const Datagram& datagram : row.datagrams) {
      receive(*slot1, datagram, kClient);
    }
    recording.clear();
    slot1->mapper.releaseHeldOutput();
    EXPECT_EQ(recording.described(), row.expected) << row.name;
    recording.clear();
    slot1->mapper.releaseHeldOutput();
    EXPECT_TRUE(recording.described().empty()) << row.name << ", second time";
    slot1 = std::make_unique<PlayerSlot>(1);
  }
}

TEST_F(ReleaseHeldTest, DispatchStateStaysAsItWas) {
  receive(*slot1, buttons(0x08, 0x80), kClient);
  slot1->mapper.releaseHeldOutput();
  EXPECT_EQ(slot1->mapper.held[kY].load(), 1);
  EXPECT_EQ(slot1->mapper.held[kL1].load(), 1);
  EXPECT_EQ(slot1->mapper.ownerPorts[kY].load(), kClient);
  EXPECT_EQ(slot1->turboHeld[0].load(), 1);
  EXPECT_EQ(slot1->turboArmed[0].load(), 1);
  EXPECT_EQ(slot1->previousA[1], 0x08);

  // The client comes back with the buttons up: their release runs as routed.
  recording.clear();
  receive(*slot1, buttons(0), kClient);
  EXPECT_EQ(recording.described(), (std::vector<std::string>{keyUp(0x2A), keyUp(0x10)}));
}

TEST_F(ReleaseHeldTest, JoystickBitsLeftOutsideJoystickModeAreClearedWithoutAReport) {
  recording.setAcquireResult(1, true);
  slot1->mapper.enterJoystickMode();
  slot1->mapper.press(kX, kClient, 0);
  slot1->mapper.leaveJoystickMode();
  recording.clear();
  slot1->mapper.releaseHeldOutput();
  // A report to the relinquished device would only make it be acquired again.
  EXPECT_TRUE(recording.described().empty());
  slot1->mapper.enterJoystickMode();
  EXPECT_EQ(
      recording.described(),
      (std::vector<std::string>{"acquire 1", joystickReport(1, 0, 16384, 16384, 16384, 16384)}));
}

}  // namespace
}  // namespace vorlap::testing
