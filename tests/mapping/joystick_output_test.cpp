// Joystick output: the button mask with a report on every change, update joystick's
// re-acquisition, and entering and leaving joystick mode.

#include "mapping/joystick_output.h"

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

// Runs both players' mappers in joystick mode and compares the platform calls they leave in the
// recording, in order. A press or release changes the 16-bit button mask, and the mapper then
// reports the whole mask together with the axes it keeps. A second fixture starts outside joystick
// mode, where the answer to the acquire helps decide whether the mode is entered. Set-up calls are
// cleared from the recording first, or they would show up in the compared lists.
class JoystickOutputTest : public MappingTest {
 protected:
  // The devices must be granted before the mappers enter: a refused device that was never acquired
  // leaves its mapper in keyboard mode.
  void SetUp() override {
    recording.setAcquireResult(1, true);
    recording.setAcquireResult(2, true);
    player1->enterJoystickMode();
    player2->enterJoystickMode();
    recording.clear();
  }
};

// The bit is the code modulo 32. Press1, code 100, gives bit 4, the same as Y, and code 107 gives
// bit 11, 0x0800. Code 50 gives bit 18, which falls outside the 16 bits, so the report still shows
// 0x0001.
TEST_F(JoystickOutputTest, EveryPressAndReleaseSendsTheWholeMask) {
  struct Step {
    bool press;
    int code;
    std::vector<unsigned> reports;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"Up and Y", {{true, kUp, {0x0001}}, {true, kY, {0x0011}}, {false, kUp, {0x0010}}}},
      {"Press1 shares Y's bit",
       {{true, kY, {0x0010}},
        {true, 100, {0x0010}},
        {false, 100, {0x0000}},
        {false, kY, {0x0000}}}},
      {"Press1 to Press8 on bits 4 to 11", {{true, 100, {0x0010}}, {true, 107, {0x0810}}}},
      {"L2 and R2 on bits 12 and 13", {{true, kL2, {0x1000}}, {true, kR2, {0x3000}}}},
      // A second press lets the first one go before it presses again.
      {"a report also when nothing changes",
       {{false, kA, {0x0000}}, {true, kSelect, {0x0400}}, {true, kSelect, {0x0000, 0x0400}}}},
      {"codes reduced modulo 32, kept to 16 bits", {{true, 32, {0x0001}}, {true, 50, {0x0001}}}},
  };
  for (const Row& row : rows) {
    // A new mapper starts with mask 0, so bits a row leaves pressed don't reach the next row.
    player1 = makePlayer(1);
    player1->enterJoystickMode();
    for (const Step& step : row.steps) {
      recording.clear();
      if (step.press) {
        player1->press(step.code, 9, 0);
      } else {
        player1->release(step.code, 9, 0);
      }
      // Before any analog datagram the axes stand at 0, 0 and rotations 128.
      std::vector<std::string> expected;
      for (const unsigned mask : step.reports) {
        expected.push_back(joystickReport(1, mask));
      }
      EXPECT_EQ(recording.described(), expected) << row.name << ", code " << step.code;
    }
  }
}

TEST_F(JoystickOutputTest, NoKeysAndNoHeldFlagsInJoystickMode) {
  switches.udlrToMouse.store(1);
  for (int code = 0; code < kPlainButtonCount; ++code) {
    player2->press(code, 9, 0);
    EXPECT_FALSE(player2->held(code));
  }
  // Nothing has been released yet, so bits 0 to 13 have added up to 0x3FFF.
  EXPECT_EQ(player2->joystickState().buttonMask, 0x3FFF);
  for (int code = 0; code < kPlainButtonCount; ++code) {
    player2->release(code, 9, 0);
  }
  EXPECT_TRUE(keysAndButtons().empty());
  EXPECT_EQ(player2->joystickState().buttonMask, 0);
}

// Code 100 reaches entry 14 and code 107 entry 21. The report goes out before the entry's own key
// or click, on press and release alike.
TEST_F(JoystickOutputTest, PressButtonsAlsoActOnTheirEntries) {
  setEntry(1, 14, 0x39);
  setEntry(1, 21, 1001);
  player1->press(100, 9, 0);
  player1->press(107, 9, 0);
  player1->release(100, 9, 0);
  player1->release(107, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{
                joystickReport(1, 0x10), keyDown(0x39), joystickReport(1, 0x810), kRightDown,
                joystickReport(1, 0x800), keyUp(0x39), joystickReport(1, 0), kRightUp}));
}

