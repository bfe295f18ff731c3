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
  void load() { loadConfiguration(configuration, directory.path()); }

  std::vector<std::int32_t> pressEntries(int player, int count) const {
    std::vector<std::int32_t> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(configuration.pressTables.entry(player, i));
    }
    return entries;
  }

  ColourList& colours = configuration.colourList;
  ScratchDirectory directory;
};

TEST_F(ConfigFilesTest, MissingFilesGiveZeroCountsInTheExactSummary) {
  colours.count.store(7);
  load();
  EXPECT_EQ(log.text(), kNoFilesSummary);
  EXPECT_EQ(colours.count.load(), 0);
}

TEST_F(ConfigFilesTest, SummaryCountsEachFile) {
  directory.write("config_click.txt", "1,2\n3,4\n");
  directory.write("config_press1.txt", "30\n");
  directory.write("config_press2.txt", "1\n2\n3\n");
  directory.write("config_color.txt", "ff\nee\n");
  load();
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
  load();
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
  load();
  EXPECT_EQ(configuration.pressTables.entry(1, 59), 60);
  EXPECT_EQ(configuration.pressTables.entry(1, 60), 0);
}

TEST_F(ConfigFilesTest, PressEntryOutsideTheTablesIsZero) {
  directory.write("config_press1.txt", numberedLines(60));
  load();
  for (const auto& [player, index] :
       std::vector<std::pair<int, int>>{{0, 0}, {3, 0}, {-1, 5}, {1, -1}, {1, 60}, {1, INT_MAX}}) {
    EXPECT_EQ(configuration.pressTables.entry(player, index), 0) << player << " " << index;
  }
}

struct ClickCase {
  const char* name;
  std::string file;
  int count;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.name;
}

class ClickFileTest : public ConfigFilesTest, public ::testing::WithParamInterface<ClickCase> {};

// Positions are counted, not kept: nothing reads them.
TEST_P(ClickFileTest, PositionsAreCountedByLineFeed) {
  const ClickCase& c = GetParam();
  directory.write("config_click.txt", c.file);
  load();
  EXPECT_EQ(log.text().rfind("config : \n - position[" + std::to_string(c.count) + "] \n", 0), 0u)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClickFileTest,
    ::testing::Values(ClickCase{"BareYLineCounts", "10,20\n5\n7,8\n", 3},
                      ClickCase{"WindowsLineEnds", "10,20\r\n5\r\n7,8\r\n", 3},
                      ClickCase{"LastLineWithoutLineFeedIsRead", "10,20\n7,8", 2},
                      ClickCase{"BlanksAndSigns", "  12, -34\n", 1},
                      ClickCase{"OverlongPartsStillCount", std::string(45, ' ') + "1,2\n", 1},
                      ClickCase{"ByteFFStops", "1,2\n3\xff,4\n", 2},
                      ClickCase{"TwentyPositionsAtMost", numberedLines(25, ",7"), 20}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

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
  colours.colours[1].store(0x123456);
  colours.colours[3].store(0x123456);
  directory.write("config_color.txt", c.file);
  load();
  for (std::size_t i = 0; i < c.colours.size(); ++i) {
    EXPECT_EQ(colours.colours[i].load(), c.colours[i]) << "entry " << i;
  }
  EXPECT_EQ(colours.count.load(), c.count);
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
  load();

  directory.write("config_press1.txt", "14\n");
  directory.remove("config_press2.txt");
  directory.write("config_color.txt", "d\n");
  log.clear();
  load();

  EXPECT_EQ(pressEntries(1, 3), (std::vector<std::int32_t>{14, 12, 13}));
  EXPECT_EQ(pressEntries(2, 2), (std::vector<std::int32_t>{21, 22}));
  EXPECT_NE(log.text().find("\n - press2[0] "), std::string::npos);
  // Entries beyond the count keep their values; only the count says what is in use.
  EXPECT_EQ(colours.count.load(), 1);
  EXPECT_EQ(colours.colours[0].load(), 0xd);
  EXPECT_EQ(colours.colours[2].load(), 0xc);

  directory.remove("config_color.txt");
  load();
  EXPECT_EQ(colours.count.load(), 0);
  EXPECT_EQ(colours.colours[0].load(), 0xd);
}

TEST_F(ConfigFilesTest, DefaultDirectoryIsTheWorkingDirectory) {
  directory.write("config_press1.txt", "77\n");
  WorkingDirectory inside(directory.path());
  loadConfiguration(configuration);
  EXPECT_EQ(configuration.pressTables.entry(1, 0), 77);
  EXPECT_EQ(configuration.colourFile(), "./config_color.txt");
}

// The capture appends to the colour file the loader read.
TEST_F(ConfigFilesTest, ColourFileIsTheOneTheLoaderRead) {
  load();
  EXPECT_EQ(configuration.colourFile(), directory.path() + "/config_color.txt");
}

struct AppendCase {
  const char* name;
  std::string before;
  unsigned colour;
  std::string after;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.name;
}

class ColourAppendTest : public ConfigFilesTest,
                         public ::testing::WithParamInterface<AppendCase> {};

TEST_P(ColourAppendTest, AppendsANewColourOnALineOfItsOwn) {
  const AppendCase& c = GetParam();
  if (c.before != "missing") {
    directory.write("config_color.txt", c.before);
  }
  EXPECT_TRUE(appendColour(directory.path() + "/config_color.txt", c.colour));
  EXPECT_EQ(directory.read("config_color.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ColourAppendTest,
    ::testing::Values(
        AppendCase{"MissingFileIsMade", "missing", 0x2233FF, "2233ff\n"},
        AppendCase{"EmptyFile", "", 0x2233FF, "2233ff\n"},
        AppendCase{"LowercaseWithoutLeadingZeros", "ff\n", 0x0000AB, "ff\nab\n"},
        AppendCase{"LastLineWithoutLineFeed", "ff8040", 0x2233FF, "ff8040\n2233ff\n"},
        AppendCase{"ColourAlreadyThere", "ff\n2233ff\n", 0x2233FF, "ff\n2233ff\n"},
        AppendCase{"AlreadyThereInAnotherSpelling", "2233FF\r\n", 0x2233FF, "2233FF\r\n"},
        // The loader does not take a line of 7 characters, so that one does not count.
        AppendCase{"OnlyInALineTheLoaderSkips", "02233ff\n", 0x2233FF, "02233ff\n2233ff\n"},
        AppendCase{"FortyNineLinesTakeOneMore", numberedLines(49), 0x2233FF,
                   numberedLines(49) + "2233ff\n"},
        AppendCase{"FiftyLinesAreFull", numberedLines(50), 0x2233FF, numberedLines(50)},
        AppendCase{"EmptyLinesCountToo", std::string(50, '\n'), 0x2233FF, std::string(50, '\n')}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

TEST_F(ConfigFilesTest, ColourAppendToAnUnopenableFileFails) {
  EXPECT_FALSE(appendColour(directory.path() + "/no such directory/config_color.txt", 0x2233FF));
}

}  // namespace
}  // namespace vorlap::testing
