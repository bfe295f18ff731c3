// The button mouse: deflections, direction resolution, grid slides and steps, the R1
// centring, "+Lclick" drags and the START + A colour capture.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "protocol/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

constexpr const char* kLeftDown = "mouse 0x8002";
constexpr const char* kLeftUp = "mouse 0x8004";

// The 27 placements of a slide that starts at `from` and ends on `to` (one coordinate moves).
std::vector<std::string> slide(int fromX, int fromY, int toX, int toY) {
  std::vector<std::string> calls;
  const int stepX = fromX < toX ? 2 : fromX > toX ? -2 : 0;
  const int stepY = fromY < toY ? 2 : fromY > toY ? -2 : 0;
  for (int i = 0; i <= 25; ++i) {
    calls.push_back(setCursor(fromX + i * stepX, fromY + i * stepY));
  }
  calls.push_back(setCursor(toX, toY));
  return calls;
}

std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class ButtonMouseTest : public PointerTest {
 protected:
  void SetUp() override {
    PointerTest::SetUp();
    recording.setForegroundRect({100, 200, 900, 800});
    recording.setCursor(10, 10);
  }

  // What the routing does for a press or release with "to mouse" on.
  void press(int code) {
    mapper.held[code].store(1);
    updateButtonMouse(mapper);
  }
  void release(int code) {
    mapper.held[code].store(0);
    if (code == kR1) {
      r1ReleaseStep(mapper);
    } else {
      updateButtonMouse(mapper);
    }
  }
  // The output of `action` alone.
  template <typename Action>
  std::vector<std::string> outputOf(Action action) {
    recording.clear();
    action();
    return recording.described();
  }

  ButtonMapper mapper;
};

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
  switches().mouseSpeed.store(c.speed);
  press(kRight);
  EXPECT_EQ(mapper.straightStep, c.straight);
  EXPECT_EQ(mapper.diagonalStep, c.diagonal);
  EXPECT_EQ(mouseAssist().motion().stickX, c.straight);
  EXPECT_EQ(mouseAssist().motion().stickY, 0);
  press(kUp);
  EXPECT_EQ(mouseAssist().motion().stickX, c.diagonal);
  EXPECT_EQ(mouseAssist().motion().stickY, c.diagonal);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DeflectionTest,
                         ::testing::Values(DeflectionCase{4, 150, 106}, DeflectionCase{3, 120, 85},
                                           DeflectionCase{2, 85, 60}, DeflectionCase{1, 60, 43},
                                           DeflectionCase{0, 60, 43}, DeflectionCase{2.5, 60, 43}));

TEST_F(ButtonMouseTest, ReleasingTheDirectionStopsTheMotion) {
  press(kRight);
  EXPECT_TRUE(mouseAssist().motion().moving);
  EXPECT_EQ(mouseAssist().motion().positionX, 10);
  release(kRight);
  EXPECT_FALSE(mouseAssist().motion().moving);
  EXPECT_FALSE(mouseAssist().motion().anchored);
}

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

int sign(int value) {
  return value > 0 ? 1 : value < 0 ? -1 : 0;
}

TEST_P(ResolutionTest, HeldDirectionsGiveOneEffectiveDirection) {
  const ResolutionCase& c = GetParam();
  for (int code : c.held) {
    mapper.held[code].store(1);
  }
  updateButtonMouse(mapper);
  EXPECT_EQ(sign(mouseAssist().motion().stickX), c.stickX);
  EXPECT_EQ(sign(mouseAssist().motion().stickY), c.stickY);

  const std::vector<std::string> jump = outputOf([&] { press(kR2); });
  ASSERT_EQ(jump.size(), 28u);
  EXPECT_EQ(jump[26], setCursor(c.gridX, c.gridY));
  EXPECT_EQ(jump[27], kLeftDown);
}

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

TEST_P(SlideTest, FirstR1MoveSlidesOntoTheGridPoint) {
  const SlideCase& c = GetParam();
  press(kR1);
  for (int code : c.held) {
    mapper.held[code].store(1);
  }
  EXPECT_EQ(outputOf([&] { updateButtonMouse(mapper); }),
            slide(c.fromX, c.fromY, c.toX, c.toY) + std::vector<std::string>{kLeftDown});
  const Point16 target = mouseAssist().target();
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
  EXPECT_TRUE(outputOf([&] { release(kRight); }).empty());
  EXPECT_EQ(outputOf([&] { press(kRight); }),
            (std::vector<std::string>{setCursor(800, 500), kLeftDown}));
  // Any button event of the player runs an update: another eighth to the right.
  EXPECT_EQ(outputOf([&] { updateButtonMouse(mapper); }),
            (std::vector<std::string>{setCursor(900, 500), kLeftDown}));
  release(kRight);
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{kLeftUp}));
  EXPECT_EQ(mapper.gridMoved, 0);
}

TEST_F(ButtonMouseTest, DiagonalStepMovesBothAxes) {
  press(kR1);
  press(kUp);
  release(kUp);
  mapper.held[kDown].store(1);
  mapper.held[kLeft].store(1);
  recording.setCursor(500, 500);
  EXPECT_EQ(outputOf([&] { updateButtonMouse(mapper); }),
            (std::vector<std::string>{setCursor(400, 575), kLeftDown}));
}

TEST_F(ButtonMouseTest, StoppingThePlayerLetsADragGo) {
  press(kR1);
  press(kRight);
  EXPECT_EQ(outputOf([&] { mapper.releaseHeldOutput(); }), (std::vector<std::string>{kLeftUp}));
}

