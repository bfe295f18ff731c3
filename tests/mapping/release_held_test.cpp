// Letting go of what a player's output holds: everything at a stop, a close or a mode switch;
// one client's presses at its goodbye.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 6001;
constexpr std::uint16_t kSecondClient = 6002;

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
      // Button by button; the order across buttons carries no meaning.
      {"keys button by button",
       {},
       false,
       {buttons(0x04), buttons(0x84)},
       {keyUp(0x11), keyUp(0x12)}},
      {"a key already up is not sent again",
       {},
       false,
       {buttons(0x80), buttons(0x00), buttons(0x04)},
       {keyUp(0x12)}},
      {"Shift+click", {{4, 1020}}, false, {buttons(0x08)}, {keyUp(0x2A), kLeftUp}},
      {"Ctrl+right click", {{5, 1031}}, false, {buttons(0x04)}, {keyUp(0x1D), kRightUp}},
      // Y's own key is left Shift too: Shift went down twice, so it goes up twice.
      {"one scan code held by two entries",
       {{7, 1020}},
       false,
       {buttons(0x08), buttons(0x09)},
       {keyUp(0x2A), keyUp(0x2A), kLeftUp}},
      {"both mouse buttons", {{4, 1000}, {5, 1001}}, false, {buttons(0x0C)}, {kLeftUp, kRightUp}},
      // Within a press the reverse of the order it went down: the companion goes up last.
      {"layer entries and a Press entry",
       {{43, 0x50}, {44, 0x51}, {14, 0x52}},
       false,
       {buttons(0x80, 0, 0x80, 1)},
       {keyUp(0x51), keyUp(0x50), keyUp(0x52)}},
      {"joystick buttons with one report",
       {},
       true,
       {buttons(0x88), buttons(0x88, 0x04)},
       {joystickReport(1, 0)}},
      {"joystick mode with nothing pressed", {}, true, {buttons(0)}, {}},
  };
  for (const Row& row : rows) {
    player1 = makePlayer(1);
    for (const Entry& entry : row.entries) {
      setEntry(1, entry.index, entry.value);
    }
    if (row.joystick) {
      recording.setAcquireResult(1, true);
      player1->enterJoystickMode();
    }
    for (const Datagram& datagram : row.datagrams) {
      receive(player1, datagram, kClient);
    }
    recording.clear();
    player1->releaseHeldOutput();
    EXPECT_EQ(recording.described(), row.expected) << row.name;
    recording.clear();
    player1->releaseHeldOutput();
    EXPECT_TRUE(recording.described().empty()) << row.name << ", second time";
    for (const Entry& entry : row.entries) {
      setEntry(1, entry.index, 0);
    }
  }
}

// What was let go at the stop stays let go: the client's releases afterwards find nothing
// to send, and its next press presses anew.
TEST_F(ReleaseHeldTest, ReleasesAfterTheStopSendNothing) {
  switches.turbo.rate[0].store(4);
  receive(player1, buttons(0x08, 0x80), kClient);
  player1->releaseHeldOutput();
  EXPECT_FALSE(player1->held(kY));
  EXPECT_FALSE(player1->held(kL1));
  EXPECT_FALSE(player1->turbo().held(0));
  EXPECT_EQ(player1->ownerPort(kY), kClient);

  recording.clear();
  receive(player1, buttons(0), kClient);
  EXPECT_TRUE(recording.described().empty());
  receive(player1, buttons(0x08), kClient);
  EXPECT_EQ(recording.described(), (std::vector<std::string>{keyDown(0x2A)}));
}

// Leaving joystick mode lets go of the joystick buttons while the device is still the
// program's. A stop afterwards sends nothing: a report to the relinquished device would only
// make it be acquired again.
TEST_F(ReleaseHeldTest, StopAfterLeavingJoystickModeSendsNothing) {
  recording.setAcquireResult(1, true);
  player1->enterJoystickMode();
  player1->press(kX, kClient, 0);
  recording.clear();
  player1->leaveJoystickMode();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 0), "relinquish 1"}));
  recording.clear();
  player1->releaseHeldOutput();
  EXPECT_TRUE(recording.described().empty());
  player1->enterJoystickMode();
  EXPECT_EQ(recording.described(), (std::vector<std::string>{"acquire 1", centredReport(1, 0)}));
}

