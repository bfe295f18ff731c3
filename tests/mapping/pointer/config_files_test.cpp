// The configuration loader: line rules at the byte level, the per-file taking rules and caps,
// the summary lines and reloads.

#include <climits>
#include <string>
#include <vector>

#include "tests/mapping/pointer/pointer_fixture.h"

namespace vorlap::testing {
namespace {

const std::string kNoFilesSummary =
    "config : \n - position[0] \n\n - press1[0] \n\n - press2[0] \n - color[0] \n";

std::string numberedLines(int count, const std::string& suffix = "") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += std::to_string(n) + suffix + "\n";
  }
  return text;
}

class ConfigFilesTest : public PointerTest {
 protected:
  std::unique_ptr<MouseAssist> assist = std::make_unique<MouseAssist>();
  ScratchDirectory directory;

  std::vector<std::int32_t> pressEntries(int player, int count) const {
    std::vector<std::int32_t> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(assist->pressEntry(player, i));
    }
    return entries;
  }
};

TEST_F(ConfigFilesTest, MissingFilesGiveZeroCountsInTheExactSummary) {
  assist->colourCount.store(7);
  assist->loadConfiguration(directory.path());
  EXPECT_EQ(log.text(), kNoFilesSummary);
  EXPECT_EQ(assist->colourCount.load(), 0);
}

TEST_F(ConfigFilesTest, SummaryCountsEachFile) {
  directory.write("config_click.txt", "1,2\n3,4\n");
  directory.write("config_press1.txt", "30\n");
  directory.write("config_press2.txt", "1\n2\n3\n");
  directory.write("config_color.txt", "ff\nee\n");
  assist->loadConfiguration(directory.path());
  EXPECT_EQ(log.text(),
            "config : \n - position[2] \n\n - press1[1] \n\n - press2[3] \n - color[2] \n");
}

struct PressCase {
  const char* name;
  std::string file;
  std::vector<std::int32_t> entries;
  int count;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const PressCase& c, std::ostream* os) {
  *os << c.name;
}