TEST_F(ButtonMouseTest, R1AloneCentresThePointer) {
  EXPECT_TRUE(outputOf([&] { press(kR1); }).empty());
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{setCursor(500, 500)}));
}

TEST_F(ButtonMouseTest, R1DiagonalThenSingleDirectionWaitsForAllDirectionsUp) {
  press(kR1);
  mapper.held[kDown].store(1);
  EXPECT_EQ(outputOf([&] { press(kRight); }),
            slide(650, 650, 700, 650) + std::vector<std::string>{kLeftDown});
  EXPECT_TRUE(outputOf([&] { release(kRight); }).empty());
  // With R1 still held the drag goes on once the directions are up.
  EXPECT_TRUE(outputOf([&] { release(kDown); }).empty());
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{kLeftUp}));
}

TEST_F(ButtonMouseTest, R2ReleasedFirstLetsTheMotionRunUntilDownGoesUp) {
  press(kR2);
  EXPECT_EQ(outputOf([&] { press(kDown); }),
            slide(500, 525, 500, 575) + std::vector<std::string>{kLeftDown});
  EXPECT_TRUE(outputOf([&] { release(kR2); }).empty());
  EXPECT_TRUE(mouseAssist().motion().moving);
  EXPECT_EQ(outputOf([&] { release(kDown); }), (std::vector<std::string>{kLeftUp}));
  EXPECT_FALSE(mouseAssist().motion().moving);
}

TEST_F(ButtonMouseTest, DownReleasedFirstKeepsTheClickPendingUntilR2GoesUp) {
  press(kR2);
  press(kDown);
  EXPECT_TRUE(outputOf([&] { release(kDown); }).empty());
  EXPECT_EQ(mapper.gridClickPending, 1);
  EXPECT_EQ(outputOf([&] { release(kR2); }), (std::vector<std::string>{kLeftUp}));
  EXPECT_EQ(mapper.gridClickPending, 0);
}

TEST_F(ButtonMouseTest, R2DiagonalRepeatsItsJumpAndSilencesSingleDirections) {
  press(kR2);
  press(kRight);
  EXPECT_EQ(outputOf([&] { updateButtonMouse(mapper); }).size(), 28u);
  press(kUp);
  EXPECT_EQ(outputOf([&] { updateButtonMouse(mapper); }),
            slide(600, 475, 600, 425) + std::vector<std::string>{kLeftDown});
  EXPECT_TRUE(outputOf([&] { release(kUp); }).empty());
}

TEST_F(ButtonMouseTest, WithoutLclickGridMovesNeverTouchTheButton) {
  switches().udlrLclick.store(0);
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

TEST_F(ButtonMouseTest, UnreadableWindowUsesTheDesktopSetAtStart) {
  // The rectangle as it stands at start-up, before the desktop is set.
  recording.setForegroundRect({0, 0, 0, 0});
  press(kR1);
  release(kR1);
  mouseAssist().setDesktop({0, 0, 1600, 1000});
  recording.setForegroundRect({0, 0, 0, 0}, false);
  press(kR1);
  EXPECT_EQ(outputOf([&] { release(kR1); }), (std::vector<std::string>{setCursor(800, 500)}));
}

class ColourCaptureTest : public ButtonMouseTest {
 protected:
  void SetUp() override {
    ButtonMouseTest::SetUp();
    recording.setScreen(1920, 1080, {});
    recording.setPixel(640, 360, 0x2233FF);
    recording.setCursor(640, 360);
    switches().padDetectColor.store(1);
  }
  void capture() {
    WorkingDirectory inside(directory.path());
    press(kStart);
    press(kA);
  }
  ScratchDirectory directory;
};

TEST_F(ColourCaptureTest, StartAndAAppendThePixelUnderTheCursor) {
  capture();
  EXPECT_EQ(directory.read("config_color.txt"), "2233ff\n");
  EXPECT_EQ(mapper.savedCursor.x, 640);
  EXPECT_EQ(mapper.savedCursor.y, 360);
  // Every further update while both are held captures again.
  WorkingDirectory inside(directory.path());
  updateButtonMouse(mapper);
  EXPECT_EQ(directory.read("config_color.txt"), "2233ff\n2233ff\n");
}

TEST_F(ColourCaptureTest, AppendStartsOnANewLine) {
  directory.write("config_color.txt", "ff8040");
  capture();
  EXPECT_EQ(directory.read("config_color.txt"), "ff8040\n2233ff\n");
  MouseAssist loaded;
  loaded.loadConfiguration(directory.path());
  EXPECT_EQ(loaded.colourCount.load(), 2);
  EXPECT_EQ(loaded.colours[1].load(), 0x2233FF);
}

TEST_F(ColourCaptureTest, NothingWithoutDetectColourOrAnOpenableFile) {
  switches().padDetectColor.store(0);
  capture();
  EXPECT_EQ(directory.read("config_color.txt"), "");
  switches().padDetectColor.store(1);
  // A directory in the file's place cannot be opened for appending.
  ASSERT_EQ(mkdir((directory.path() + "/config_color.txt").c_str(), 0700), 0);
  recording.clear();
  capture();
  EXPECT_TRUE(callsOf(PlatformCall::kCursorPosition).empty());
  EXPECT_TRUE(callsOf(PlatformCall::kScreenPixels).empty());
}

}  // namespace
}  // namespace vorlap::testing
