// vorlap-soak's answers to --help and --version: on standard output with status 0, wherever
// they stand, and before it looks for a program or a display; a mistake gets the usage on
// standard error and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using vorlap::testing::runTool;

TEST(VorlapSoak, HelpAndVersionPrintToStandardOutputAndExitWithZero) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: vorlap-soak "},
      {{"--cycles=5", "--help"}, 0, "usage: vorlap-soak "},
      {{"--version"}, 0, "vorlap-soak " VORLAP_VERSION "\n"},
      {{"--cycles=x"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command{VORLAP_SOAK_PATH};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    std::string output;
    EXPECT_EQ(runTool(command, "", &output), c.status) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(output.substr(0, c.output.size()), c.output) << output;
    if (c.output.empty()) {
      EXPECT_EQ(output, "");
    }
  }
}

}  // namespace
