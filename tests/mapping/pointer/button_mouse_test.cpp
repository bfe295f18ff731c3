// The button mouse: deflections, direction resolution, grid slides and steps, the R1
// centring, "+Lclick" drags, the end of its motion and drags with their owner, and the
// START + A colour capture. Driven by presses and releases with "to mouse" on.

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mapping/button_dispatch.h"
#include "net/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 3001;
constexpr std::uint16_t kOtherClient = 3002;

// The 27 placements of a slide that starts at `from` and ends on `to` (one coordinate moves).
std::vector<std::string> slide(int fromX, int fromY, int toX, int toY) {
  // The loop makes 26 placements two pixels apart, which covers 50 pixels, and the last call
  // places the end point once more. From 650 to 700 that is 650, 652 and so on to 700, then 700
  // again. The two points must therefore lie 50 pixels apart.
  std::vector<std::string> calls;
  // The coordinate that does not change gets step 0 and is repeated in each placement.
  const int stepX = fromX < toX ? 2 : fromX > toX ? -2 : 0;
  const int stepY = fromY < toY ? 2 : fromY > toY ? -2 : 0;
  for (int i = 0; i <= 25; ++i) {
    calls.push_back(setCursor(fromX + i * stepX, fromY + i * stepY));
  }
  calls.push_back(setCursor(toX, toY));
  return calls;
}

