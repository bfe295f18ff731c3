// Motion set-up (levels, speed table, slope ratio) and the MouseMover's ticks, without real
// time: the test calls tick() for each millisecond.

#include <string>
#include <vector>

#include "net/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

class MotionTest : public PointerTest {
 protected:
  void SetUp() override { recording.setCursor(500, 500); }

  // The moves made by `ticks` ticks.
  std::vector<std::string> moves(int ticks) {
    recording.clear();
    for (int i = 0; i < ticks; ++i) {
      assist.tick();
    }
    return callsOf(PlatformCall::kMoveRelative);
  }

  void setUpMotion(std::uint8_t flags, int x, int y) { assist.setUpMotion(flags, x, y, {}); }
};

struct SpeedCase {
  int magnitude;
  bool stepped;
  int step;
  int divider;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << "magnitude=" << c.magnitude << " "
      << "stepped=" << c.stepped << " "
      << "step=" << c.step << " "
      << "divider=" << c.divider;
}

class SpeedTableTest : public MotionTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTableTest, MagnitudeChoosesStepAndDivider) {
  const SpeedCase& c = GetParam();
  setUpMotion(c.stepped ? kSteppedResponse : 0, c.magnitude, 0);
  const MotionState state = assist.motion();
  EXPECT_EQ(state.stepX, c.step);
  EXPECT_EQ(state.moveDivider, c.divider);
  EXPECT_EQ(state.tickCounter, c.divider);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpeedTableTest,
    ::testing::Values(
        SpeedCase{1, false, 2, 50}, SpeedCase{29, false, 2, 50}, SpeedCase{30, false, 2, 10},
        SpeedCase{44, false, 2, 10}, SpeedCase{45, false, 2, 5}, SpeedCase{59, false, 2, 5},
        SpeedCase{60, false, 2, 2}, SpeedCase{74, false, 2, 2}, SpeedCase{75, false, 2, 1},
        SpeedCase{84, false, 2, 1}, SpeedCase{85, false, 4, 1}, SpeedCase{95, false, 4, 1},
        SpeedCase{96, false, 6, 1}, SpeedCase{106, false, 8, 1}, SpeedCase{116, false, 10, 1},
        SpeedCase{126, false, 12, 1}, SpeedCase{136, false, 14, 1}, SpeedCase{146, false, 16, 1},
        SpeedCase{156, false, 18, 1}, SpeedCase{165, false, 18, 1}, SpeedCase{166, false, 20, 1},
        SpeedCase{255, false, 20, 1}));

// The stepped response falls on these rows: 160, 130, 120, 110, 100, 90, 80, 65, 50, 35, 15.
INSTANTIATE_TEST_SUITE_P(SteppedLevels, SpeedTableTest,
                         ::testing::Values(SpeedCase{255, true, 18, 1}, SpeedCase{121, true, 18, 1},
                                           SpeedCase{120, true, 12, 1}, SpeedCase{101, true, 12, 1},
                                           SpeedCase{100, true, 10, 1}, SpeedCase{86, true, 10, 1},
                                           SpeedCase{85, true, 8, 1}, SpeedCase{71, true, 8, 1},
                                           SpeedCase{70, true, 6, 1}, SpeedCase{56, true, 6, 1},
                                           SpeedCase{55, true, 4, 1}, SpeedCase{41, true, 4, 1},
                                           SpeedCase{40, true, 2, 1}, SpeedCase{31, true, 2, 1},
                                           SpeedCase{30, true, 2, 2}, SpeedCase{21, true, 2, 2},
                                           SpeedCase{20, true, 2, 5}, SpeedCase{11, true, 2, 5},
                                           SpeedCase{10, true, 2, 10}, SpeedCase{6, true, 2, 10},
                                           SpeedCase{5, true, 2, 50}, SpeedCase{1, true, 2, 50}));

struct MoveCase {
  const char* name;
  std::uint8_t flags;
  int x;
  int y;
  std::vector<std::string> moves;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class MoveRuleTest : public MotionTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveRuleTest, EachMoveFollowsTheSlopeCase) {
  const MoveCase& c = GetParam();
  setUpMotion(c.flags, c.x, c.y);
  EXPECT_EQ(moves(static_cast<int>(c.moves.size())), c.moves);
}