// A mode switch lets go of the grid drag as well: R1 or R2 held with a direction under "to
// mouse" holds the left button down.
TEST_F(ReleaseHeldTest, ModeSwitchLetsTheGridDragGo) {
  struct Row {
    const char* name;
    Datagram held;
    std::vector<std::string> released;
  };
  // R2 has its own key besides.
  const Row rows[] = {
      {"R1 and Right", buttons(0x10, 0x40), {kLeftUp}},
      {"R2 and Down", buttons(0x40, 0x04), {keyUp(0x32), kLeftUp}},
      {"R1, R2 and Up", buttons(0x80, 0x44), {keyUp(0x32), kLeftUp}},
  };
  recording.setForegroundRect({100, 200, 900, 800});
  recording.setAcquireResult(1, true);
  switches.udlrToMouse.store(1);
  for (const Row& row : rows) {
    player1 = makePlayer(1);
    // Modifiers first, then the direction: the grid move comes with the direction's press.
    Datagram modifiers = row.held;
    modifiers[1] = 0;
    receive(player1, modifiers, kClient);
    recording.clear();
    receive(player1, row.held, kClient);
    ASSERT_EQ(recording.described().back(), kLeftDown) << row.name;
    recording.clear();
    player1->enterJoystickMode();
    EXPECT_EQ(keysAndButtons(), row.released) << row.name;

    // Back on the key road the client lets go: nothing is left to come up.
    player1->leaveJoystickMode();
    recording.clear();
    receive(player1, buttons(0), kClient);
    EXPECT_TRUE(keysAndButtons().empty()) << row.name;
    EXPECT_FALSE(assist.motion().moving) << row.name;
  }
}

// A goodbye lets go of the presses of the client that says it, and the slot's previous copy
// forgets them, so that the client's next press presses again.
TEST_F(ReleaseHeldTest, GoodbyeReleasesOnlyWhatItsSenderOwns) {
  std::unique_ptr<PlayerSlot> slot = makeSlot(1);
  deliver(*slot, buttons(0x04), kClient);
  deliver(*slot, buttons(0x06), kSecondClient);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x12), keyDown(0x2D)}));

  recording.clear();
  deliver(*slot, kGoodbye, kSecondClient);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyUp(0x2D)}));
  EXPECT_TRUE(slot->mapper().held(kB));
  EXPECT_FALSE(slot->mapper().held(kX));
  EXPECT_EQ(log.count(" disconnection.\n"), 1);

  recording.clear();
  deliver(*slot, buttons(0x06), kSecondClient);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x2D)}));
  // B is the second client's too now: it stays down until that one lets go as well.
  deliver(*slot, buttons(0x00), kClient);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x2D)}));
  deliver(*slot, buttons(0x00), kSecondClient);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x2D), keyUp(0x12), keyUp(0x2D)}));
}

// A goodbye's buttons go; the others stay, and the count says how many were held.
TEST_F(ReleaseHeldTest, ReleaseButtonsLetsGoOfThoseButtonsOnly) {
  recording.setAcquireResult(1, true);
  for (const bool joystick : {false, true}) {
    player1 = makePlayer(1);
    if (joystick) {
      player1->enterJoystickMode();
    }
    // The first client: Up, A, SELECT, R2, Press2, Press8; the second adds Y and L1.
    const Datagram first = buttons(0x81, 0x24, 0x41);
    receive(player1, first, kClient);
    receive(player1, buttons(0x89, 0xA4, 0x41), kSecondClient);
    recording.clear();
    const ButtonBits onlyFirst = ButtonBits::of(first.data());
    EXPECT_EQ(player1->releaseButtons(onlyFirst), 6) << "joystick " << joystick;
    if (joystick) {
      // Y (bit 4) and L1 (bit 8) stay; one report for all that went.
      EXPECT_EQ(recording.described(), (std::vector<std::string>{joystickReport(1, 0x0110)}));
    } else {
      EXPECT_TRUE(player1->held(kY));
      EXPECT_TRUE(player1->held(kL1));
      EXPECT_FALSE(player1->held(kUp));
      EXPECT_FALSE(player1->held(kR2));
    }
    recording.clear();
    EXPECT_EQ(player1->releaseButtons(onlyFirst), 0) << "joystick " << joystick;
    EXPECT_TRUE(recording.described().empty()) << "joystick " << joystick;
  }
}

}  // namespace
}  // namespace vorlap::testing