// Device 2 keeps failing, so both of its reports are followed by an acquire, while device 1 gets
// none. The lost mask 0x20 is not repeated; the next report carries the whole mask anyway.
TEST_F(JoystickOutputTest, FailedUpdateIsFollowedByOneAcquisitionAndNoResend) {
  recording.setUpdateResult(2, false);
  player2->press(kB, 9, 0);
  player1->press(kB, 9, 0);
  player2->release(kB, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(2, 0x20), "acquire 2", joystickReport(1, 0x20),
                                      joystickReport(2, 0), "acquire 2"}));
}

// Out-of-range values would wrap in 16 bits and throw the stick to the opposite side.
TEST_F(JoystickOutputTest, AxesStopAtTheEndsOfTheDeviceRange) {
  // The range is 0 to 32768: 70000 and 65536 stop at the top, -1 at 0, and 16384 passes unchanged.
  // In 16 bits 65536 would have become 0.
  updateJoystick(recording, 2, 0x3FFF, 70000, -1, 65536, 16384);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(2, 0x3FFF, 32768, 0, 32768, 16384)}));
  // Stick values -255, 0 and 255 become 0, 16384 and 32768. The mapper keeps them, so the later
  // button press reports them with its bit.
  player1->circlePadToJoystick({-255, 0, kNegativeX});
  player1->cStickToJoystick({0, 255, 0});
  recording.clear();
  player1->press(kUp, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 1, 0, 16384, 16384, 32768)}));
}

// A bit carried across a mode switch would come back stuck: its release went the keyboard
// road, or never came.
TEST_F(JoystickOutputTest, ModeSwitchesClearTheMask) {
  player1->press(kY, 9, 0);
  player1->press(kUp, 9, 0);
  recording.clear();
  // One report clears both bits, and it has to come before the relinquish, while the device is
  // still held.
  player1->leaveJoystickMode();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 0), "relinquish 1"}));
  player1->release(kUp, 9, 0);
  recording.clear();
  player1->enterJoystickMode();
  EXPECT_EQ(recording.described(), (std::vector<std::string>{"acquire 1", centredReport(1, 0)}));
  EXPECT_EQ(player1->joystickState().buttonMask, 0);
}

// The key road never sent Up's key, so its release sends none.
TEST_F(JoystickOutputTest, ButtonHeldAcrossTheSwitchToKeyboardSendsNoKey) {
  player1->press(kUp, 9, 0);
  player1->leaveJoystickMode();
  player1->release(kUp, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 1), joystickReport(1, 0), "relinquish 1"}));
}

class JoystickModeTest : public MappingTest {};

TEST_F(JoystickModeTest, EnterJoystickMode) {
  struct Row {
    const char* name;
    bool acquired;
    bool availableBefore;
    std::vector<std::string> expected;
    bool mode;
  };
  const Row rows[] = {
      {"device acquired", true, false, {"acquire 2", centredReport(2, 0)}, true},
      {"device refused, never acquired", false, false, {"acquire 2"}, false},
      {"device refused, acquired before", false, true, {"acquire 2"}, true},
  };
  for (const Row& row : rows) {
    // The mapper remembers an earlier acquisition, so reusing one would let the second row enter
    // the mode on the first row's success.
    Player player = makePlayer(2);
    if (row.availableBefore) {
      recording.setAcquireResult(2, true);
      player->enterJoystickMode();
      player->leaveJoystickMode();
    }
    // When this is a refusal after an earlier success, the mode is still entered, but no centred
    // report goes out.
    recording.setAcquireResult(2, row.acquired);
    recording.clear();
    player->enterJoystickMode();
    EXPECT_EQ(recording.described(), row.expected) << row.name;
    EXPECT_EQ(player->joystickMode(), row.mode) << row.name;
    EXPECT_EQ(player->joystickAvailable(), row.acquired || row.availableBefore) << row.name;
    // The centred report leaves the mapper's own axes alone.
    const JoystickState state = player->joystickState();
    EXPECT_EQ(state.x, 0) << row.name;
    EXPECT_EQ(state.y, 0) << row.name;
    EXPECT_EQ(state.xRotation, 128) << row.name;
    EXPECT_EQ(state.yRotation, 128) << row.name;
  }
}

TEST_F(JoystickModeTest, LeaveReleasesOnlyTheOwnDevice) {
  recording.setAcquireResult(1, true);
  recording.setAcquireResult(2, true);
  player1->enterJoystickMode();
  player2->enterJoystickMode();
  recording.clear();
  player2->leaveJoystickMode();
  // No bit was set, so no report with mask 0 precedes the relinquish.
  EXPECT_EQ(recording.described(), (std::vector<std::string>{"relinquish 2"}));
  EXPECT_TRUE(player1->joystickMode());
  EXPECT_FALSE(player2->joystickMode());
  EXPECT_TRUE(player2->joystickAvailable());
}

}  // namespace
}  // namespace vorlap::testing
