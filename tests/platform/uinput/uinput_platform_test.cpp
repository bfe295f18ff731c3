// What the uinput backend does without a kernel node: its failure, and the pointer arithmetic
// it uses without a display. Its devices are tested on a real kernel (tests/platform/uinput/).

#include "platform/uinput/uinput_platform.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/recording_platform.h"

namespace vorlap {
namespace {

TEST(UinputPlatform, FailsWithTheFirstDevicesReasonWhereNoDeviceCanBeMade) {
  struct Case {
    const char* node;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent/uinput", "cannot open /nonexistent/uinput: No such file or directory"},
      {"/dev/null",
       "cannot create \"Vorlap keyboard\" on /dev/null: Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    for (bool withDisplay : {false, true}) {
      UinputPlatformOptions options;
      options.node = c.node;
      std::string error;
      std::string notes;
      std::unique_ptr<Platform> display;
      if (withDisplay) {
        display = std::make_unique<RecordingPlatform>();
      }
      EXPECT_EQ(openUinputPlatform(options, std::move(display), &error, &notes), nullptr);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(notes, "") << "nothing to note of a backend that is not there";
    }
  }
}

TEST(UinputPlatform, TheNoteWithoutADisplayNamesWhatIsMissingAndWhy) {
  EXPECT_EQ(noDisplayNote("cannot open the X display: DISPLAY is not set"),
            "window rectangles and colour detection are unavailable: cannot open the X display: "
            "DISPLAY is not set\n");
}

TEST(PointerUnit, PixelsMapOntoTheDevicesRangeEndToEndAndAreHeldToTheAxis) {
  struct Case {
    int pixel;
    int first;
    int pixels;
    int units;
    int expected;
  };
  const Case cases[] = {
      // The same size: every pixel onto itself.
      {0, 0, 1920, 1920, 0},
      {960, 0, 1920, 1920, 960},
      {1919, 0, 1920, 1920, 1919},
      // Off the axis.
      {-5, 0, 1920, 1920, 0},
      {1920, 0, 1920, 1920, 1919},
      {INT_MIN, 0, 1920, 1920, 0},
      {INT_MAX, 0, 1920, 1920, 1919},
      // A desktop that grew or shrank since the pointer was made: the ends stay the ends and
      // the middle the middle.
      {0, 0, 1280, 1920, 0},
      {1279, 0, 1280, 1920, 1919},
      {640, 0, 1280, 1920, 960},
      {3839, 0, 3840, 1920, 1919},
      {1920, 0, 3840, 1920, 960},
      // An axis that does not start at 0.
      {100, 100, 1000, 1000, 0},
      {1099, 100, 1000, 1000, 999},
      {99, 100, 1000, 1000, 0},
      // Nothing to span.
      {5, 0, 1, 1920, 0},
      {5, 0, 0, 1920, 0},
      {5, 0, 1920, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointerUnit(c.pixel, c.first, c.pixels, c.units), c.expected)
        << c.pixel << " on " << c.pixels << " pixels from " << c.first << ", " << c.units
        << " units";
  }
}

TEST(TrackedCursor, StartsInTheMiddleAndFollowsPlacementsAndMotionOnTheDesktop) {
  TrackedCursor cursor(ScreenRect{0, 0, 1920, 1080});
  struct Step {
    bool place;
    int x;
    int y;
    ScreenPoint expected;
  };
  const Step steps[] = {
      {true, 100, 200, {100, 200}},
      {false, 5, -3, {105, 197}},
      {false, -500, 0, {0, 197}},
      {true, 5000, -1, {1919, 0}},
      {false, INT_MAX, INT_MAX, {1919, 1079}},
      {false, INT_MIN, INT_MIN, {0, 0}},
      {true, INT_MIN, INT_MAX, {0, 1079}},
  };
  const ScreenPoint start = cursor.position();
  EXPECT_EQ(start.x, 960);
  EXPECT_EQ(start.y, 540);
  for (const Step& step : steps) {
    if (step.place) {
      cursor.place(step.x, step.y);
    } else {
      cursor.move(step.x, step.y);
    }
    const ScreenPoint at = cursor.position();
    EXPECT_EQ(at.x, step.expected.x)
        << (step.place ? "place " : "move ") << step.x << ", " << step.y;
    EXPECT_EQ(at.y, step.expected.y)
        << (step.place ? "place " : "move ") << step.x << ", " << step.y;
  }
}

}  // namespace
}  // namespace vorlap
