// Colour detection on synthetic screens: the distance rule, the first match in memory order,
// the screen edges and the spacing of the automatic clicks.

#include <string>
#include <vector>

#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

// Runs the detector against a recorded platform and compares the calls it makes. Each test starts
// from a white screen, paints a few pixels, stores a colour list and scans. A scan captures the
// square around the cursor, looks for a pixel close to a listed colour and moves the cursor there,
// with a click as well when padLclick is set. Screen, cursor and list must be in place before the
// scan. A later scan in the same test still sees the painted pixels, and the time of the last
// click carries over too.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Packs red into the lowest byte, so colour(200, 20, 30) is 0x1E14C8. Each part must stay within 0
// to 255, or its bits spill into the other channels.
std::uint32_t colour(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red | green << 8 | blue << 16);
}

class ColourDetectionTest : public PointerTest {
 protected:
  void SetUp() override {
    // White is far from the colours the tests list, so only painted pixels can match.
    recording.setScreen(1920, 1080, std::vector<std::uint32_t>(1920 * 1080, kWhite));
    recording.setScreenArea({0, 0, 1920, 1080});
    recording.setCursor(500, 500);
    // Clicking is off by default; tests that expect a click store 1 themselves.
    switches.padLclick.store(0);
  }

  // Entries past the new list keep their old values, and only the count takes them out of use.
  // Nothing here checks the size, so a list must fit the 50 entries.
  void configure(std::vector<std::uint32_t> list) {
    ColourList& colours = configuration.colourList;
    for (std::size_t n = 0; n < list.size(); ++n) {
      colours.colours[n].store(static_cast<std::int32_t>(list[n]));
    }
    colours.count.store(static_cast<std::int32_t>(list.size()));
  }

  // The output of one scan.
  std::vector<std::string> scan() {
    // Drops the calls of earlier scans, so the result belongs to this pass alone.
    recording.clear();
    assist.detectColour();
    return recording.described();
  }
};

TEST_F(ColourDetectionTest, CapturesTheSquareAroundTheCursor) {
  // Even an empty list leads to a capture. With the cursor at 500,500 the square starts 100 pixels
  // up and left, at 400,400, and ends at 599,599.
  configure({});
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(callsOf(PlatformCall::kScreenPixels),
            (std::vector<std::string>{"screenPixels 400,400 200x200"}));
}

struct DistanceCase {
  const char* name;
  // The three numbers are offsets from the base colour 100,150,200, not a colour of their own.
  int red;
  int green;
  int blue;
  bool matches;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const DistanceCase& c, std::ostream* os) {
  *os << c.name;
}

class DistanceTest : public ColourDetectionTest,
                     public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(DistanceTest, MatchesBelowTen) {
  const DistanceCase& c = GetParam();
  const int red = 100, green = 150, blue = 200;
  recording.setPixel(520, 530, colour(red + c.red, green + c.green, blue + c.blue));
  // The matching entry sits between two that are more than 200 away from the painted pixel, so
  // only the middle one decides.
  configure({0x000000, colour(red, green, blue), 0x00FF00});
  const std::vector<std::string> expected =
      c.matches ? std::vector<std::string>{setCursor(520, 530)} : std::vector<std::string>{};
  EXPECT_EQ(scan(), expected);
}

// The distance is the root of the summed squares and must be below 10: 5,5,5 gives 8.66 and
// matches, while 6,8,0 gives exactly 10 and does not. Negative offsets count the same as positive
// ones.
INSTANTIATE_TEST_SUITE_P(Distances, DistanceTest,
                         ::testing::Values(DistanceCase{"Equal", 0, 0, 0, true},
                                           DistanceCase{"Five_8_66", 5, 5, 5, true},
                                           DistanceCase{"MinusFive_8_66", -5, -5, -5, true},
                                           DistanceCase{"SixEightZero_Exactly10", 6, 8, 0, false},
                                           DistanceCase{"Six_10_39", 6, 6, 6, false},
                                           DistanceCase{"NineOnOneChannel", 0, 0, -9, true},
                                           DistanceCase{"TenOnOneChannel", 10, 0, 0, false},
                                           DistanceCase{"SevenSevenZero_9_90", 0, 7, -7, true}),
                         [](const ::testing::TestParamInfo<DistanceCase>& info) {
                           return info.param.name;
                         });