// Takes the first list by value, so that the expected button call can be appended to a temporary
// from slide() without changing a list of the caller.
std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class ButtonMouseTest : public PointerTest {
 protected:
  // The window is 800 by 600 with its centre at 500, 500, so an eighth is 100 across and 75 down.
  // These two numbers explain the grid points expected below. The cursor starts outside the
  // window, which keeps its position distinct from any of those points.
  void SetUp() override {
    recording.setForegroundRect({100, 200, 900, 800});
    recording.setCursor(10, 10);
  }

  void press(int code) { mapper.press(code, kClient, 0); }
  void release(int code) { mapper.release(code, kClient, 0); }
  // What `action` does to the pointer and the mouse buttons; keys of the buttons pressed
  // along the way are left out.
  template <typename Action>
  std::vector<std::string> outputOf(Action action) {
    // Clearing first limits the result to this action. Calls recorded earlier are lost, so a test
    // has to check them before it gets here.
    recording.clear();
    action();
    std::vector<std::string> lines;
    for (const std::string& line : recording.described()) {
      if (line.rfind("key", 0) != 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  // Another button event of the player, which runs an update of the button mouse as well.
  void anotherButton() { press(kL2); }

  // The reference below binds to this mapper, so the order of the two members matters.
  std::unique_ptr<ButtonMapper> owned = makeMapper(1);
  ButtonMapper& mapper = *owned;
};

// A speed and the stick deflection expected for one direction and for two. On a diagonal each axis
// gets about 0.71 of the straight value, 106 against 150, which keeps the length of the deflection
// nearly the same.
struct DeflectionCase {
  double speed;
  int straight;
  int diagonal;
};

void PrintTo(const DeflectionCase& c, std::ostream* os) {
  *os << "speed=" << c.speed << " "
      << "straight=" << c.straight << " "
      << "diagonal=" << c.diagonal;
}

class DeflectionTest : public ButtonMouseTest,
                       public ::testing::WithParamInterface<DeflectionCase> {};

TEST_P(DeflectionTest, SpeedChoosesTheStickDeflection) {
  const DeflectionCase& c = GetParam();
  switches.mouseSpeed.store(c.speed);
  press(kRight);
  EXPECT_EQ(assist.motion().stickX, c.straight);
  EXPECT_EQ(assist.motion().stickY, 0);
  // Right is still held, so this press turns the motion into a diagonal and lowers stickX as well
  // as setting stickY.
  press(kUp);
  EXPECT_EQ(assist.motion().stickX, c.diagonal);
  EXPECT_EQ(assist.motion().stickY, c.diagonal);
}

// Only the exact speeds 4, 3 and 2 have deflections of their own here. 2.5 is not interpolated
// between 85 and 120 but gets 60, just as 0 and 1 do.
INSTANTIATE_TEST_SUITE_P(Speeds, DeflectionTest,
                         ::testing::Values(DeflectionCase{4, 150, 106}, DeflectionCase{3, 120, 85},
                                           DeflectionCase{2, 85, 60}, DeflectionCase{1, 60, 43},
                                           DeflectionCase{0, 60, 43}, DeflectionCase{2.5, 60, 43}));

TEST_F(ButtonMouseTest, ReleasingTheDirectionStopsTheMotion) {
  press(kRight);
  EXPECT_TRUE(assist.motion().moving);
  // The motion takes its start from the cursor that SetUp placed at 10, 10.
  EXPECT_EQ(assist.motion().positionX, 10);
  release(kRight);
  EXPECT_FALSE(assist.motion().moving);
  EXPECT_FALSE(assist.motion().anchored);
}

// Held directions and the one direction they should amount to, once for the continuous motion and
// once for the grid. An R2 jump ends one eighth from the centre, so its x is 400, 500 or 600 and
// its y is 425, 500 or 575.
struct ResolutionCase {
  std::vector<int> held;
  // Signs of the stick of the continuous motion (positive y is up).
  int stickX;
  int stickY;
  // Where an R2 jump ends in the window 100,200 - 900,800.
  int gridX;
  int gridY;
};

void PrintTo(const ResolutionCase& c, std::ostream* os) {
  *os << "stickX=" << c.stickX << " "
      << "stickY=" << c.stickY << " "
      << "gridX=" << c.gridX << " "
      << "gridY=" << c.gridY;
}

class ResolutionTest : public ButtonMouseTest,
                       public ::testing::WithParamInterface<ResolutionCase> {};

// Reduces a deflection to its direction, so that the table does not depend on the speed setting.
int sign(int value) {
  return value > 0 ? 1 : value < 0 ? -1 : 0;
}

TEST_P(ResolutionTest, HeldDirectionsGiveOneEffectiveDirection) {
  const ResolutionCase& c = GetParam();
  // Without R1 or R2 these presses run the continuous motion; its direction is checked before R2
  // turns the same directions into a jump.
  for (int code : c.held) {
    press(code);
  }
  EXPECT_EQ(sign(assist.motion().stickX), c.stickX);
  EXPECT_EQ(sign(assist.motion().stickY), c.stickY);

  const std::vector<std::string> jump = outputOf([&] { press(kR2); });
  // Stops the test on a wrong size, since the indexes below would run past the end. The 28 calls
  // are the 27 placements of a slide and the press of the left button.
  ASSERT_EQ(jump.size(), 28u);
  EXPECT_EQ(jump[26], setCursor(c.gridX, c.gridY));
  EXPECT_EQ(jump[27], kLeftDown);
}

// Opposite directions do not cancel out. Up with down gives up, and left with right gives left,
// but a third direction changes the outcome: up, left and right go up-right, while up, down and
// left go down-left. All four together go up-right.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolutionTest,
    ::testing::Values(ResolutionCase{{kUp}, 0, 1, 500, 425},
                      ResolutionCase{{kDown}, 0, -1, 500, 575},
                      ResolutionCase{{kLeft}, -1, 0, 400, 500},
                      ResolutionCase{{kRight}, 1, 0, 600, 500},
                      ResolutionCase{{kUp, kRight}, 1, 1, 600, 425},
                      ResolutionCase{{kUp, kLeft}, -1, 1, 400, 425},
                      ResolutionCase{{kDown, kRight}, 1, -1, 600, 575},
                      ResolutionCase{{kDown, kLeft}, -1, -1, 400, 575},
                      ResolutionCase{{kUp, kDown}, 0, 1, 500, 425},
                      ResolutionCase{{kLeft, kRight}, -1, 0, 400, 500},
                      ResolutionCase{{kUp, kLeft, kRight}, 1, 1, 600, 425},
                      // The one row where motion and grid differ: down-right, down-left.
                      ResolutionCase{{kDown, kLeft, kRight}, 1, -1, 400, 575},
                      ResolutionCase{{kUp, kDown, kRight}, 1, 1, 600, 425},
                      ResolutionCase{{kUp, kDown, kLeft}, -1, -1, 400, 575},
                      ResolutionCase{{kUp, kDown, kLeft, kRight}, 1, 1, 600, 425}));

// Directions and the slide that the first R1 move makes for them. It ends a quarter of the window
// from the centre, twice as far as an R2 jump: 500 + 200 = 700 across, 500 + 150 = 650 down. On
// diagonals one coordinate is at its end value from the start: x moves for down-right and up-left,
// y for the other two.
struct SlideCase {
  std::vector<int> held;
  int fromX;
  int fromY;
  int toX;
  int toY;
};

void PrintTo(const SlideCase& c, std::ostream* os) {
  *os << "fromX=" << c.fromX << " "
      << "fromY=" << c.fromY << " "
      << "toX=" << c.toX << " "
      << "toY=" << c.toY;
}

class SlideTest : public ButtonMouseTest, public ::testing::WithParamInterface<SlideCase> {};

// The directions go down first, so that R1's press makes the first grid move with all of
// them.
TEST_P(SlideTest, FirstR1MoveSlidesOntoTheGridPoint) {
  const SlideCase& c = GetParam();
  for (int code : c.held) {
    press(code);
  }
  // The left button goes down only after the last placement, so the drag begins on the grid point
  // and not along the way.
  EXPECT_EQ(outputOf([&] { press(kR1); }),
            slide(c.fromX, c.fromY, c.toX, c.toY) + std::vector<std::string>{kLeftDown});
  // The target must be the end of the slide, not one of the points passed on the way.
  const Point16 target = assist.target();
  EXPECT_EQ(target.x, c.toX);
  EXPECT_EQ(target.y, c.toY);
}

INSTANTIATE_TEST_SUITE_P(Directions, SlideTest,
                         ::testing::Values(SlideCase{{kRight}, 650, 500, 700, 500},
                                           SlideCase{{kLeft}, 350, 500, 300, 500},
                                           SlideCase{{kDown}, 500, 600, 500, 650},
                                           SlideCase{{kUp}, 500, 400, 500, 350},
                                           SlideCase{{kDown, kRight}, 650, 650, 700, 650},
                                           SlideCase{{kUp, kRight}, 700, 400, 700, 350},
                                           SlideCase{{kDown, kLeft}, 300, 600, 300, 650},
                                           SlideCase{{kUp, kLeft}, 350, 350, 300, 350}));

TEST_F(ButtonMouseTest, R1GridMovesSlideThenStepThenReleaseTheButton) {
  press(kR1);
  EXPECT_EQ(outputOf([&] { press(kRight); }),
            slide(650, 500, 700, 500) + std::vector<std::string>{kLeftDown});
  // Letting the direction go neither moves the pointer nor releases the left button, because R1
  // still holds the drag.
  EXPECT_TRUE(outputOf([&] { release(kRight); }).empty());
  // The first move of this R1 hold was the slide, so this one is a single placement one eighth
  // further: 700 + 100 = 800.
  EXPECT_EQ(outputOf([&] { press(kRight); }),
            (std::vector<std::string>{setCursor(800, 500), kLeftDown}));
  // Any button event of the player runs an update: another eighth to the right.
  EXPECT_EQ(outputOf([&] { press(kY); }),
            (std::vector<std::string>{setCursor(900, 500), kLeftDown}));
  // Right goes up first, so that the release of Y has no direction left to step with.
  release(kRight);
  release(kY);
  // R1 ends the drag with a button release and does not centre, since a direction was used while
  // it was held.
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{kLeftUp}));
  // The grid state has ended with the drag: R1 alone centres again.
  press(kR1);
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{setCursor(500, 500)}));
}

