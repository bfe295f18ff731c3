// The desktop entries and manual pages, checked with the tools that read them, and against
// the programs and window classes they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/window_icon.h"
#include "tests/support/child_process.h"

namespace {

const std::string kDesktopDir = VORLAP_DESKTOP_DIR;

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A section of a manual page, from its .SH line to the next; empty when there is none.
std::string section(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) {
    return "";
  }
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// The exit status of `command`, with all it wrote to standard output and error in `output`.
int runCollecting(const std::vector<std::string>& command, std::string* output) {
  std::vector<std::string> shell = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  shell.insert(shell.end(), command.begin(), command.end());
  return vorlap::testing::runTool(shell, "", output);
}

// What `pattern` matches in `text`, with a manual page's escaped dashes read as dashes.
std::set<std::string> matches(std::string text, const char* pattern) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> found;
  const std::regex wanted(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), wanted), end; it != end; ++it) {
    found.insert(it->str());
  }
  return found;
}

// The long options named in `text` ("--start").
std::set<std::string> longOptions(const std::string& text) {
  return matches(text, R"(--[a-z][a-z-]*)");
}

// The keys of the group `heading` of a desktop entry file.
std::map<std::string, std::string> groupOf(const std::string& path, const std::string& heading) {
  std::map<std::string, std::string> keys;
  std::ifstream file(path);
  std::string line;
  bool inGroup = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] == '[') {
      inGroup = line == heading;
    } else if (inGroup && line.find('=') != std::string::npos) {
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

// A program name as a test case name, which takes letters and digits only.
std::string caseName(std::string program) {
  program.erase(std::remove_if(program.begin(), program.end(),
                               [](unsigned char c) { return std::isalnum(c) == 0; }),
                program.end());
  return program;
}

struct EntryCase {
  const char* file;
  const char* program;
  const char* windowClass;
  // The actions a desktop's menu offers beside the program, in order, with their names.
  std::vector<std::pair<std::string, std::string>> actions;
};

void PrintTo(const EntryCase& entry, std::ostream* out) {
  *out << entry.file;
}

class DesktopEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryTest, IsValidAndNamesTheProgramAndItsWindowClass) {
  const EntryCase& entry = GetParam();
  const std::string path = kDesktopDir + "/" + entry.file;
  ASSERT_TRUE(vorlap::testing::haveTool("desktop-file-validate"))
      << "desktop-file-utils is not installed (make deps installs it)";
  std::string report;
  EXPECT_EQ(runCollecting({"desktop-file-validate", path}, &report), 0) << report;
  // Hints too: each one names something a desktop would show oddly.
  EXPECT_EQ(report, "");
  std::map<std::string, std::string> keys = groupOf(path, "[Desktop Entry]");
  EXPECT_EQ(keys["Exec"], entry.program);
  EXPECT_EQ(keys["StartupWMClass"], entry.windowClass);
  std::string actions;
  for (const auto& [action, name] : entry.actions) {
    actions += action + ";";
    EXPECT_EQ(groupOf(path, "[Desktop Action " + action + "]")["Name"], name) << action;
  }
  EXPECT_EQ(keys["Actions"], actions);
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopEntryTest,
                         ::testing::Values(EntryCase{"vorlap-win.desktop",
                                                     VORLAPWIN_NAME,
                                                     vorlap::kVorlapWinWindowClass,
                                                     {{"start-both", "Start Both Players"},
                                                      {"phone-page", "Phone Page"}}},
                                           EntryCase{"vorlap-deb.desktop",
                                                     VORLAPDEB_NAME,
                                                     vorlap::kVorlapDebWindowClass,
                                                     {{"start-both", "Start Both Players"}}}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                           return caseName(info.param.program);
                         });

class ManualPageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ManualPageTest, FormatsWithoutWarningsAndHasAWhatisLine) {
  const std::string program = GetParam();
  const std::string path = kDesktopDir + "/man/" + program + ".1";
  ASSERT_TRUE(vorlap::testing::haveTool("groff") && vorlap::testing::haveTool("lexgrog"))
      << "groff-base or man-db is not installed (make deps installs them)";
  std::string warnings;
  EXPECT_EQ(runCollecting({"groff", "-t", "-ww", "-z", "-man", path}, &warnings), 0) << warnings;
  EXPECT_EQ(warnings, "");
  // What man -k and whatis show: the NAME section, parsed as mandb parses it.
  std::string whatis;
  EXPECT_EQ(runCollecting({"lexgrog", path}, &whatis), 0) << whatis;
  EXPECT_NE(whatis.find("\"" + program + " - "), std::string::npos) << whatis;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPageTest,
                         ::testing::Values(VORLAPWIN_NAME, VORLAPDEB_NAME, VORLAP_PAD_NAME),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return caseName(info.param);
                         });

// The udevadm commands of a text ("udevadm trigger --sysname-match=uinput").
std::set<std::string> udevadmCommands(const std::string& text) {
  return matches(text, R"(udevadm [a-z]+( --[a-z-]+(=[a-z]+)?)*)");
}

// Whoever follows the README or a manual page to give /dev/uinput its rule runs the same
// udevadm lines.
TEST(ManualPages, GiveTheUdevadmLinesOfTheReadme) {
  std::set<std::string> pages;
  for (const char* page : {VORLAPWIN_NAME, VORLAPDEB_NAME, VORLAP_PAD_NAME}) {
    const std::set<std::string> commands =
        udevadmCommands(fileText(kDesktopDir + "/man/" + page + ".1"));
    pages.insert(commands.begin(), commands.end());
  }
  const std::set<std::string> readme = udevadmCommands(fileText(VORLAP_README));
  EXPECT_FALSE(readme.empty());
  EXPECT_EQ(pages, readme);
}

struct PageCase {
  const char* page;
  const char* program;
};

void PrintTo(const PageCase& page, std::ostream* out) {
  *out << page.page;
}

class ManualPageAndProgramTest : public ::testing::TestWithParam<PageCase> {};

// The page shows the version that --version prints (in the source field of its title line),
// and its OPTIONS section names exactly the long options that the program's --help names.
TEST_P(ManualPageAndProgramTest, AgreeOnTheVersionAndTheOptions) {
  std::smatch title;
  const std::string text = fileText(kDesktopDir + "/man/" + GetParam().page + ".1");
  ASSERT_TRUE(
      std::regex_search(text, title, std::regex(R"re((^|\n)\.TH \S+ 1 "[^"]*" "([^"]*)")re")));
  std::string version;
  EXPECT_EQ(vorlap::testing::runTool({GetParam().program, "--version"}, "", &version), 0);
  EXPECT_EQ(title[2].str() + "\n", version);
  std::string help;
  EXPECT_EQ(vorlap::testing::runTool({GetParam().program, "--help"}, "", &help), 0);
  const std::string options = section(text, "OPTIONS");
  ASSERT_NE(options, "");
  EXPECT_EQ(longOptions(options), longOptions(help)) << help;
}

// The EXIT STATUS section lists 0, 1 (a failure at run time) and 2 (a usage error), and the
// program gives 0 and 2 where the page says.
TEST_P(ManualPageAndProgramTest, ExitStatusSectionListsWhatTheProgramGives) {
  const std::string exitStatus =
      section(fileText(kDesktopDir + "/man/" + GetParam().page + ".1"), "EXIT STATUS");
  std::set<std::string> listed;
  const std::regex entry(R"(\n\.TP\n\.B (\d+)\n)");
  for (std::sregex_iterator it(exitStatus.begin(), exitStatus.end(), entry), end; it != end; ++it) {
    listed.insert((*it)[1]);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"0", "1", "2"})) << exitStatus;
  EXPECT_NE(exitStatus.find("\\-\\-help"), std::string::npos) << "0 is not said to be --help's";
  EXPECT_EQ(vorlap::testing::runTool({GetParam().program, "--help"}, ""), 0);
  std::string ignored;
  EXPECT_EQ(runCollecting({GetParam().program, "--no-such-option"}, &ignored), 2);
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPageAndProgramTest,
                         ::testing::Values(PageCase{VORLAPWIN_NAME, VORLAPWIN_PATH},
                                           PageCase{VORLAPDEB_NAME, VORLAPDEB_PATH},
                                           PageCase{VORLAP_PAD_NAME, VORLAP_PAD_PATH}),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           return caseName(info.param.page);
                         });

}  // namespace