struct FirstMatchCase {
  const char* name;
  std::vector<std::pair<int, int>> pixels;
  int x;
  int y;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const FirstMatchCase& c, std::ostream* os) {
  *os << c.name;
}

class FirstMatchTest : public ColourDetectionTest,
                       public ::testing::WithParamInterface<FirstMatchCase> {};

TEST_P(FirstMatchTest, HigherRowThenFurtherLeftWins) {
  // The first pixel gets the colour of the second list entry, and the next pixel gets that of the
  // first.
  const FirstMatchCase& c = GetParam();
  // The two colours are matched by different list entries.
  std::uint32_t painted = colour(10, 20, 30);
  for (const auto& [x, y] : c.pixels) {
    recording.setPixel(x, y, painted);
    painted = colour(200, 20, 30);
  }
  configure({colour(200, 20, 30), colour(10, 20, 30)});
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(c.x, c.y)}));
}

// Row comes before column: 590,460 beats 440,470 although it lies further right. Columns and rows
// 400 to 599 belong to the square, so 399,400 is passed over even though it would come first.
INSTANTIATE_TEST_SUITE_P(
    Pixels, FirstMatchTest,
    ::testing::Values(FirstMatchCase{"HigherRow", {{440, 470}, {590, 460}}, 590, 460},
                      FirstMatchCase{"SameRowLeft", {{450, 460}, {430, 460}}, 430, 460},
                      FirstMatchCase{"SquareCorners", {{599, 599}, {400, 400}}, 400, 400},
                      FirstMatchCase{"OutsideTheSquare", {{399, 400}, {599, 599}}, 599, 599}),
    [](const ::testing::TestParamInfo<FirstMatchCase>& info) { return info.param.name; });

struct EdgeCase {
  const char* name;
  int cursorX;
  int cursorY;
  std::vector<std::pair<int, int>> blackPixels;
  std::vector<std::string> output;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreenEdgeTest : public ColourDetectionTest,
                       public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ScreenEdgeTest, PixelsOutsideTheScreenNeverMatch) {
  const EdgeCase& c = GetParam();
  recording.setCursor(c.cursorX, c.cursorY);
  for (const auto& [x, y] : c.blackPixels) {
    recording.setPixel(x, y, 0);
  }
  // Black is listed but absent from the white screen, so a cursor move without a painted pixel
  // could only come from beyond the edge.
  configure({0x000000});
  EXPECT_EQ(scan(), c.output);
}

// At 50,50 the square starts at -50,-50; at 1900,1060 it reaches 1999,1159, past the last screen
// pixel at 1919,1079.
INSTANTIATE_TEST_SUITE_P(
    Edges, ScreenEdgeTest,
    ::testing::Values(
        EdgeCase{"TopLeftPadding", 50, 50, {}, {}},
        EdgeCase{"TopLeftScreenPixel", 50, 50, {{3, 0}}, {setCursor(3, 0)}},
        EdgeCase{"BottomRightPadding", 1900, 1060, {}, {}},
        EdgeCase{"BottomRightScreenPixel", 1900, 1060, {{1919, 1079}}, {setCursor(1919, 1079)}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

TEST_F(ColourDetectionTest, ClickPressesFiftyMillisecondsAtTheMatch) {
  switches.padLclick.store(1);
  recording.setPixel(510, 490, 0x123456);
  configure({0x123456});
  scan();
  // Passing false also lists the queries and the sleep, which scan() leaves out, so the whole
  // order of calls is checked.
  std::vector<std::string> calls = recording.described(false);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"getCursor", "screenPixels 400,400 200x200", "screenArea",
                                      setCursor(510, 490), kLeftDown, "sleep 50", kLeftUp}));
}

struct SpacingCase {
  // May be negative, for a clock that was set back between the scans.
  std::int64_t afterMs;
  bool clicksAgain;
};