class PressTableTest : public ConfigFilesTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressTableTest, TakingLinesFillTheNextEntries) {
  const PressCase& c = GetParam();
  directory.write("config_press1.txt", c.file);
  directory.write("config_press2.txt", c.file);
  assist->loadConfiguration(directory.path());
  const int shown = static_cast<int>(c.entries.size());
  EXPECT_EQ(pressEntries(1, shown), c.entries);
  EXPECT_EQ(pressEntries(2, shown), c.entries);
  EXPECT_NE(log.text().find("\n - press1[" + std::to_string(c.count) + "] \n"), std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("\n - press2[" + std::to_string(c.count) + "] "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PressTableTest,
    ::testing::Values(
        PressCase{"CommentAndEmptyLineFillNothing", "#keys\n30\n\n1000\n", {30, 1000, 0}, 2},
        PressCase{"WindowsLineEnds", "#keys\r\n30\r\n\r\n1000\r\n", {30, 1000, 0}, 2},
        PressCase{"SevenDigitsAreSkippedBlanksBeforeDigitsTake", "1234567\n  42\n", {42, 0}, 1},
        PressCase{"SixCharactersStillTake", "123456\n", {123456}, 1},
        PressCase{"OverlongLineIsSkipped", std::string(50, '7') + "\n5\n", {5, 0}, 1},
        PressCase{"StrtolSemantics", "-5\n+7\nabc\n12ab\n 0x10\n", {-5, 7, 0, 12, 0}, 5},
        PressCase{"LastLineWithoutLineFeedIsRead", "30\n1000", {30, 1000}, 2},
        PressCase{"CarriageReturnAtTheEnd", "30\r", {30}, 1},
        PressCase{"ByteFFEndsTheFile",
                  "30\n\xff"
                  "40\n",
                  {30, 0},
                  1},
        PressCase{"ByteFFEndsAnUnfinishedLine", "30\n41\xff\n50\n", {30, 41, 0}, 2},
        PressCase{"SixtyEntriesAtMost", numberedLines(61), {1, 2}, 60}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.name; });

TEST_F(ConfigFilesTest, SixtyFirstLineIsNotRead) {
  directory.write("config_press1.txt", numberedLines(61));
  assist->loadConfiguration(directory.path());
  EXPECT_EQ(assist->pressEntry(1, 59), 60);
  EXPECT_EQ(assist->pressEntry(1, 60), 0);
}

TEST_F(ConfigFilesTest, PressEntryOutsideTheTablesIsZero) {
  directory.write("config_press1.txt", numberedLines(60));
  assist->loadConfiguration(directory.path());
  for (const auto& [player, index] :
       std::vector<std::pair<int, int>>{{0, 0}, {3, 0}, {-1, 5}, {1, -1}, {1, 60}, {1, INT_MAX}}) {
    EXPECT_EQ(assist->pressEntry(player, index), 0) << player << " " << index;
  }
}

struct ClickCase {
  const char* name;
  std::string file;
  // Expected x and y of the first entries; entry 1 starts as (99, 99).
  std::vector<std::pair<std::int32_t, std::int32_t>> positions;
  int count;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.name;
}

class ClickFileTest : public ConfigFilesTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickFileTest, PositionsAreReadByCommaAndLineFeed) {
  const ClickCase& c = GetParam();
  assist->clickPositions[1][0].store(99);
  assist->clickPositions[1][1].store(99);
  directory.write("config_click.txt", c.file);
  assist->loadConfiguration(directory.path());
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    EXPECT_EQ(assist->clickPositions[i][0].load(), c.positions[i].first) << "entry " << i;
    EXPECT_EQ(assist->clickPositions[i][1].load(), c.positions[i].second) << "entry " << i;
  }
  EXPECT_EQ(log.text().rfind("config : \n - position[" + std::to_string(c.count) + "] \n", 0), 0u)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClickFileTest,
    ::testing::Values(
        ClickCase{"BareYLineKeepsX", "10,20\n5\n7,8\n", {{10, 20}, {99, 5}, {7, 8}}, 3},
        ClickCase{"WindowsLineEnds", "10,20\r\n5\r\n7,8\r\n", {{10, 20}, {99, 5}, {7, 8}}, 3},
        ClickCase{"LastLineWithoutLineFeedIsRead", "10,20\n7,8", {{10, 20}, {7, 8}}, 2},
        ClickCase{"BlanksAndSigns", "  12, -34\n", {{12, -34}}, 1},
        // The comma after 45 blanks still ends x, whose kept text is 40 blanks.
        ClickCase{"FortyCharactersKeptPerPart", std::string(45, ' ') + "1,2\n", {{0, 2}}, 1},
        ClickCase{"SaturatesAt32Bits", "99999999999,-99999999999\n", {{INT32_MAX, INT32_MIN}}, 1},
        ClickCase{"ByteFFStops", "1,2\n3\xff,4\n", {{1, 2}, {99, 3}}, 2},
        ClickCase{"TwentyPositionsAtMost", numberedLines(25, ",7"), {{1, 7}, {2, 7}}, 20}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST_F(ConfigFilesTest, TwentyFifthClickLineIsNotRead) {
  directory.write("config_click.txt", numberedLines(25, ",7"));
  assist->loadConfiguration(directory.path());
  EXPECT_EQ(assist->clickPositions[19][0].load(), 20);
}

struct ColourCase {
  const char* name;
  std::string file;
  // Expected entries; entries 1 and 3 start as 0x123456.
  std::vector<std::int32_t> colours;
  int count;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

class ColourFileTest : public ConfigFilesTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourFileTest, EveryLineUsesUpAnEntry) {
  const ColourCase& c = GetParam();
  assist->colours[1].store(0x123456);
  assist->colours[3].store(0x123456);
  directory.write("config_color.txt", c.file);
  assist->loadConfiguration(directory.path());
  for (std::size_t i = 0; i < c.colours.size(); ++i) {
    EXPECT_EQ(assist->colours[i].load(), c.colours[i]) << "entry " << i;
  }
  EXPECT_EQ(assist->colourCount.load(), c.count);
  EXPECT_NE(log.text().find("\n - color[" + std::to_string(c.count) + "] \n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ColourFileTest,
    ::testing::Values(
        // zz has no hexadecimal digit and converts to 0.
        ColourCase{"HexLines", "ff8040\nzz\n0000ff\n", {0xFF8040, 0, 0xFF}, 3},
        ColourCase{"OverlongLineLeavesItsEntry",
                   "ff8040\n1234567\n0000ff\n",
                   {0xFF8040, 0x123456, 0xFF},
                   3},
        ColourCase{"EmptyLineLeavesItsEntry", "ff8040\n\n0000ff\n", {0xFF8040, 0x123456, 0xFF}, 3},
        ColourCase{
            "WindowsLineEnds", "ff8040\r\n1234567\r\n0000ff\r\n", {0xFF8040, 0x123456, 0xFF}, 3},
        ColourCase{"LastLineWithoutLineFeedIsRead", "ff8040\n2233ff", {0xFF8040, 0x2233FF}, 2},
        ColourCase{"FiftyEntriesAtMost", numberedLines(55), {0x1, 0x2, 0x3, 0x4}, 50}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

TEST_F(ConfigFilesTest, ReloadOverwritesOnlyWhatTheFilesProvide) {
  directory.write("config_press1.txt", "11\n12\n13\n");
  directory.write("config_press2.txt", "21\n22\n");
  directory.write("config_color.txt", "a\nb\nc\n");
  assist->loadConfiguration(directory.path());

  directory.write("config_press1.txt", "14\n");
  directory.remove("config_press2.txt");
  directory.write("config_color.txt", "d\n");
  log.clear();
  assist->loadConfiguration(directory.path());

  EXPECT_EQ(pressEntries(1, 3), (std::vector<std::int32_t>{14, 12, 13}));
  EXPECT_EQ(pressEntries(2, 2), (std::vector<std::int32_t>{21, 22}));
  EXPECT_NE(log.text().find("\n - press2[0] "), std::string::npos);
  // Entries beyond the count keep their values; only the count says what is in use.
  EXPECT_EQ(assist->colourCount.load(), 1);
  EXPECT_EQ(assist->colours[0].load(), 0xd);
  EXPECT_EQ(assist->colours[2].load(), 0xc);

  directory.remove("config_color.txt");
  assist->loadConfiguration(directory.path());
  EXPECT_EQ(assist->colourCount.load(), 0);
  EXPECT_EQ(assist->colours[0].load(), 0xd);
}

TEST_F(ConfigFilesTest, DefaultDirectoryIsTheWorkingDirectory) {
  directory.write("config_press1.txt", "77\n");
  WorkingDirectory inside(directory.path());
  assist->loadConfiguration();
  EXPECT_EQ(assist->pressEntry(1, 0), 77);
}

}  // namespace
}  // namespace vorlap::testing
