// The three analog handlers: joystick axes, absolute placement, the dead zone and relative
// motion.

#include "mapping/analog_sticks.h"

#include <array>
#include <string>

#include "net/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

using Datagram = std::array<std::uint8_t, kPacketSize>;

// A stick position in the wire's sign-and-magnitude form.
Datagram analog(PacketType type, int x, int y, std::uint8_t extraFlags = 0) {
  // Starts from the caller's flags so that kSteppedResponse and the two sign bits travel in the
  // same byte.
  std::uint8_t flags = extraFlags;
  if (x < 0) {
    flags |= kNegativeX;
  }
  if (y < 0) {
    flags |= kNegativeY;
  }
  // The sign goes into the flag bits alone: x = -156 becomes kNegativeX with magnitude 156.
  // Deflections must stay within -255 to 255, because the cast to a byte would wrap anything
  // larger.
  return {type, flags, static_cast<std::uint8_t>(x < 0 ? -x : x),
          static_cast<std::uint8_t>(y < 0 ? -y : y), 0};
}

// The text that one joystick update leaves in the recording, with no buttons down. Comparing the
// whole line checks the two axes a handler should leave alone along with the two it sets.
std::string report(int x, int y, int rx, int ry) {
  return "update 1 buttons=0x0 x=" + std::to_string(x) + " y=" + std::to_string(y) +
         " rx=" + std::to_string(rx) + " ry=" + std::to_string(ry);
}

constexpr std::uint16_t kClient = 9001;
constexpr std::uint16_t kOtherClient = 9002;

class AnalogSticksTest : public PointerTest {
 protected:
  void SetUp() override { recording.setForegroundRect({100, 50, 500, 350}); }
  // The acquire result is set first so that the switch finds device 1 available. The final clear
  // drops whatever the switch itself recorded, so that tests see only the output of the handlers.
  void joystickMode() {
    recording.setAcquireResult(1, true);
    mapper.enterJoystickMode();
    recording.clear();
  }

  void circlePad(int x, int y) {
    // The datagram is a temporary that lives until the handler returns, which is as long as the
    // pointer from data() is needed.
    handleCirclePad(mapper, assist, analog(kCirclePadPacket, x, y).data());
  }
  void cStick(int x, int y, std::uint16_t port = kClient) {
    handleCStick(mapper, assist, analog(kCStickPacket, x, y).data(), port);
  }
  void pointerMotion(int x, int y, std::uint16_t port = kClient) {
    handlePointerMotion(mapper, assist, analog(kPointerMotionPacket, x, y).data(), port);
  }

  // Has to stay above the reference: members are initialised in this order, and mapper binds to
  // *owned.
  std::unique_ptr<ButtonMapper> owned = makeMapper(1);
  ButtonMapper& mapper = *owned;
};

// A stick position and the axis values expected for it. Rest is 16384, and the ends 0 and 32768
// are reached at a deflection of 156. The rows fit (deflection + 156) * 16384 / 156 with the
// fraction dropped: 1 gives 16489, -1 gives 16278. Positive y raises the axis value.
struct AxisCase {
  int x;
  int y;
  int axisX;
  int axisY;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// AxisCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const AxisCase& c, std::ostream* os) {
  *os << "x=" << c.x << " "
      << "y=" << c.y << " "
      << "axisX=" << c.axisX << " "
      << "axisY=" << c.axisY;
}

class CirclePadAxesTest : public AnalogSticksTest,
                          public ::testing::WithParamInterface<AxisCase> {};

TEST_P(CirclePadAxesTest, SetsXAndYWithRotationsAsTheyStand) {
  const AxisCase& c = GetParam();
  joystickMode();
  circlePad(c.x, c.y);
  // No C-stick packet has come yet, so both rotations still read 128. The one-element list also
  // demands exactly one update per packet.
  EXPECT_EQ(recording.described(), (std::vector<std::string>{report(c.axisX, c.axisY, 128, 128)}));
}

// Beyond full deflection the axes stay at their ends instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Positions, CirclePadAxesTest,
    ::testing::Values(AxisCase{156, -156, 32768, 0}, AxisCase{0, 0, 16384, 16384},
                      AxisCase{1, -1, 16489, 16278}, AxisCase{-78, 78, 8192, 24576},
                      AxisCase{-200, 200, 0, 32768}, AxisCase{255, -255, 32768, 0}));

class CStickAxesTest : public AnalogSticksTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(CStickAxesTest, SetsRotationsWithXAndYAsTheyStand) {
  const AxisCase& c = GetParam();
  joystickMode();
  // Takes Y to its lower end first, so that the report expected below tells a Y that was kept from
  // one put back to rest at 16384.
  circlePad(0, -156);
  recording.clear();
  cStick(c.x, c.y);
  EXPECT_EQ(recording.described(), (std::vector<std::string>{report(16384, 0, c.axisX, c.axisY)}));
  EXPECT_FALSE(assist.motion().moving);
}

