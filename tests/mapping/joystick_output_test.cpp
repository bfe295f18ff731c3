// Joystick output: the button mask with a report on every change, update joystick's
// re-acquisition, and entering and leaving joystick mode.

#include "win/mapping/joystick_output.h"

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

class JoystickOutputTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    recording.setAcquireResult(1, true);
    recording.setAcquireResult(2, true);
    slot1->mapper.enterJoystickMode();
    slot2->mapper.enterJoystickMode();
    recording.clear();
  }
};

TEST_F(JoystickOutputTest, EveryPressAndReleaseSendsTheWholeMask) {
  struct Step {
    bool press;
    int code;
    unsigned mask;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"Up and Y", {{true, kUp, 0x0001}, {true, kY, 0x0011}, {false, kUp, 0x0010}}},
      {"Press1 shares Y's bit",
       {{true, kY, 0x0010}, {true, 100, 0x0010}, {false, 100, 0x0000}, {false, kY, 0x0000}}},
      {"Press1 to Press8 on bits 4 to 11", {{true, 100, 0x0010}, {true, 107, 0x0810}}},
      {"L2 and R2 on bits 12 and 13", {{true, kL2, 0x1000}, {true, kR2, 0x3000}}},
      {"a report also when nothing changes",
       {{false, kA, 0x0000}, {true, kSelect, 0x0400}, {true, kSelect, 0x0400}}},
      {"codes reduced modulo 32, kept to 16 bits", {{true, 32, 0x0001}, {true, 50, 0x0001}}},
  };
  for (const Row& row : rows) {
    slot1->mapper.buttonMask = 0;
    for (const Step& step : row.steps) {
      recording.clear();
      if (step.press) {
        slot1->mapper.press(step.code, 9, 0);
      } else {
        slot1->mapper.release(step.code, 9, 0);
      }
      // Before any analog datagram the axes stand at 0, 0 and rotations 128.
      EXPECT_EQ(recording.described(), (std::vector<std::string>{joystickReport(1, step.mask)}))
          << row.name << ", code " << step.code;
    }
  }
}

TEST_F(JoystickOutputTest, NoKeysAndNoHeldFlagsInJoystickMode) {
  switches().udlrToMouse.store(1);
  for (int code = 0; code < kPlainButtonCount; ++code) {
    slot2->mapper.press(code, 9, 0);
    EXPECT_EQ(slot2->mapper.held[code].load(), 0);
  }
  for (int code = 0; code < kPlainButtonCount; ++code) {
    slot2->mapper.release(code, 9, 0);
  }
  EXPECT_TRUE(keysAndButtons().empty());
  EXPECT_EQ(slot2->mapper.buttonMask, 0);
}

TEST_F(JoystickOutputTest, PressButtonsAlsoActOnTheirEntries) {
  setEntry(1, 14, 0x39);
  setEntry(1, 21, 1001);
  slot1->mapper.press(100, 9, 0);
  slot1->mapper.press(107, 9, 0);
  slot1->mapper.release(100, 9, 0);
  slot1->mapper.release(107, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{
                joystickReport(1, 0x10), keyDown(0x39), joystickReport(1, 0x810), "mouse 0x8008",
                joystickReport(1, 0x800), keyUp(0x39), joystickReport(1, 0), "mouse 0x8010"}));
}

TEST_F(JoystickOutputTest, FailedUpdateIsFollowedByOneAcquisitionAndNoResend) {
  recording.setUpdateResult(2, false);
  slot2->mapper.press(kB, 9, 0);
  slot1->mapper.press(kB, 9, 0);
  slot2->mapper.release(kB, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(2, 0x20), "acquire 2", joystickReport(1, 0x20),
                                      joystickReport(2, 0), "acquire 2"}));
}

// Out-of-range values would wrap in 16 bits and throw the stick to the opposite side.
TEST_F(JoystickOutputTest, AxesStopAtTheEndsOfTheDeviceRange) {
  updateJoystick(2, 0x3FFF, 70000, -1, 65536, 16384);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(2, 0x3FFF, 32768, 0, 32768, 16384)}));
  slot1->mapper.axisX = -16384;
  slot1->mapper.axisYRot = 32768;
  recording.clear();
  slot1->mapper.press(kUp, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 1, 0, 0, 128, 32768)}));
}

TEST_F(JoystickOutputTest, MaskOutlivesModeSwitches) {
  slot1->mapper.press(kY, 9, 0);
  slot1->mapper.press(kUp, 9, 0);
  slot1->mapper.leaveJoystickMode();
  // Up's release now takes the keyboard road; its bit stays in the mask.
  slot1->mapper.release(kUp, 9, 0);
  recording.clear();
  slot1->mapper.enterJoystickMode();
  EXPECT_EQ(
      recording.described(),
      (std::vector<std::string>{"acquire 1", joystickReport(1, 0x11, 16384, 16384, 16384, 16384)}));
}

TEST_F(JoystickOutputTest, ButtonHeldAcrossTheSwitchToKeyboardReleasesAKey) {
  slot1->mapper.press(kUp, 9, 0);
  slot1->mapper.leaveJoystickMode();
  slot1->mapper.release(kUp, 9, 0);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 1), "relinquish 1", keyUp(0x11)}));
}

class JoystickModeTest : public MappingTest {};

TEST_F(JoystickModeTest, EnterJoystickMode) {
  struct Row {
    const char* name;
    bool acquired;
    bool availableBefore;
    std::vector<std::string> expected;
    int mode;
  };
  const Row rows[] = {
      {"device acquired",
       true,
       false,
       {"acquire 2", joystickReport(2, 0x40, 16384, 16384, 16384, 16384)},
       1},
      {"device refused, never acquired", false, false, {"acquire 2"}, 0},
      {"device refused, acquired before", false, true, {"acquire 2"}, 1},
  };
  for (const Row& row : rows) {
    PlayerSlot slot(2);
    slot.mapper.buttonMask = 0x40;
    slot.mapper.joystickAvailable.store(row.availableBefore ? 1 : 0);
    slot.mapper.keyboardRecord.scanCode = 0x11;
    recording.setAcquireResult(2, row.acquired);
    recording.clear();
    slot.mapper.enterJoystickMode();
    EXPECT_EQ(recording.described(), row.expected) << row.name;
    EXPECT_EQ(slot.mapper.joystickMode.load(), row.mode) << row.name;
    EXPECT_EQ(slot.mapper.joystickAvailable.load(), row.acquired || row.availableBefore ? 1 : 0)
        << row.name;
    EXPECT_EQ(slot.mapper.keyboardRecord.scanCode, row.mode == 1 ? 0x11 : 0) << row.name;
    // The centred report leaves the mapper's own axes alone.
    EXPECT_EQ(slot.mapper.axisX, 0);
    EXPECT_EQ(slot.mapper.axisXRot, 128);
  }
}

TEST_F(JoystickModeTest, LeaveReleasesOnlyTheOwnDevice) {
  recording.setAcquireResult(1, true);
  recording.setAcquireResult(2, true);
  slot1->mapper.enterJoystickMode();
  slot2->mapper.enterJoystickMode();
  recording.clear();
  slot2->mapper.leaveJoystickMode();
  EXPECT_EQ(recording.described(), (std::vector<std::string>{"relinquish 2"}));
  EXPECT_EQ(slot1->mapper.joystickMode.load(), 1);
  EXPECT_EQ(slot2->mapper.joystickMode.load(), 0);
  EXPECT_EQ(slot2->mapper.joystickAvailable.load(), 1);
}

}  // namespace
}  // namespace vorlap::testing
