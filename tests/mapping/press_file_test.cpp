// Saving a press table: the file by key name, read back by the loader to the same table, and
// replaced whole or not at all.

#include "mapping/press_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "mapping/config_files.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_directory.h"

namespace vorlap {
namespace {

// Named keys, mouse codes, a number without a name, the default and a negative value.
PressEntries sampleEntries() {
  PressEntries entries{};
  entries[0] = 0xE048;  // up
  entries[7] = 0x39;    // space
  entries[9] = 1020;    // s+lmb
  entries[14] = 4464;
  entries[26] = 0x02;  // digit1
  entries[53] = -5;
  entries[59] = 0xE01C;  // kpent
  return entries;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class PressFileTest : public ::testing::Test {
 protected:
  std::string path(int player) const {
    return directory.path() + "/config_press" + std::to_string(player) + ".txt";
  }

  testing::CapturedLog log;
  testing::ScratchDirectory directory{"vorlap-press-file"};
};

TEST_F(PressFileTest, TheSavedFileLoadsBackToTheSameTable) {
  for (int player : {1, 2}) {
    SCOPED_TRACE(player);
    std::string error;
    ASSERT_TRUE(savePressFile(path(player), player, sampleEntries(), &error)) << error;
    Configuration loaded;
    // Every entry is rewritten, whatever an earlier load left.
    loaded.pressTables.set(player, 5, 77);
    loadConfiguration(loaded, directory.path());
    EXPECT_EQ(loaded.pressTables.entries(player), sampleEntries());
    EXPECT_NE(log.text().find(" - press" + std::to_string(player) + "[60] "), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("read as 0"), std::string::npos) << log.text();
  }
  EXPECT_EQ(folderEntries(directory.path()).size(), 2u);
}

TEST_F(PressFileTest, TheFileSaysWhatItIsAndNamesItsKeys) {
  const std::string text = pressFileText(2, sampleEntries());
  EXPECT_EQ(text.rfind("# config_press2.txt: the keys of VorlapWin's player 2", 0), 0u) << text;
  for (const char* part :
       {"\n# 0 Up\nup\n", "\n# 7 A\nspace\n", "\n# 9 R1\ns+lmb\n",
        "\n# 14 Press1 (START+Up)\n4464\n", "\n# 26 L1+A\ndigit1\n",
        "\n# 53 tap after Y/B/X/A\n-5\n", "\n# 59 not used\nkpent\n", "\n# 1 Down\n0\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST_F(PressFileTest, ASaveReplacesTheOldFileAndKeepsItsPermissions) {
  directory.write("config_press1.txt", "30\n");
  ASSERT_EQ(chmod(path(1).c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(savePressFile(path(1), 1, sampleEntries(), &error)) << error;
  EXPECT_EQ(directory.read("config_press1.txt"), pressFileText(1, sampleEntries()));
  struct stat saved {};
  ASSERT_EQ(stat(path(1).c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 0777, 0640u);
  EXPECT_EQ(folderEntries(directory.path()), std::vector<std::string>{"config_press1.txt"});
}

// The write runs out of room part way (a file size limit, which holds for root too): the old
// file stays whole and nothing else is left in the folder.
TEST_F(PressFileTest, AWriteThatFailsLeavesTheOldFileWhole) {
  const std::string old = "#keys\n30\n1000\n";
  directory.write("config_press1.txt", old);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool saved = savePressFile(path(1), 1, sampleEntries(), &error);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("cannot write " + path(1) + ".new-"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  EXPECT_EQ(directory.read("config_press1.txt"), old);
  EXPECT_EQ(folderEntries(directory.path()), std::vector<std::string>{"config_press1.txt"});
}

// A user's first save makes the configuration folder, and any folder above it that is
// missing, for the user alone; the folders that were there keep their rights.
TEST_F(PressFileTest, AMissingFolderIsMadeForTheUserAlone) {
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  const std::string top = directory.path() + "/config";
  const std::string folder = top + "/vorlap";
  std::string error;
  ASSERT_TRUE(savePressFile(folder + "/config_press1.txt", 1, sampleEntries(), &error)) << error;
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"config_press1.txt"});
  for (const auto& [path, mode] :
       {std::pair{directory.path(), 0755u}, {top, 0700u}, {folder, 0700u}}) {
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 0777, mode) << path;
  }
}

TEST_F(PressFileTest, AFolderThatCannotBeMadeIsReported) {
  directory.write("plain", "x");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {directory.path() + "/plain/vorlap/config_press1.txt",
       directory.path() + "/plain is there but not a folder"},
      // The configuration folder of a user who has none.
      {"", noConfigFolder()},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(savePressFile(c.path, 1, sampleEntries(), &error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(directory.read("plain"), "x");
}

// Where the old file cannot be replaced (a folder holds its name), the save says so and takes
// its temporary file away again.
TEST_F(PressFileTest, ARenameThatFailsIsReported) {
  ASSERT_EQ(mkdir(path(1).c_str(), 0755), 0);
  directory.write("config_press1.txt/keep", "x");
  std::string error;
  EXPECT_FALSE(savePressFile(path(1), 1, sampleEntries(), &error));
  EXPECT_EQ(error.rfind("cannot replace " + path(1) + ": ", 0), 0u) << error;
  EXPECT_EQ(folderEntries(directory.path()), std::vector<std::string>{"config_press1.txt"});
  EXPECT_EQ(directory.read("config_press1.txt/keep"), "x");
}

}  // namespace
}  // namespace vorlap