// The row 5, 5 gives 161 * 16384 / 156 = 16909: the dead zone that stops the motion in keyboard
// mode does not apply to the joystick axes. -160 lies past full deflection and ends on 0.
INSTANTIATE_TEST_SUITE_P(Positions, CStickAxesTest,
                         ::testing::Values(AxisCase{0, -160, 16384, 0},
                                           AxisCase{156, 156, 32768, 32768},
                                           AxisCase{5, 5, 16909, 16909},
                                           AxisCase{-200, 200, 0, 32768}));

TEST_F(AnalogSticksTest, JoystickModeMovesNoPointerWhateverTheSwitches) {
  joystickMode();
  switches.padToMouse.store(1);
  circlePad(50, 50);
  cStick(100, 0);
  for (const std::string& call : recording.described()) {
    // With position 0, rfind can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(call.rfind("update 1 ", 0), 0u) << call;
  }
  EXPECT_FALSE(assist.motion().moving);
}

// A stick position and the cursor expected for it. Rest is the centre of the window and 156
// reaches its edge. Positive y goes up, towards smaller screen coordinates: 78, -78 gives 300 +
// 100 = 400 and 200 + 75 = 275.
struct PlacementCase {
  int x;
  int y;
  int cursorX;
  int cursorY;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << "x=" << c.x << " "
      << "y=" << c.y << " "
      << "cursorX=" << c.cursorX << " "
      << "cursorY=" << c.cursorY;
}

class PlacementTest : public AnalogSticksTest,
                      public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, PutsTheCursorInsideTheForegroundWindow) {
  const PlacementCase& c = GetParam();
  switches.padToMouse.store(1);
  circlePad(c.x, c.y);
  EXPECT_EQ(recording.described(), (std::vector<std::string>{setCursor(c.cursorX, c.cursorY)}));
  // The assist remembers the placed point as its target, which must agree with the cursor call.
  const Point16 target = assist.target();
  EXPECT_EQ(target.x, c.cursorX);
  EXPECT_EQ(target.y, c.cursorY);
  // The mapper keeps the stick itself in its axis fields.
  EXPECT_EQ(mapper.joystickState().x, c.x);
  EXPECT_EQ(mapper.joystickState().y, c.y);
}

// Window left 100, top 50, right 500, bottom 350.
INSTANTIATE_TEST_SUITE_P(Window, PlacementTest,
                         ::testing::Values(PlacementCase{0, 0, 300, 200},
                                           PlacementCase{156, 156, 500, 50},
                                           PlacementCase{-156, -156, 100, 350},
                                           PlacementCase{78, -78, 400, 275},
                                           PlacementCase{1, 1, 301, 199}));

TEST_F(AnalogSticksTest, UnreadableWindowKeepsThePreviousRectangle) {
  switches.padToMouse.store(1);
  circlePad(0, 0);
  // The false marks the read as failed. Had the new rectangle been used, full deflection would
  // land on 2000, 0 instead of the old corner 500, 50.
  recording.setForegroundRect({0, 0, 2000, 2000}, false);
  circlePad(156, 156);
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{setCursor(300, 200), setCursor(500, 50)}));
}

TEST_F(AnalogSticksTest, NoPlacementWithoutToMouseOrWhileR1IsHeld) {
  circlePad(20, 20);
  switches.padToMouse.store(1);
  mapper.press(kR1, kClient, 0);
  recording.clear();
  circlePad(30, 30);
  EXPECT_TRUE(recording.described().empty());
  // R1 holds back only the placement; the stick position is still stored.
  EXPECT_EQ(mapper.joystickState().x, 30);
}

TEST_F(AnalogSticksTest, DetectColourFollowsThePlacement) {
  switches.padToMouse.store(1);
  switches.padDetectColor.store(1);
  circlePad(0, 0);
  // The area read is centred on the cursor: 300, 200 less half of 200x200 starts at 200, 100.
  EXPECT_EQ(callsOf(PlatformCall::kScreenPixels),
            (std::vector<std::string>{"screenPixels 200,100 200x200"}));
}

TEST_F(AnalogSticksTest, CStickDeadZoneStopsTheMotion) {
  cStick(100, 0);
  EXPECT_TRUE(assist.motion().moving);
  // A deflection of 10 still counts as rest, while 11 starts a motion in the rows further down.
  cStick(-10, 10);
  const MotionState stopped = assist.motion();
  EXPECT_FALSE(stopped.moving);
  EXPECT_FALSE(stopped.anchored);
}

// A stick packet and the motion expected from it. The ratio is y / x, or -1 when x is 0. Positive
// y gives a negative stepY, and a deflection of 0 takes a positive step.
struct MotionCase {
  PacketType type;
  int x;
  int y;
  std::uint8_t flags;
  int stepX;
  int stepY;
  int divider;
  float ratio;
};