void PrintTo(const SpacingCase& c, std::ostream* os) {
  *os << "afterMs=" << c.afterMs << " "
      << "clicksAgain=" << c.clicksAgain;
}

class ClickSpacingTest : public ColourDetectionTest,
                         public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(ClickSpacingTest, AtMostOneClickPerSecond) {
  const SpacingCase& c = GetParam();
  switches.padLclick.store(1);
  recording.setPixel(510, 490, 0x123456);
  configure({0x123456});
  const std::int64_t first = 5000000;
  recording.setClockMs(first);
  // The first match after start clicks at once.
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(510, 490), kLeftDown, kLeftUp}));
  // Puts the cursor back so that both scans capture the same square and only the clock differs.
  recording.setCursor(500, 500);
  recording.setClockMs(first + c.afterMs);
  const std::vector<std::string> clicked{setCursor(510, 490), kLeftDown, kLeftUp};
  // A match too soon after a click still moves the cursor; only the click is held back.
  const std::vector<std::string> moved{setCursor(510, 490)};
  EXPECT_EQ(scan(), c.clicksAgain ? clicked : moved);
}

// The gap must exceed 1000 ms: 1000 does not click again, 1001 does.
INSTANTIATE_TEST_SUITE_P(Intervals, ClickSpacingTest,
                         ::testing::Values(SpacingCase{400, false}, SpacingCase{1000, false},
                                           SpacingCase{1001, true}, SpacingCase{5000, true},
                                           // A clock set back counts by its distance.
                                           SpacingCase{-400, false}, SpacingCase{-1001, true}));

TEST_F(ColourDetectionTest, WithoutLclickTheCursorJumpsAndNothingClicks) {
  recording.setPixel(510, 490, 0x123456);
  configure({0x123456});
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(510, 490)}));
  // The same match moves the cursor again on the next scan, as moves have no spacing.
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(510, 490)}));
}

TEST_F(ColourDetectionTest, FiftyColoursAreAllCompared) {
  // Only the last entry matches.
  std::vector<std::uint32_t> list;
  // These 49 dark blues are all at least 245 away from the painted red, so a match proves that the
  // fiftieth entry was reached.
  for (int n = 0; n < 49; ++n) {
    list.push_back(colour(0, 0, n));
  }
  list.push_back(colour(245, 0, 0));
  configure(list);
  recording.setPixel(480, 520, colour(245, 0, 0));
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(480, 520)}));
  // A count beyond the list is held to it.
  configuration.colourList.count.store(1000);
  recording.setCursor(500, 500);
  EXPECT_EQ(scan(), (std::vector<std::string>{setCursor(480, 520)}));
}

// The search covers the area the capture copies from, every monitor, not only the desktop
// window's rectangle of the primary screen.
TEST_F(ColourDetectionTest, SearchesExactlyTheScreenArea) {
  struct Row {
    const char* name;
    ScreenRect area;
    std::vector<std::string> output;
  };
  // Left and top edges are inside the area, right and bottom are not: a right edge of 1301 still
  // includes column 1300, while a left edge of 1301 excludes it.
  const Row rows[] = {
      {"inside the area, outside the desktop", {0, 0, 1920, 1080}, {setCursor(1300, 750)}},
      {"outside the area", {0, 0, 1280, 720}, {}},
      {"just inside the area's right and bottom edges", {0, 0, 1301, 751}, {setCursor(1300, 750)}},
      {"left of the area", {1301, 0, 1920, 1080}, {}},
      {"above the area", {0, 751, 1920, 1080}, {}},
  };
  // The pixel at 1300,750 lies outside this rectangle, so the first row would fail if the search
  // were bounded by it.
  recording.setDesktopRect({0, 0, 1280, 720});
  recording.setPixel(1300, 750, 0x123456);
  configure({0x123456});
  for (const Row& row : rows) {
    recording.setScreenArea(row.area);
    // The square spans 1150,600 to 1349,799 and holds the pixel in every row, so the area alone
    // decides the result.
    recording.setCursor(1250, 700);
    EXPECT_EQ(scan(), row.output) << row.name;
  }
}

}  // namespace
}  // namespace vorlap::testing