TEST_F(ButtonMouseTest, DiagonalStepMovesBothAxes) {
  // Uses up the slide of this R1 hold, so that the moves checked below are plain steps.
  press(kR1);
  press(kUp);
  release(kUp);
  // Steps count from where the cursor is now, not from the 500, 350 where the slide ended: 500 +
  // 75 gives the 575 expected next.
  recording.setCursor(500, 500);
  EXPECT_EQ(outputOf([&] { press(kDown); }),
            (std::vector<std::string>{setCursor(500, 575), kLeftDown}));
  // Down is still held, so the step goes down-left from 500, 575: 100 to the left and 75 down.
  EXPECT_EQ(outputOf([&] { press(kLeft); }),
            (std::vector<std::string>{setCursor(400, 650), kLeftDown}));
}

// The datagram 61 50 40 00 00 with R1 held already: Down and Right in one datagram, read bit
// by bit. Down alone slides onto R1's point below the middle; Right then finds the grid moved
// and steps an eighth of the window down and right.
TEST_F(ButtonMouseTest, DownAndRightInOneDatagramSlideThenStep) {
  const std::uint8_t none[kPacketSize] = {'a', 0x00, 0x00, 0x00, 0x00};
  const std::uint8_t r1[kPacketSize] = {'a', 0x00, 0x40, 0x00, 0x00};
  const std::uint8_t downAndRight[kPacketSize] = {'a', 0x50, 0x40, 0x00, 0x00};
  handleButtonDatagram(mapper, r1, none, ButtonBits(), kClient);
  const std::vector<std::string> moves =
      outputOf([&] { handleButtonDatagram(mapper, downAndRight, r1, ButtonBits(), kClient); });
  EXPECT_EQ(moves, (slide(500, 600, 500, 650) +
                    std::vector<std::string>{kLeftDown, setCursor(600, 725), kLeftDown}));
}

