// The configuration loader: line rules at the byte level, the per-file taking rules and caps,
// the summary lines and what follows them, reloads, the folders the files are read from and
// the colour append.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mapping/press_value.h"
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
  void load() { loadConfiguration(configuration, directory.path(), user.path()); }

  std::vector<std::int32_t> pressEntries(int player, int count) const {
    std::vector<std::int32_t> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(configuration.pressTables.entry(player, i));
    }
    return entries;
  }

  ColourList& colours = configuration.colourList;
  // The working directory and the user's configuration folder.
  ScratchDirectory directory;
  ScratchDirectory user;
};

TEST_F(ConfigFilesTest, MissingFilesGiveZeroCountsInTheExactSummary) {
  colours.count.store(7);
  load();
  EXPECT_EQ(log.text(), kNoFilesSummary);
  EXPECT_EQ(colours.count.load(), 0);
}

TEST_F(ConfigFilesTest, SummaryCountsEachFileAndNamesIt) {
  directory.write("config_click.txt", "1,2\n3,4\n");
  directory.write("config_press1.txt", "30\n");
  directory.write("config_press2.txt", "1\n2\n3\n");
  directory.write("config_color.txt", "ff\nee\n");
  load();
  const std::string from = " - from " + directory.path() + "/";
  EXPECT_EQ(log.text(), "config : \n - position[2] \n" + from + "config_click.txt\n" +
                            "\n - press1[1] \n" + from + "config_press1.txt\n" +
                            "\n - press2[3] \n" + from + "config_press2.txt" + "\n - color[2] \n" +
                            from + "config_color.txt\n");
}

TEST_F(ConfigFilesTest, WorkingDirectoryIsNamedInFull) {
  directory.write("config_press1.txt", "77\n");
  WorkingDirectory inside(directory.path());
  loadConfiguration(configuration);
  EXPECT_NE(log.text().find("\n - press1[1] \n - from " + directory.path() +
                            "/config_press1.txt\n\n - press2[0] "),
            std::string::npos)
      << log.text();
}

// What follows a file's summary line: where it was read, then the lines that were skipped.
struct DetailCase {
  const char* name;
  const char* file;
  std::string text;
  // The summary line, what follows it, and the start of the next summary line (or the end).
  std::string block;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const DetailCase& c, std::ostream* os) {
  *os << c.name;
}

class DetailLinesTest : public ConfigFilesTest, public ::testing::WithParamInterface<DetailCase> {};