// The int casts make the flags print as a number; a std::uint8_t would go to the stream as a
// character.
void PrintTo(const MotionCase& c, std::ostream* os) {
  *os << "type=" << int(c.type) << " "
      << "x=" << c.x << " "
      << "y=" << c.y << " "
      << "flags=" << int(c.flags) << " "
      << "stepX=" << c.stepX << " "
      << "stepY=" << c.stepY << " "
      << "divider=" << c.divider << " "
      << "ratio=" << c.ratio;
}

class RelativeMotionTest : public AnalogSticksTest,
                           public ::testing::WithParamInterface<MotionCase> {};

TEST_P(RelativeMotionTest, SetsUpTheMotionInKeyboardMode) {
  const MotionCase& c = GetParam();
  // A motion starts from the cursor position read at that moment, so a distinct position shows
  // that it was really read.
  recording.setCursor(640, 480);
  const Datagram datagram = analog(c.type, c.x, c.y, c.flags);
  if (c.type == kCStickPacket) {
    handleCStick(mapper, assist, datagram.data(), kClient);
  } else {
    handlePointerMotion(mapper, assist, datagram.data(), kClient);
  }
  const MotionState state = assist.motion();
  EXPECT_TRUE(state.moving);
  EXPECT_TRUE(state.anchored);
  EXPECT_EQ(state.positionX, 640);
  EXPECT_EQ(state.positionY, 480);
  EXPECT_EQ(state.stepX, c.stepX);
  EXPECT_EQ(state.stepY, c.stepY);
  EXPECT_EQ(state.moveDivider, c.divider);
  EXPECT_FLOAT_EQ(state.slopeRatio, c.ratio);
}

// In the fourth row 100, 50 gives the ratio 0.5, and both steps have the same size, 12, although
// the deflections differ.
INSTANTIATE_TEST_SUITE_P(
    Sticks, RelativeMotionTest,
    ::testing::Values(MotionCase{kCStickPacket, 11, 0, 0, 2, 2, 50, 0.0f},
                      MotionCase{kCStickPacket, 0, 11, 0, 2, -2, 50, -1.0f},
                      MotionCase{kCStickPacket, -156, -156, 0, -20, 20, 1, 1.0f},
                      MotionCase{kCStickPacket, 100, 50, kSteppedResponse, 12, -12, 1, 0.5f},
                      // The pointer-motion stick has no dead zone.
                      MotionCase{kPointerMotionPacket, 0, 1, 0, 2, -2, 50, -1.0f},
                      MotionCase{kPointerMotionPacket, 3, 0, kSteppedResponse, 2, 2, 50, 0.0f}));

TEST_F(AnalogSticksTest, PointerMotionAtRestStopsInEveryMode) {
  joystickMode();
  // A motion starts here although the mapper is in joystick mode. The recording stays empty to the
  // end, because these packets only change the motion state and send no joystick update.
  pointerMotion(0, 1);
  EXPECT_TRUE(assist.motion().moving);
  pointerMotion(0, 0);
  EXPECT_FALSE(assist.motion().moving);
  EXPECT_TRUE(recording.described().empty());
}

// A stick's motion belongs to the client that sent it: its goodbye stops it, another
// client's does not, and neither does one to the other player.
TEST_F(AnalogSticksTest, StickMotionEndsOnItsClientsGoodbye) {
  // A motion is owned by player and port together, so the last row repeats the port at player 2
  // and expects the motion to go on.
  struct Row {
    const char* name;
    bool pointerMotion;
    int goodbyePlayer;
    std::uint16_t goodbyePort;
    bool stops;
  };
  const Row rows[] = {
      {"c-stick, its client", false, 1, kClient, true},
      {"pointer motion, its client", true, 1, kClient, true},
      {"another client", false, 1, kOtherClient, false},
      {"the same port at the other player", true, 2, kClient, false},
  };
  std::unique_ptr<ButtonMapper> other = makeMapper(2);
  for (const Row& row : rows) {
    if (row.pointerMotion) {
      pointerMotion(40, 0);
    } else {
      cStick(40, 0);
    }
    ASSERT_TRUE(assist.motion().moving) << row.name;
    (row.goodbyePlayer == 1 ? mapper : *other).releaseSender(row.goodbyePort);
    EXPECT_EQ(assist.motion().moving, !row.stops) << row.name;
    // Ends the motion in the rows where it survives, so that the next row starts from rest.
    assist.stopMotion();
  }
}

TEST_F(AnalogSticksTest, StopEndsTheStickMotionOfItsPlayerOnly) {
  std::unique_ptr<ButtonMapper> other = makeMapper(2);
  // Player 2 starts the motion on the shared assist, so stopping player 1 must leave it running.
  handleCStick(*other, assist, analog(kCStickPacket, 40, 0).data(), kClient);
  mapper.releaseHeldOutput();
  EXPECT_TRUE(assist.motion().moving);
  other->releaseHeldOutput();
  EXPECT_FALSE(assist.motion().moving);
}

}  // namespace
}  // namespace vorlap::testing