INSTANTIATE_TEST_SUITE_P(
    Slopes, MoveRuleTest,
    ::testing::Values(
        MoveCase{"DiagonalRatioOne", 0, 156, 156, {move(20, -20), move(20, -20)}},
        MoveCase{"SteppedHalfRatio", kSteppedResponse, 100, 50, {move(12, -6), move(12, -6)}},
        MoveCase{"VerticalOnly", kNegativeY, 0, 100, {move(0, 6), move(0, 6)}},
        MoveCase{"HorizontalOnly", kNegativeX, 100, 0, {move(-6, 0), move(-6, 0)}},
        // Ratio 0.3 and step 6: the new coordinate (+-1.8) is truncated towards zero at each
        // move, so on positive coordinates a move down covers 1 pixel and a move up 2.
        MoveCase{"MinorAxisTruncatedDown", kNegativeY, 100, 30, {move(6, 1), move(6, 1)}},
        MoveCase{"MinorAxisTruncatedUp", 0, 100, 30, {move(6, -2), move(6, -2)}},
        // Ratio above one: the x step is divided by the ratio and truncated.
        MoveCase{"SteepSlope", kNegativeX, 30, 100, {move(-2, -6), move(-2, -6)}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST_F(MotionTest, RatioPointThreeAtStepTwo) {
  // Stick (10, -3): right and down, step y +2: y moves by 0 per move.
  setUpMotion(kNegativeY, 10, 3);
  EXPECT_FLOAT_EQ(assist.motion().slopeRatio, 0.3f);
  EXPECT_EQ(moves(1), (std::vector<std::string>{move(2, 0)}));
  // Stick (10, 3): right and up, step y -2: y moves by -1 per move.
  setUpMotion(0, 10, 3);
  EXPECT_EQ(moves(1), (std::vector<std::string>{move(2, -1)}));
}

TEST_F(MotionTest, DividerSpacesTheMoves) {
  setUpMotion(0, 11, 0);
  // The first move comes at the next tick, then one every 50 ticks.
  EXPECT_EQ(moves(1).size(), 1u);
  EXPECT_EQ(moves(49).size(), 0u);
  EXPECT_EQ(moves(1).size(), 1u);
  EXPECT_EQ(moves(100).size(), 2u);
}

TEST_F(MotionTest, NewMotionKeepsTheVirtualPositionAndMovesAtTheNextTick) {
  setUpMotion(0, 11, 0);
  moves(10);
  recording.setCursor(10, 10);
  setUpMotion(kNegativeY, 0, 11);
  const MotionState state = assist.motion();
  EXPECT_EQ(state.positionX, 502);
  EXPECT_EQ(state.positionY, 500);
  EXPECT_EQ(moves(1), (std::vector<std::string>{move(0, 2)}));
  EXPECT_EQ(assist.motion().positionY, 502);
}

TEST_F(MotionTest, StopDropsTheAnchor) {
  setUpMotion(0, 156, 0);
  moves(3);
  setUpMotion(0, 0, 0);
  EXPECT_TRUE(moves(60).empty());
  const MotionState stopped = assist.motion();
  EXPECT_FALSE(stopped.moving);
  EXPECT_FALSE(stopped.anchored);
  // The next motion starts from the real cursor again.
  recording.setCursor(20, 30);
  setUpMotion(0, 156, 0);
  EXPECT_EQ(assist.motion().positionX, 20);
  EXPECT_EQ(assist.motion().positionY, 30);
}

TEST_F(MotionTest, StopMotionKeepsSpeedAndDirection) {
  setUpMotion(kNegativeX, 100, 0);
  assist.stopMotion();
  const MotionState stopped = assist.motion();
  EXPECT_FALSE(stopped.moving);
  EXPECT_FALSE(stopped.anchored);
  EXPECT_EQ(stopped.stepX, -6);
  EXPECT_TRUE(moves(5).empty());
}

TEST_F(MotionTest, WrapOfTheVirtualPositionMovesOneStep) {
  recording.setCursor(32760, 0);
  setUpMotion(0, 156, 0);
  EXPECT_EQ(moves(2), (std::vector<std::string>{move(18, 0), move(18, 0)}));
  EXPECT_EQ(assist.motion().positionX, low16(32760 + 36));
}

// The stops of a player's stop and of a client's goodbye end only the motion they own.
TEST_F(MotionTest, StopsEndOnlyTheirOwnersMotion) {
  struct Row {
    const char* name;
    MotionOwner owner;
    bool stoppedByPlayer1;
    bool stoppedByGoodbyeOf7;
  };
  const Row rows[] = {
      {"player 1's direction pad", {1, 0, false}, true, false},
      {"player 1's stick from port 7", {1, 7, true}, true, true},
      {"player 1's stick from port 8", {1, 8, true}, true, false},
      {"player 2's stick from port 7", {2, 7, true}, false, false},
      {"player 2's direction pad", {2, 0, false}, false, false},
  };
  for (const Row& row : rows) {
    assist.setUpMotion(0, 100, 0, row.owner);
    assist.stopMotionOf(1);
    EXPECT_EQ(assist.motion().moving, !row.stoppedByPlayer1) << row.name;
    assist.setUpMotion(0, 100, 0, row.owner);
    assist.stopStickMotionOf(1, 7);
    EXPECT_EQ(assist.motion().moving, !row.stoppedByGoodbyeOf7) << row.name;
  }
}

}  // namespace
}  // namespace vorlap::testing
