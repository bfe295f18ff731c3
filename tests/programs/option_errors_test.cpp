// What every program says to a command line it cannot take, run as a user runs it, without a
// display: a usage error is one line naming what is wrong and why, then the usage that --help
// prints, with status 2; a failure at run time is one line with status 1 and no usage. In a
// network namespace of the test's own, where nothing listens on vorlap-pad's port.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using vorlap::testing::runTool;

// The exit status of `program` with `arguments` and DISPLAY unset; what it wrote to standard
// output in `out`, to standard error in `err`.
int run(const std::string& program, const std::vector<std::string>& arguments, std::string* out,
        std::string* err) {
  // sh hands one of the program's outputs to runTool's pipe and the other to /dev/null.
  const auto runWith = [&](const char* redirection, std::string* collected) {
    std::vector<std::string> command = {"sh", "-c",
                                        std::string("exec \"$0\" \"$@\" ") + redirection, program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runTool(command, "", collected);
  };
  runWith("2>/dev/null", out);
  return runWith("2>&1 >/dev/null", err);
}

struct OptionError {
  const char* program;
  std::vector<std::string> arguments;
  // The first line on standard error, without its line feed.
  std::string line;
  int status;
};

void PrintTo(const OptionError& c, std::ostream* os) {
  *os << c.program << ::testing::PrintToString(c.arguments);
}

const OptionError kOptionErrors[] = {
    {VORLAPWIN_PATH, {"--bogus"}, "VorlapWin: --bogus: unknown option", 2},
    {VORLAPWIN_PATH, {"--web=abc"}, "VorlapWin: --web=abc: not a port number from 1 to 65535", 2},
    {VORLAPWIN_PATH, {"--web=0"}, "VorlapWin: --web=0: not a port number from 1 to 65535", 2},
    {VORLAPWIN_PATH,
     {"--web=99999"},
     "VorlapWin: --web=99999: not a port number from 1 to 65535",
     2},
    {VORLAPWIN_PATH, {"--web", "2081"}, "VorlapWin: --web 2081: give the port as --web=PORT", 2},
    {VORLAPWIN_PATH,
     {"--release-after=5000"},
     "VorlapWin: --release-after=5000: not 0 (never) or 1 to 3600 seconds",
     2},
    {VORLAPWIN_PATH,
     {"--output", "xtest"},
     "VorlapWin: --output xtest: not auto, uinput or x11",
     2},
    {VORLAPWIN_PATH,
     {"-geometry", "wide"},
     "VorlapWin: -geometry: unknown option, or its value is missing or wrong",
     2},
    {VORLAPDEB_PATH, {"--web"}, "VorlapDeb: --web: unknown option", 2},
    {VORLAPDEB_PATH, {"--start=3"}, "VorlapDeb: --start=3: not 1, 2 or 1,2", 2},
    {VORLAPDEB_PATH,
     {"--allow=10.0.0.0/33"},
     "VorlapDeb: --allow: \"10.0.0.0/33\" is not a network a.b.c.d/n (n from 0 to 32)",
     2},
    {VORLAPDEB_PATH, {"config.txt"}, "VorlapDeb: config.txt: unexpected argument", 2},
    {VORLAPMAC_PATH, {"--minimized"}, "VorlapMac: --minimized: unknown option", 2},
    {VORLAP_PAD_PATH,
     {"--port", "abc", "none"},
     "vorlap-pad: --port abc: not a port number from 1 to 65535",
     2},
    {VORLAP_PAD_PATH,
     {"--port=99999", "none"},
     "vorlap-pad: --port=99999: not a port number from 1 to 65535",
     2},
    {VORLAP_PAD_PATH,
     {"--host=localhost", "none"},
     "vorlap-pad: --host=localhost: not an IPv4 address a.b.c.d",
     2},
    {VORLAP_PAD_PATH, {"--bogus", "none"}, "vorlap-pad: --bogus: unknown option", 2},
    {VORLAP_PAD_PATH, {"--port"}, "vorlap-pad: --port: needs a port number", 2},
    {VORLAP_PAD_PATH, {}, "vorlap-pad: no command given", 2},
    {VORLAP_PAD_PATH,
     {"pad", "300", "0"},
     "vorlap-pad: pad 300 0: 300 is out of range (-255 to 255)",
     2},
    {VORLAP_PAD_PATH, {"hold", "A+Q"}, "vorlap-pad: hold A+Q: \"Q\" is not a button", 2},
    {VORLAP_PAD_PATH, {"wait"}, "vorlap-pad: wait: needs a number of milliseconds", 2},
    {VORLAP_PAD_PATH,
     {"none", "wait", "soon"},
     "vorlap-pad: wait soon: \"soon\" is not a number",
     2},
    {VORLAP_PAD_PATH, {"jump"}, "vorlap-pad: jump: unknown command", 2},
    {VORLAP_PAD_PATH,
     {"none", "--port", "2002"},
     "vorlap-pad: --port: options go before the commands",
     2},
    {VORLAP_SOAK_PATH,
     {"--cycles=x", VORLAPDEB_PATH},
     "vorlap-soak: --cycles=x: not a whole number of 0 or more",
     2},
    {VORLAP_SOAK_PATH, {"--cycles", "5"}, "vorlap-soak: --cycles: give the count as --cycles=N", 2},
    {VORLAP_SOAK_PATH, {"--bogus=1"}, "vorlap-soak: --bogus: unknown option", 2},
    {VORLAP_SOAK_PATH, {}, "vorlap-soak: no PROGRAM given", 2},
    {VORLAP_SOAK_PATH,
     {"/bin/true"},
     "vorlap-soak: /bin/true: not a path to VorlapWin or VorlapDeb",
     2},
    // At run time: no display, nothing listening.
    {VORLAPWIN_PATH, {"--output=x11"}, "VorlapWin: ", 1},
    {VORLAPDEB_PATH, {}, "VorlapDeb: ", 1},
    {VORLAP_PAD_PATH,
     {"connect"},
     "vorlap-pad: no presence connection (is the player started?)",
     1},
    {VORLAP_SOAK_PATH, {VORLAPDEB_PATH}, "vorlap-soak: DISPLAY is not set", 1},
};

class OptionErrorTest : public ::testing::TestWithParam<OptionError> {};

TEST_P(OptionErrorTest, OneLineThenTheUsageForAUsageError) {
  const OptionError& c = GetParam();
  std::string out;
  std::string err;
  EXPECT_EQ(run(c.program, c.arguments, &out, &err), c.status) << err;
  EXPECT_EQ(out, "");
  const std::size_t lineEnd = err.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << err;
  // A failure at run time is named by the start of its line; the rest is the system's reason.
  EXPECT_EQ(err.substr(0, c.status == 2 ? lineEnd : c.line.size()), c.line) << err;
  std::string usage;
  ASSERT_EQ(runTool({c.program, "--help"}, "", &usage), 0);
  if (c.status == 2) {
    EXPECT_EQ(err.substr(lineEnd + 1), "\n" + usage);
  } else {
    EXPECT_EQ(err.find(usage.substr(0, usage.find('\n'))), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, OptionErrorTest, ::testing::ValuesIn(kOptionErrors));

}  // namespace