// "@" in a case's block stands for the file's full path.
TEST_P(DetailLinesTest, FollowTheSummaryLine) {
  const DetailCase& c = GetParam();
  directory.write(c.file, c.text);
  load();
  std::string block = c.block;
  block.replace(block.find('@'), 1, directory.path() + "/" + c.file);
  const std::size_t at = log.text().find(block);
  EXPECT_NE(at, std::string::npos) << log.text();
  if (block.back() == '\n') {
    EXPECT_EQ(at + block.size(), log.text().size()) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DetailLinesTest,
    ::testing::Values(
        DetailCase{"PressLinesTooLongAndNotNumbers", "config_press1.txt",
                   "#comments and empty lines are fine\n\n1234567\nabc\n  42\n",
                   "\n - press1[2] \n - from @\n - too long, skipped: config_press1.txt line 3\n"
                   " - not a key name or number, read as 0: config_press1.txt line 4\n"
                   "\n - press2["},
        DetailCase{"UnknownKeyName", "config_press1.txt", "space\nspcbar\nUP\n",
                   "\n - press1[3] \n - from @\n"
                   " - not a key name or number, read as 0: config_press1.txt line 2\n"
                   "\n - press2["},
        DetailCase{"PressHexAndABadValue", "config_press1.txt", "0x2d\n0xzz\n30\n",
                   "\n - press1[3] \n - from @\n"
                   " - not a key name or number, read as 0: config_press1.txt line 2\n"
                   "\n - press2["},
        DetailCase{"ManyLinesAreCounted", "config_press1.txt", numberedLines(8, "000000"),
                   "\n - press1[0] \n - from @\n"
                   " - too long, skipped: config_press1.txt lines 1, 2, 3, 4, 5 (+3 more)\n"
                   "\n - press2["},
        DetailCase{"PressPastTheTable", "config_press1.txt", "#\n" + numberedLines(62),
                   "\n - press1[60] \n - from @\n - past 60 entries, not read: lines from 62\n"
                   "\n - press2["},
        DetailCase{"FullTableAtTheEndOfTheFile", "config_press1.txt", numberedLines(60),
                   "\n - press1[60] \n - from @\n\n - press2["},
        DetailCase{"ByteFF", "config_press1.txt", "1\n2\xff\n3\n",
                   "\n - press1[2] \n - from @\n - byte 0xFF in line 2, nothing after it read\n"
                   "\n - press2["},
        // Its summary line has no line feed, so each of its lines starts with one.
        DetailCase{"Press2", "config_press2.txt", "1234567\n",
                   "\n - press2[0] \n - from @\n - too long, skipped: config_press2.txt line 1\n"
                   " - color["},
        DetailCase{"ColourLines", "config_color.txt", "ff\n1234567\n\nzz\n",
                   "\n - color[4] \n - from @\n - too long, skipped: config_color.txt line 2\n"
                   " - not a number, read as 0: config_color.txt line 4\n"},
        DetailCase{"ColoursPastTheList", "config_color.txt", numberedLines(51),
                   "\n - color[50] \n - from @\n - past 50 colours, not read: lines from 51\n"},
        DetailCase{"ClickPartsNotNumbers", "config_click.txt", "1,2\nx,5\n\n7,y",
                   "config : \n - position[4] \n - from @\n"
                   " - not a number, read as 0: config_click.txt lines 2, 3, 4\n\n - press1["},
        DetailCase{"ClicksPastTheTable", "config_click.txt", numberedLines(21, ",1"),
                   "config : \n - position[20] \n - from @\n"
                   " - past 20 positions, not read: lines from 21\n\n - press1["}),
    [](const ::testing::TestParamInfo<DetailCase>& info) { return info.param.name; });

struct OddFileCase {
  const char* name;
  // Makes config_press1.txt at `path`; false when it could not.
  bool (*make)(const std::string& path);
  // What follows the path in its detail line.
  std::string detail;
};

void PrintTo(const OddFileCase& c, std::ostream* os) {
  *os << c.name;
}

class OddFileTest : public ConfigFilesTest, public ::testing::WithParamInterface<OddFileCase> {};

// A file that is there but is no regular file, or cannot be read, is named with the reason,
// and the other folder's file is not read in its place. A FIFO without a writer or /dev/zero
// would hold the start for ever if it were read.
TEST_P(OddFileTest, IsNamedWithTheReasonAndReadsAsNone) {
  user.write("config_press1.txt", "22\n");
  const std::string path = directory.path() + "/config_press1.txt";
  ASSERT_TRUE(GetParam().make(path)) << std::strerror(errno);
  load();
  std::string detail = GetParam().detail;
  detail.replace(detail.find('@'), 1, path);
  EXPECT_NE(log.text().find("\n - press1[0] \n - " + detail + "\n\n - press2[0] "),
            std::string::npos)
      << log.text();
  EXPECT_EQ(configuration.pressTables.entry(1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddFileTest,
    ::testing::Values(
        OddFileCase{"Directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
                    "skipped @: a directory, not a regular file"},
        OddFileCase{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
                    "skipped @: a named pipe (FIFO), not a regular file"},
        OddFileCase{"LinkToDevZero",
                    [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
                    "skipped @: a device, not a regular file"},
        // Root reads any file: a link to itself fails at the open.
        OddFileCase{"LinkToItself",
                    [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0; },
                    "cannot read @: " + std::string(std::strerror(ELOOP))}),
    [](const ::testing::TestParamInfo<OddFileCase>& info) { return info.param.name; });

// Only the first 64 KB are read, and the log says so.
TEST_F(ConfigFilesTest, LargeFileIsReadUpToItsLimit) {
  std::string comments;
  while (comments.size() < 64 * 1024) {
    comments += "#\n";
  }
  directory.write("config_press1.txt", comments + "5\n");
  load();
  EXPECT_NE(log.text().find("\n - press1[0] \n - from " + directory.path() +
                            "/config_press1.txt\n - larger than 64 KB, nothing after that read\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(configuration.pressTables.entry(1, 0), 0);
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
        PressCase{"HexAfter0x", "0x2d\n0X1E\n-0x10\n0xe048\n0xzz\n", {45, 30, -16, 57416, 0}, 5},
        PressCase{"KeyNamesInAnyCase",
                  "space\nW\nKp+\ns+LMB\n up \ndigit1\nkpent\n",
                  {57, 0x11, 0x4E, 1020, 0xE048, 0x02, 0xE01C},
                  7},
        PressCase{"UnknownNameKeepsItsPlaceAsZero", "a\nwhat\n0x1f\n", {0x1E, 0, 0x1F}, 3},
        // Decimal, or hexadecimal after 0x; anything else is 0 and keeps its place.
        PressCase{"SignsHexadecimalAndBadValues",
                  "-5\n+7\nabc\n12ab\n 0x10\n0x2d\n0X1F \n0xzz\n0x\n45\n",
                  {-5, 7, 0, 0, 16, 45, 31, 0, 0, 45},
                  10},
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

// A press table of hexadecimal values with one line that is no value: every line keeps its
// entry, the bad one as 0, the count is that of the lines that take part, and the log names
// the file and the line.
TEST_F(ConfigFilesTest, HexadecimalValuesAndOneBadLine) {
  directory.write("config_press2.txt", "# X, Shift, keypad 8\n0x2d\n0x2A\n0xE048\n2d\n1000\n");
  load();
  EXPECT_EQ(pressEntries(2, 6), (std::vector<std::int32_t>{0x2D, 0x2A, 0xE048, 0, 1000, 0}));
  EXPECT_NE(log.text().find("\n - press2[5] "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("\n - not a key name or number, read as 0: config_press2.txt line 5"),
            std::string::npos)
      << log.text();
}

struct ValueCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(PressValue, DecimalOrHexadecimalAfter0xAndNothingElse) {
  const ValueCase cases[] = {
      {"30", 30},
      {"  42", 42},
      {"42 ", 42},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"0x2d", 0x2D},
      {"0X2D", 0x2D},
      {"-0x10", -16},
      {"0xE048", 0xE048},
      {"2147483648", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"0xffffffffff", INT32_MAX},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"0xg", std::nullopt},
      {"x2d", std::nullopt},
      {"2d", std::nullopt},
      {"12ab", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"0x-1", std::nullopt},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(pressValue(c.text), c.value) << '"' << c.text << '"';
  }
}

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

// Without a user's folder only the files read are written to: never one that the working
// directory merely might hold.
TEST_F(ConfigFilesTest, DefaultDirectoryIsTheWorkingDirectory) {
  directory.write("config_press1.txt", "77\n");
  WorkingDirectory inside(directory.path());
  loadConfiguration(configuration);
  EXPECT_EQ(configuration.pressTables.entry(1, 0), 77);
  EXPECT_EQ(configuration.pressFile(1), "./config_press1.txt");
  EXPECT_EQ(configuration.pressFile(2), "");
  EXPECT_EQ(configuration.colourFile(), "");
  log.clear();
  EXPECT_FALSE(appendColour(configuration.colourFile(), 0x2233FF));
  EXPECT_EQ(log.text(), "cannot add a colour: " + noConfigFolder() + "\n");
  EXPECT_EQ(directory.read("config_color.txt"), "");
}

// What the program writes goes where the loader read it; what it read from nowhere goes to
// the user's folder, which the first write makes for the user alone, wherever the program
// started.
TEST_F(ConfigFilesTest, WritesGoWhereTheFileWasReadElseToTheUserFolder) {
  directory.write("config_press1.txt", "11\n");
  const std::string folder = user.path() + "/config/vorlap";
  loadConfiguration(configuration, directory.path(), folder);
  EXPECT_EQ(configuration.pressFile(1), directory.path() + "/config_press1.txt");
  EXPECT_EQ(configuration.pressFile(2), folder + "/config_press2.txt");
  EXPECT_EQ(configuration.colourFile(), folder + "/config_color.txt");

  EXPECT_TRUE(appendColour(configuration.colourFile(), 0x2233FF));
  std::ifstream appended(folder + "/config_color.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(appended), {}), "2233ff\n");
  EXPECT_EQ(directory.read("config_color.txt"), "");
  for (const std::string& made : {user.path() + "/config", folder}) {
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
}

// Sets or unsets an environment variable for the life of the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    set(value);
  }
  ~EnvironmentVariable() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

struct FolderCase {
  const char* name;
  // XDG_CONFIG_HOME: "@" stands for a scratch folder; HOME is always another one.
  std::optional<std::string> xdgConfigHome;
  bool inWorkingDirectory;
  bool inUserFolder;
  // The user folder under the scratch folders: "xdg" or "home".
  const char* userFolder;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigFolderTest : public ConfigFilesTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  ScratchDirectory xdg;
  ScratchDirectory home;
};

// Each file comes from the working directory when it is there, else from the user's folder.
TEST_P(ConfigFolderTest, FileComesFromTheFirstFolderThatHasIt) {
  const FolderCase& c = GetParam();
  std::optional<std::string> xdgValue = c.xdgConfigHome;
  if (xdgValue == "@") {
    xdgValue = xdg.path();
  }
  const EnvironmentVariable xdgConfigHome("XDG_CONFIG_HOME", xdgValue);
  const EnvironmentVariable homeVariable("HOME", home.path());
  const std::string folder =
      std::string(c.userFolder) == "xdg" ? xdg.path() + "/vorlap" : home.path() + "/.config/vorlap";
  ASSERT_EQ(mkdir((home.path() + "/.config").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home.path() + "/.config/vorlap").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((xdg.path() + "/vorlap").c_str(), 0755), 0);
  ASSERT_EQ(userConfigDirectory(), folder);
  if (c.inWorkingDirectory) {
    directory.write("config_press1.txt", "11\n");
  }
  if (c.inUserFolder) {
    std::ofstream(folder + "/config_press1.txt") << "22\n";
  }

  loadConfiguration(configuration, directory.path(), userConfigDirectory());

  const bool found = c.inWorkingDirectory || c.inUserFolder;
  const std::string from = c.inWorkingDirectory ? directory.path() : folder;
  EXPECT_EQ(configuration.pressTables.entry(1, 0), c.inWorkingDirectory ? 11 : found ? 22 : 0);
  const std::string block =
      found ? "\n - press1[1] \n - from " + from + "/config_press1.txt\n" : "\n - press1[0] \n";
  EXPECT_NE(log.text().find(block + "\n - press2[0] "), std::string::npos) << log.text();
  // Saved where it was read, else into the user's folder.
  EXPECT_EQ(configuration.pressFile(1),
            (c.inWorkingDirectory ? directory.path() : folder) + "/config_press1.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ConfigFolderTest,
    ::testing::Values(FolderCase{"WorkingDirectoryWins", "@", true, true, "xdg"},
                      FolderCase{"OnlyInXdgConfigHome", "@", false, true, "xdg"},
                      FolderCase{"XdgConfigHomeUnsetMeansHomeConfig", std::nullopt, false, true,
                                 "home"},
                      FolderCase{"XdgConfigHomeEmptyMeansHomeConfig", "", false, true, "home"},
                      FolderCase{"Neither", "@", false, false, "xdg"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(UserConfigDirectory, NoneWithoutXdgConfigHomeAndHome) {
  const EnvironmentVariable xdgConfigHome("XDG_CONFIG_HOME", std::nullopt);
  const EnvironmentVariable home("HOME", "");
  EXPECT_EQ(userConfigDirectory(), "");
}

// Per file: one folder's file does not hide the other folder's files, and the capture
// appends to the colour file that was read, else to the user folder's.
TEST_F(ConfigFilesTest, EachFileFromItsOwnFolderAndTheCaptureAppendsToTheOneRead) {
  directory.write("config_press1.txt", "11\n");
  user.write("config_press1.txt", "12\n");
  user.write("config_press2.txt", "21\n");
  user.write("config_color.txt", "ff\n");
  load();
  EXPECT_EQ(configuration.pressTables.entry(1, 0), 11);
  EXPECT_EQ(configuration.pressTables.entry(2, 0), 21);
  EXPECT_EQ(colours.colours[0].load(), 0xff);
  EXPECT_NE(log.text().find(" - from " + directory.path() + "/config_press1.txt\n"),
            std::string::npos);
  EXPECT_NE(log.text().find(" - from " + user.path() + "/config_press2.txt"), std::string::npos);
  EXPECT_NE(log.text().find(" - from " + user.path() + "/config_color.txt\n"), std::string::npos);

  recording.setScreen(100, 100, {});
  recording.setPixel(10, 20, 0x2233FF);
  recording.setCursor(10, 20);
  assist.captureColour();
  EXPECT_EQ(user.read("config_color.txt"), "ff\n2233ff\n");
  EXPECT_EQ(directory.read("config_color.txt"), "");

  // Without a colour file anywhere the capture makes one in the user's folder.
  user.remove("config_color.txt");
  load();
  assist.captureColour();
  EXPECT_EQ(user.read("config_color.txt"), "2233ff\n");
  EXPECT_EQ(directory.read("config_color.txt"), "");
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

// A capture held on a file that cannot take it says so in one line, folded like any other
// line of a receive loop, whatever the colour.
TEST_F(ConfigFilesTest, FailedColourAppendIsLoggedAndFolded) {
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {directory.path() + "/plain/config_color.txt",
       directory.path() + "/plain is there but not a folder"},
      {directory.path() + "/config_color.txt", "a directory, not a regular file"},
      {directory.path() + "/full/config_color.txt", "a device, not a regular file"},
      // The write itself fails: the file may not grow (below).
      {directory.path() + "/big/config_color.txt", std::strerror(EFBIG)},
  };
  directory.write("plain", "ff\n");
  ASSERT_EQ(mkdir(cases[1].path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((directory.path() + "/full").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", cases[2].path.c_str()), 0);
  ASSERT_EQ(mkdir((directory.path() + "/big").c_str(), 0755), 0);
  std::ofstream(cases[3].path) << "ff\n";
  for (const auto& c : cases) {
    log.clear();
    const bool limited = &c == &cases[3];
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    if (limited) {
      // EFBIG instead of SIGXFSZ for a write past the limit.
      signal(SIGXFSZ, SIG_IGN);
      rlimit small = before;
      small.rlim_cur = 3;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    std::thread([&c] {
      for (unsigned colour = 0; colour < 50; ++colour) {
        EXPECT_FALSE(appendColour(c.path, 0x2233FF + colour));
      }
    }).join();
    if (limited) {
      setrlimit(RLIMIT_FSIZE, &before);
      signal(SIGXFSZ, SIG_DFL);
    }
    const std::string line = "cannot add a colour to " + c.path + ": " + c.why;
    EXPECT_EQ(log.text(), line + "\n") << log.text();
    eventLog().flush();
    EXPECT_EQ(log.text(), line + "\n" + line + " (repeated 49 times)\n") << log.text();
  }
}

}  // namespace
}  // namespace vorlap::testing
