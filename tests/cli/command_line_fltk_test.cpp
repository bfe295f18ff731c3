// The command line with FLTK's own Fl::arg: which words FLTK 1.3 takes for its display, so
// that the program's X connection opens the display the window is on.

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace vorlap::cli {
namespace {

struct FltkCase {
  std::vector<std::string> words;
  std::optional<std::string> display;  // nullopt: refused
  int toolkitWords;
};

TEST(CommandLineWithFltk, FindsTheDisplayUnderEveryNameFltkTakes) {
  const FltkCase cases[] = {
      {{"-di", ":7"}, ":7", 2},
      {{"-disp", ":7"}, ":7", 2},
      {{"-display", "host:7.0"}, "host:7.0", 2},
      {{"-DISPLAY", ":7"}, ":7", 2},
      // Too short for FLTK: "-d" could as well be "-dnd".
      {{"-d", ":7"}, std::nullopt, 0},
      {{"-displays", ":7"}, std::nullopt, 0},
      {{"-display"}, std::nullopt, 0},
      {{"-dn"}, "", 1},
      {{"-geometry", "100x80+0+0"}, "", 2},
      {{"-title", "-display"}, "", 2},
      {{"-geometry", "wide"}, std::nullopt, 0},
  };
  const char* saved = std::getenv("DISPLAY");
  const std::string before = saved == nullptr ? "" : saved;
  for (const FltkCase& c : cases) {
    std::vector<std::string> words = {"VorlapDeb"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ParseResult result = parse(vorlapDeb(), static_cast<int>(words.size()), argv.data(), Fl::arg);
    // Fl::arg puts the display into the environment.
    setenv("DISPLAY", before.c_str(), 1);
    if (!c.display) {
      EXPECT_FALSE(result.commandLine) << c.words[0];
      continue;
    }
    ASSERT_TRUE(result.commandLine) << c.words[0] << ": " << result.error;
    EXPECT_EQ(result.commandLine->displayName, *c.display) << c.words[0];
    EXPECT_EQ(result.commandLine->toolkitArgc(), 1 + c.toolkitWords) << c.words[0];
  }
}

}  // namespace
}  // namespace vorlap::cli