TEST_F(ButtonMouseTest, StoppingThePlayerLetsADragGo) {
  press(kR1);
  press(kRight);
  // The stop must release the left button by itself, as neither R1 nor right has been released.
  EXPECT_EQ(outputOf([&] { mapper.releaseHeldOutput(); }), (std::vector<std::string>{kLeftUp}));
}

TEST_F(ButtonMouseTest, R1AloneCentresThePointer) {
  // At the press it is still open whether a direction will follow, so nothing moves until R1 goes
  // up.
  EXPECT_TRUE(outputOf([&] { press(kR1); }).empty());
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{setCursor(500, 500)}));
}

TEST_F(ButtonMouseTest, R1DiagonalThenSingleDirectionWaitsForAllDirectionsUp) {
  press(kDown);
  press(kRight);
  EXPECT_EQ(outputOf([&] { press(kR1); }),
            slide(650, 650, 700, 650) + std::vector<std::string>{kLeftDown});
  // Down alone is left of the diagonal. It must not step the drag in its own direction, and the
  // button stays down.
  EXPECT_TRUE(outputOf([&] { release(kRight); }).empty());
  // With R1 still held the drag goes on once the directions are up.
  EXPECT_TRUE(outputOf([&] { release(kDown); }).empty());
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{kLeftUp}));
}

TEST_F(ButtonMouseTest, R2ReleasedFirstLetsTheMotionRunUntilDownGoesUp) {
  press(kR2);
  // With R2 the slide ends one eighth from the centre, at 500 + 75 = 575, where R1 would go on to
  // 650.
  EXPECT_EQ(outputOf([&] { press(kDown); }),
            slide(500, 525, 500, 575) + std::vector<std::string>{kLeftDown});
  // Down is still held, so the pointer changes from the jump to continuous motion with the left
  // button kept down. The button then goes up with the direction instead of the modifier.
  EXPECT_TRUE(outputOf([&] { release(kR2); }).empty());
  EXPECT_TRUE(assist.motion().moving);
  EXPECT_EQ(outputOf([&] { release(kDown); }), (std::vector<std::string>{kLeftUp}));
  EXPECT_FALSE(assist.motion().moving);
}

TEST_F(ButtonMouseTest, DownReleasedFirstKeepsTheClickPendingUntilR2GoesUp) {
  press(kR2);
  press(kDown);
  EXPECT_TRUE(outputOf([&] { release(kDown); }).empty());
  EXPECT_EQ(outputOf([&] { release(kR2); }), (std::vector<std::string>{kLeftUp}));
  // Nothing is pending any more.
  press(kR2);
  EXPECT_TRUE(outputOf([&] { release(kR2); }).empty());
}

TEST_F(ButtonMouseTest, R2DiagonalRepeatsItsJumpAndSilencesSingleDirections) {
  press(kR2);
  press(kRight);
  // A held R2 jump is made again in full, 27 placements and a click, on an update caused by an
  // unrelated button.
  EXPECT_EQ(outputOf([&] { anotherButton(); }).size(), 28u);
  EXPECT_EQ(outputOf([&] { press(kUp); }),
            slide(600, 475, 600, 425) + std::vector<std::string>{kLeftDown});
  EXPECT_EQ(outputOf([&] { anotherButton(); }).size(), 28u);
  // Right is still held, but once the jump was diagonal a single remaining direction makes no
  // further jump.
  EXPECT_TRUE(outputOf([&] { release(kUp); }).empty());
}

TEST_F(ButtonMouseTest, WithoutLclickGridMovesNeverTouchTheButton) {
  switches.udlrLclick.store(0);
  // Goes through a slide, a diagonal and the releases for both modifiers. Nothing clears the
  // recording in between, so the check at the end covers the whole run.
  for (const int modifier : {kR1, kR2}) {
    press(modifier);
    press(kRight);
    press(kDown);
    release(kRight);
    release(kDown);
    release(modifier);
  }
  EXPECT_TRUE(callsOf(PlatformCall::kMouseButton).empty());
}

TEST_F(ButtonMouseTest, UnreadableWindowUsesTheDesktopReadAtStart) {
  // Has to come before the assist is built, since the desktop is read at that time. The assist of
  // the fixture already exists and would not pick this rectangle up.
  recording.setDesktopRect({0, 0, 1600, 1000});
  MouseAssist atStart(recording, switches, configuration);
  // Declared after the assist it uses, so that it is destroyed first.
  ButtonMapper player(1, recording, atStart, configuration.pressTables, switches);
  recording.setForegroundRect({0, 0, 0, 0}, false);
  player.press(kR1, kClient, 0);
  recording.clear();
  player.release(kR1, kClient, 0);
  // The centre of the 1600 by 1000 desktop, used because the window cannot be read.
  EXPECT_EQ(recording.described(), (std::vector<std::string>{setCursor(800, 500)}));
}

// The buttons of a goodbye: R1 and Right, or A of another client, which nobody pressed.
ButtonBits goodbyeOf(std::initializer_list<int> codes) {
  ButtonBits bits;
  for (const int code : codes) {
    bits.add(kPlainButtonBits[code]);
  }
  return bits;
}

// The motion and the drag of the direction pad end with the presses that started them,
// however those end; another client's goodbye leaves them alone.
TEST_F(ButtonMouseTest, MotionAndDragEndWithTheirPresses) {
  struct End {
    const char* name;
    std::function<void(ButtonMapper&)> end;
    bool ends;
  };
  const End ends[] = {
      {"the owner's goodbye",
       [](ButtonMapper& m) {
         m.releaseButtons(goodbyeOf({kR1, kRight}));
       },
       true},
      {"another client's goodbye", [](ButtonMapper& m) { m.releaseButtons(goodbyeOf({kA})); },
       false},
      {"the player's stop", [](ButtonMapper& m) { m.releaseHeldOutput(); }, true},
      {"a switch to joystick mode", [](ButtonMapper& m) { m.enterJoystickMode(); }, true},
      {"a switch to keyboard mode", [](ButtonMapper& m) { m.leaveJoystickMode(); }, true},
  };
  recording.setAcquireResult(1, true);
  for (const End& end : ends) {
    for (const bool drag : {false, true}) {
      const std::string name = std::string(end.name) + (drag ? ", drag" : ", motion");
      std::unique_ptr<ButtonMapper> player = makeMapper(1);
      if (drag) {
        player->press(kR1, kClient, 0);
      }
      player->press(kRight, kClient, 0);
      ASSERT_EQ(callsOf(PlatformCall::kMouseButton).empty(), !drag) << name;
      ASSERT_EQ(assist.motion().moving, !drag) << name;
      recording.clear();
      end.end(*player);
      for (int tick = 0; tick < 60; ++tick) {
        assist.tick();
      }
      const bool moved = !callsOf(PlatformCall::kMoveRelative).empty();
      const std::vector<std::string> buttons = callsOf(PlatformCall::kMouseButton);
      if (drag) {
        EXPECT_EQ(buttons,
                  end.ends ? std::vector<std::string>{kLeftUp} : std::vector<std::string>{})
            << name;
      } else {
        EXPECT_EQ(moved, !end.ends) << name;
        EXPECT_EQ(assist.motion().moving, !end.ends) << name;
      }
      assist.stopMotion();
      player->releaseHeldOutput();
      recording.clear();
    }
  }
}

// The switches may change while buttons are held; what the button mouse started still ends
// with the buttons, and once "to mouse" is off it starts nothing new.
TEST_F(ButtonMouseTest, SwitchesChangedWhileHeldLeaveNothingRunning) {
  enum Kind { kPress, kRelease, kToMouse, kLclick };
  // One action of a row. The value is a button code for kPress and kRelease and the new setting of
  // the switch for kToMouse and kLclick.
  struct Step {
    Kind kind;
    int value;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // In these rows a switch changes between a press and its release, so winding down cannot depend
  // on the setting at the release. In the second row right goes down as a key, the press of Y
  // starts its motion, and right goes up when the switch is off again.
  const Row rows[] = {
      {"a direction pressed for the mouse", {{kPress, kRight}, {kToMouse, 0}, {kRelease, kRight}}},
      {"a direction pressed as a key, moved by a later button",
       {{kToMouse, 0},
        {kPress, kRight},
        {kToMouse, 1},
        {kPress, kY},
        {kRelease, kY},
        {kToMouse, 0},
        {kRelease, kRight}}},
      {"a direction pressed as a key beside a button pressed for the mouse",
       {{kPress, kL1}, {kToMouse, 0}, {kPress, kRight}, {kRelease, kL1}, {kRelease, kRight}}},
      {"a drag whose R1 was pressed as a key",
       {{kToMouse, 0},
        {kPress, kR1},
        {kToMouse, 1},
        {kPress, kRight},
        {kRelease, kRight},
        {kToMouse, 0},
        {kRelease, kR1}}},
      {"an R1 drag with +Lclick switched off",
       {{kPress, kR1}, {kPress, kRight}, {kLclick, 0}, {kRelease, kRight}, {kRelease, kR1}}},
      {"an R2 drag with +Lclick switched off",
       {{kPress, kR2}, {kPress, kDown}, {kLclick, 0}, {kRelease, kDown}, {kRelease, kR2}}},
  };
  for (const Row& row : rows) {
    std::unique_ptr<ButtonMapper> player = makeMapper(1);
    // The rows turn these switches off, so both are set again before each row.
    switches.udlrToMouse.store(1);
    switches.udlrLclick.store(1);
    recording.clear();
    for (const Step& step : row.steps) {
      switch (step.kind) {
        case kPress:
          player->press(step.value, kClient, 0);
          break;
        case kRelease:
          player->release(step.value, kClient, 0);
          break;
        case kToMouse:
          switches.udlrToMouse.store(step.value);
          break;
        case kLclick:
          switches.udlrLclick.store(step.value);
          break;
      }
    }
    EXPECT_FALSE(assist.motion().moving) << row.name;
    const std::vector<std::string> buttons = callsOf(PlatformCall::kMouseButton);
    // The drag rows must finish with a release of the left button; a press as the last button call
    // would mean that it is still down.
    EXPECT_TRUE(buttons.empty() || buttons.back() == kLeftUp) << row.name;
    assist.stopMotion();
  }
}

// With "to mouse" off the directions are keys: a release that winds the button mouse down
// neither moves the pointer for them nor steps a drag.
TEST_F(ButtonMouseTest, NothingStartsWhileToMouseIsOff) {
  // Buttons that go down with the switch on, then at most one that goes down with it off; -1
  // stands for none.
  struct Row {
    const char* name;
    std::vector<int> pressedForTheMouse;
    int pressedAsAKey;
  };
  const Row rows[] = {
      {"a direction beside a button pressed for the mouse", {kL1}, kRight},
      {"a drag when another of its buttons goes up", {kL1, kR1, kRight}, -1},
  };
  for (const Row& row : rows) {
    std::unique_ptr<ButtonMapper> player = makeMapper(1);
    switches.udlrToMouse.store(1);
    // The order in the list matters: R1 before right makes right start the drag, with the slide
    // ending at 700, 500.
    for (const int code : row.pressedForTheMouse) {
      player->press(code, kClient, 0);
    }
    switches.udlrToMouse.store(0);
    if (row.pressedAsAKey >= 0) {
      player->press(row.pressedAsAKey, kClient, 0);
    }
    // L1 was pressed for the mouse, so its release still runs an update. That update must neither
    // start a motion for right in the first row nor step the drag on to 800, 500 in the second.
    EXPECT_TRUE(outputOf([&] { player->release(kL1, kClient, 0); }).empty()) << row.name;
    EXPECT_FALSE(assist.motion().moving) << row.name;
    // Lets go of the drag that the second row still holds.
    player->releaseHeldOutput();
  }
}

class ColourCaptureTest : public ButtonMouseTest {
 protected:
  void SetUp() override {
    ButtonMouseTest::SetUp();
    recording.setScreen(1920, 1080, {});
    recording.setPixel(640, 360, 0x2233FF);
    recording.setPixel(100, 100, 0x445566);
    recording.setCursor(640, 360);
    switches.padDetectColor.store(1);
  }
  // The configuration of a program started in an empty folder, read from the user's folder
  // (the scratch directory): the capture appends to the colour file there.
  void load() { loadConfiguration(configuration, startedIn.path(), directory.path()); }
  void capture() {
    press(kStart);
    press(kA);
  }
  std::string colourFile() const { return directory.read("config_color.txt"); }

  ScratchDirectory startedIn;
  ScratchDirectory directory;
};

TEST_F(ColourCaptureTest, StartAndAAppendThePixelUnderTheCursor) {
  load();
  capture();
  EXPECT_EQ(colourFile(), "2233ff\n");
  // Every further update while both are held captures again; a colour already in the file
  // is not appended twice, so a held capture cannot fill the file.
  anotherButton();
  // A release runs an update too, so this is another attempt to append the same colour.
  release(kL2);
  EXPECT_EQ(colourFile(), "2233ff\n");
  // START and A are still held, so the next button event captures the colour at the new position.
  recording.setCursor(100, 100);
  anotherButton();
  EXPECT_EQ(colourFile(), "2233ff\n445566\n");
}

TEST_F(ColourCaptureTest, AppendStartsOnANewLine) {
  // The file ends without a newline. Appending directly would join the two colours into one line,
  // ff80402233ff.
  directory.write("config_color.txt", "ff8040");
  load();
  capture();
  EXPECT_EQ(colourFile(), "ff8040\n2233ff\n");
  // Reads the file back into a fresh configuration to show that the loader sees two separate
  // colours, with the captured one second.
  Configuration loaded;
  loadConfiguration(loaded, directory.path());
  EXPECT_EQ(loaded.colourList.count.load(), 2);
  EXPECT_EQ(loaded.colourList.colours[1].load(), 0x2233FF);
}

// The loader reads 50 colour lines; a line beyond them would never take effect.
TEST_F(ColourCaptureTest, AppendsNoLineBeyondWhatTheLoaderReads) {
  std::string lines;
  for (int n = 1; n <= 49; ++n) {
    lines += std::to_string(n) + "\n";
  }
  directory.write("config_color.txt", lines);
  load();
  capture();
  EXPECT_EQ(colourFile(), lines + "2233ff\n");
  recording.setCursor(100, 100);
  anotherButton();
  EXPECT_EQ(colourFile(), lines + "2233ff\n");
}

TEST_F(ColourCaptureTest, NothingWithoutDetectColourOrAnOpenableFile) {
  load();
  switches.padDetectColor.store(0);
  capture();
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat status {};
  // A failing stat shows that no file was created, not even an empty one.
  EXPECT_NE(stat((directory.path() + "/config_color.txt").c_str(), &status), 0);
  switches.padDetectColor.store(1);
  // A directory in the file's place cannot be opened for appending.
  ASSERT_EQ(mkdir((directory.path() + "/config_color.txt").c_str(), 0700), 0);
  capture();
  // The directory must still stand in the file's place: a capture that cannot open its file leaves
  // what is there alone.
  ASSERT_EQ(stat((directory.path() + "/config_color.txt").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
}

}  // namespace
}  // namespace vorlap::testing
