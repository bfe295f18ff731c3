#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorlap::cli {
namespace {

int toolkitCalls = 0;

// Fl::arg for a few of FLTK's switches, by exact spelling.
int fakeToolkit(int argc, char** argv, int& i) {
  // Counted before the lookup, so a word that the handler goes on to refuse counts as a call too.
  ++toolkitCalls;
  // The number is how many words a switch takes up, itself included: 1 for a bare switch, 2 for
  // one with a value. The lookup is exact and minds case, so "-Disp" needs its own entry beside
  // "-di".
  static const std::map<std::string, int> kWords = {{"-iconic", 1}, {"-dnd", 1},   {"-geometry", 2},
                                                    {"-g", 2},      {"-title", 2}, {"-display", 2},
                                                    {"-di", 2},     {"-Disp", 2}};
  const auto found = kWords.find(argv[i]);
  // A switch whose value would lie beyond the end is refused like an unknown one. For "VorlapWin
  // -geometry", argc is 2 and i is 1, and 1 + 2 > 2 gives 0. This is why the
  // ToolkitSwitchWithoutValue row expects the "unknown option" message.
  if (found == kWords.end() || i + found->second > argc) {
    return 0;
  }
  // The index moves past the switch and its value only on success; a refusal leaves i where it
  // was.
  i += found->second;
  return found->second;
}

// An argv as main() gets it, argv[0] the program's name.
class Arguments {
 public:
  Arguments(const ProgramDescription& program, const std::vector<std::string>& words)
      : words_{program.name} {
    // All the words must be in place before the loop below takes their addresses, because growing
    // the vector later could move the strings.
    words_.insert(words_.end(), words.begin(), words.end());
    for (std::string& word : words_) {
      pointers_.push_back(word.data());
    }
    // Puts a null pointer at argv[argc], as main() gets it. argc() counts words_ and not
    // pointers_, so this entry is not counted.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  // Owns the characters that pointers_ refers to, so the argv is valid only while this object
  // lives.
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// The parts of a parsed command line that differ from their defaults, in one line.
std::string describe(CommandLine& line) {
  std::string text;
  if (line.help) {
    text += "help ";
  }
  if (line.version) {
    text += "version ";
  }
  if (line.startPlayers[0] || line.startPlayers[1]) {
    text += std::string("start=") + (line.startPlayers[0] ? "1" : "") +
            (line.startPlayers[0] && line.startPlayers[1] ? "," : "") +
            (line.startPlayers[1] ? "2" : "") + " ";
  }
  if (line.minimized) {
    text += "minimized ";
  }
  if (line.setup) {
    text += "setup ";
  }
  if (!line.output.empty()) {
    text += "output=" + line.output + " ";
  }
  if (line.webPort != 0) {
    text += "web=" + std::to_string(line.webPort) + " ";
  }
  if (!line.allow.empty()) {
    text += "allow=" + line.allow + " ";
  }
  if (line.releaseAfter != 0) {
    text += "release-after=" + std::to_string(line.releaseAfter) + " ";
  }
  if (!line.profile.empty()) {
    text += "profile=" + line.profile + " ";
  }
  if (!line.displayName.empty()) {
    text += "display=" + line.displayName + " ";
  }
  text += "toolkit=[";
  for (int i = 0; i < line.toolkitArgc(); ++i) {
    text += (i > 0 ? " " : "") + std::string(line.toolkitArgv()[i]);
  }
  text += line.toolkitArgv()[line.toolkitArgc()] == nullptr ? "]" : "] not null-terminated";
  return text;
}

// One row of the table. The program is held by reference, so copies of a row refer to the same
// description, which must outlive the test run.
struct ParseCase {
  const char* name;
  const ProgramDescription& program;
  std::vector<std::string> words;
  // The description of the result, or "error: " and a part of the error.
  std::string expected;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesTheOptionsOrAnError) {
  const ParseCase& c = GetParam();
  Arguments arguments(c.program, c.words);
  ParseResult result = parse(c.program, arguments.argc(), arguments.argv(), fakeToolkit);
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  if (c.expected.rfind("error: ", 0) == 0) {
    // The streamed text is evaluated only if the assertion fails, which is when there is a command
    // line to describe.
    ASSERT_FALSE(result.commandLine) << describe(*result.commandLine);
    // Drops the 7 characters of "error: " and looks for the rest anywhere in the message, so a row
    // may give just a part of it, such as "--allow needs".
    EXPECT_NE(result.error.find(c.expected.substr(7)), std::string::npos) << result.error;
    // The message has to be a single line, because earlyExit prints it behind the program's name
    // and adds the line ends itself.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
  } else {
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(result.commandLine) << result.error;
    EXPECT_EQ(describe(*result.commandLine), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", vorlapWin(), {}, "output=auto toolkit=[VorlapWin]"},
        ParseCase{
            "StartOne", vorlapWin(), {"--start=1"}, "start=1 output=auto toolkit=[VorlapWin]"},
        ParseCase{"StartTwoAsNextWord",
                  vorlapWin(),
                  {"--start", "2"},
                  "start=2 output=auto toolkit=[VorlapWin]"},
        ParseCase{
            "StartBoth", vorlapWin(), {"--start=1,2"}, "start=1,2 output=auto toolkit=[VorlapWin]"},
        ParseCase{"StartBothReversed",
                  vorlapDeb(),
                  {"--start=2,1"},
                  "start=1,2 output=xtest toolkit=[VorlapDeb]"},
        ParseCase{
            "Minimized", vorlapWin(), {"--minimized"}, "minimized output=auto toolkit=[VorlapWin]"},
        ParseCase{"Setup", vorlapWin(), {"--setup"}, "setup output=auto toolkit=[VorlapWin]"},
        ParseCase{
            "OutputEquals", vorlapWin(), {"--output=uinput"}, "output=uinput toolkit=[VorlapWin]"},
        ParseCase{
            "OutputNextWord", vorlapWin(), {"--output", "x11"}, "output=x11 toolkit=[VorlapWin]"},
        ParseCase{
            "WebDefaultPort", vorlapWin(), {"--web"}, "output=auto web=2080 toolkit=[VorlapWin]"},
        ParseCase{
            "WebPort", vorlapWin(), {"--web=3000"}, "output=auto web=3000 toolkit=[VorlapWin]"},
        // Decimal, whatever zeros lead.
        ParseCase{"WebPortLeadingZero",
                  vorlapWin(),
                  {"--web=080"},
                  "output=auto web=80 toolkit=[VorlapWin]"},
        ParseCase{"WebPortHighest",
                  vorlapWin(),
                  {"--web=65535"},
                  "output=auto web=65535 toolkit=[VorlapWin]"},
        ParseCase{"DebDefaultOutput", vorlapDeb(), {}, "output=xtest toolkit=[VorlapDeb]"},
        ParseCase{"DebOutput",
                  vorlapDeb(),
                  {"--output=xsendevent"},
                  "output=xsendevent toolkit=[VorlapDeb]"},
        ParseCase{"MacHasNoOutput", vorlapMac(), {}, "toolkit=[VorlapMac]"},
        ParseCase{"AllowList",
                  vorlapMac(),
                  {"--allow=10.0.0.0/8,203.0.113.7"},
                  "allow=10.0.0.0/8,203.0.113.7 toolkit=[VorlapMac]"},
        ParseCase{
            "AllowAnyNextWord", vorlapMac(), {"--allow", "any"}, "allow=any toolkit=[VorlapMac]"},
        ParseCase{"ReleaseAfter",
                  vorlapWin(),
                  {"--release-after=30"},
                  "output=auto release-after=30 toolkit=[VorlapWin]"},
        ParseCase{"ReleaseAfterLongestNextWord",
                  vorlapDeb(),
                  {"--release-after", "3600"},
                  "output=xtest release-after=3600 toolkit=[VorlapDeb]"},
        ParseCase{"ReleaseAfterOff", vorlapMac(), {"--release-after=0"}, "toolkit=[VorlapMac]"},
        ParseCase{"ReleaseAfterOne",
                  vorlapMac(),
                  {"--release-after=1"},
                  "release-after=1 toolkit=[VorlapMac]"},
        ParseCase{"ToolkitSwitches",
                  vorlapDeb(),
                  {"-di", ":3", "-g", "10x10", "-iconic"},
                  "output=xtest display=:3 toolkit=[VorlapDeb -di :3 -g 10x10 -iconic]"},
        ParseCase{"DisplayInFull",
                  vorlapDeb(),
                  {"-display", "host:4.0"},
                  "output=xtest display=host:4.0 toolkit=[VorlapDeb -display host:4.0]"},
        ParseCase{"DisplayInCapitals",
                  vorlapDeb(),
                  {"-Disp", ":5"},
                  "output=xtest display=:5 toolkit=[VorlapDeb -Disp :5]"},
        ParseCase{"AValueThatLooksLikeTheDisplaySwitch",
                  vorlapDeb(),
                  {"-title", "-display"},
                  "output=xtest toolkit=[VorlapDeb -title -display]"},
        ParseCase{"OwnAndToolkitOptionsMixed",
                  vorlapWin(),
                  {"-title", "pad", "--start=1", "-dnd", "--output", "x11"},
                  "start=1 output=x11 toolkit=[VorlapWin -title pad -dnd]"},
        ParseCase{"UnknownOption", vorlapWin(), {"--bogus"}, "error: --bogus: unknown option"},
        ParseCase{
            "UnknownOptionWithValue", vorlapWin(), {"--bogus=1"}, "error: --bogus: unknown option"},
        ParseCase{
            "HelpWithAValue", vorlapWin(), {"--help=all"}, "error: --help=all: takes no value"},
        ParseCase{
            "MacTakesNoOutput", vorlapMac(), {"--output=x11"}, "error: --output: unknown option"},
        ParseCase{"WebPortNotANumber",
                  vorlapWin(),
                  {"--web=abc"},
                  "error: --web=abc: not a port number from 1 to 65535"},
        ParseCase{
            "WebPortEmpty", vorlapWin(), {"--web="}, "error: --web=: not a port number from 1 to"},
        ParseCase{
            "WebPortNegative", vorlapWin(), {"--web=-1"}, "error: --web=-1: not a port number"},
        ParseCase{"WebPortZero", vorlapWin(), {"--web=0"}, "error: --web=0: not a port number"},
        ParseCase{"WebPortTooHigh",
                  vorlapWin(),
                  {"--web=65536"},
                  "error: --web=65536: not a port number"},
        ParseCase{"WebPortHuge",
                  vorlapWin(),
                  {"--web=99999999999999999999"},
                  "error: --web=99999999999999999999: not a port number"},
        ParseCase{"WebPortWithBlank", vorlapWin(), {"--web= 80"}, "error: --web= 80: not a port"},
        ParseCase{"WebTwice", vorlapWin(), {"--web", "--web=3000"}, "error: --web: given twice"},
        // Its value comes only after "=": a next word is no port of it.
        ParseCase{"WebValueIsNotTheNextWord",
                  vorlapWin(),
                  {"--web", "3000"},
                  "error: --web 3000: give the port as --web=PORT"},
        ParseCase{"WebBeforeAnotherOption",
                  vorlapWin(),
                  {"--web", "--start=1"},
                  "start=1 output=auto web=2080 toolkit=[VorlapWin]"},
        ParseCase{"DebHasNoWebPage", vorlapDeb(), {"--web"}, "error: --web: unknown option"},
        ParseCase{"DebMinimized",
                  vorlapDeb(),
                  {"--minimized"},
                  "minimized output=xtest toolkit=[VorlapDeb]"},
        ParseCase{"MacIsNeverMinimized",
                  vorlapMac(),
                  {"--minimized"},
                  "error: --minimized: unknown option"},
        ParseCase{
            "DebHasNoSetupWindow", vorlapDeb(), {"--setup"}, "error: --setup: unknown option"},
        ParseCase{
            "SetupTakesNoValue", vorlapWin(), {"--setup=1"}, "error: --setup=1: takes no value"},
        ParseCase{"MinimizedTakesNoValue",
                  vorlapWin(),
                  {"--minimized=yes"},
                  "error: --minimized=yes: takes no value"},
        ParseCase{"OutputOfAnotherProgram",
                  vorlapWin(),
                  {"--output=xtest"},
                  "error: --output=xtest: not auto, uinput or x11"},
        ParseCase{"DebOutputUnknown",
                  vorlapDeb(),
                  {"--output", "auto"},
                  "error: --output auto: not xtest, xsendevent or uinput"},
        ParseCase{
            "OutputWithoutValue", vorlapWin(), {"--output"}, "error: --output: needs a value"},
        ParseCase{"OutputTwice",
                  vorlapWin(),
                  {"--output=x11", "--output=uinput"},
                  "error: --output: given twice"},
        ParseCase{
            "StartTwice", vorlapWin(), {"--start=1", "--start=2"}, "error: --start: given twice"},
        ParseCase{"StartThree", vorlapWin(), {"--start=3"}, "error: --start=3: not 1, 2 or 1,2"},
        ParseCase{
            "StartSameTwice", vorlapWin(), {"--start=1,1"}, "error: --start=1,1: not 1, 2 or 1,2"},
        ParseCase{"StartEmpty", vorlapWin(), {"--start="}, "error: --start=: not 1, 2 or 1,2"},
        ParseCase{"StartTrailingComma",
                  vorlapWin(),
                  {"--start=1,"},
                  "error: --start=1,: not 1, 2 or 1,2"},
        ParseCase{"AllowBadPrefix",
                  vorlapWin(),
                  {"--allow=10.0.0.0/33"},
                  "error: --allow: \"10.0.0.0/33\" is not a network"},
        ParseCase{"AllowEmpty", vorlapWin(), {"--allow="}, "error: --allow needs"},
        ParseCase{"ReleaseAfterTooLong",
                  vorlapWin(),
                  {"--release-after=3601"},
                  "error: --release-after=3601: not 0 (never) or 1 to 3600 seconds"},
        ParseCase{"ReleaseAfterNegative",
                  vorlapDeb(),
                  {"--release-after=-5"},
                  "error: --release-after=-5: not 0 (never) or 1 to 3600"},
        ParseCase{"ReleaseAfterWords",
                  vorlapMac(),
                  {"--release-after", "10s"},
                  "error: --release-after 10s: not 0 (never) or 1 to 3600"},
        ParseCase{"ReleaseAfterHuge",
                  vorlapWin(),
                  {"--release-after=99999999999999999999"},
                  "error: --release-after=99999999999999999999: not 0 (never) or 1 to 3600"},
        ParseCase{"ReleaseAfterEmpty",
                  vorlapWin(),
                  {"--release-after="},
                  "error: --release-after=: not 0 (never) or 1 to 3600"},
        ParseCase{"Profile",
                  vorlapWin(),
                  {"--profile", "My Emulator"},
                  "output=auto profile=My Emulator toolkit=[VorlapWin]"},
        ParseCase{"ProfileDefault",
                  vorlapWin(),
                  {"--profile=Default"},
                  "output=auto profile=Default toolkit=[VorlapWin]"},
        ParseCase{"ProfileOutsideItsFolder",
                  vorlapWin(),
                  {"--profile=../config"},
                  "error: --profile=../config: not a profile's name: a folder separator in it"},
        ParseCase{"ProfileHidden",
                  vorlapWin(),
                  {"--profile=.."},
                  "error: --profile=..: not a profile's name: it begins with a dot"},
        ParseCase{"ProfileEmpty", vorlapWin(), {"--profile="}, "error: --profile=: not a profile"},
        ParseCase{
            "DebHasFixedKeys", vorlapDeb(), {"--profile=x"}, "error: --profile: unknown option"},
        ParseCase{"ReleaseAfterTwice",
                  vorlapWin(),
                  {"--release-after=5", "--release-after=6"},
                  "error: --release-after: given twice"},
        ParseCase{"ReleaseAfterWithoutValue",
                  vorlapWin(),
                  {"--release-after"},
                  "error: --release-after: needs a value"},
        ParseCase{"AllowWithoutValue", vorlapWin(), {"--allow"}, "error: --allow: needs a value"},
        ParseCase{"UnknownToolkitSwitch",
                  vorlapWin(),
                  {"-bogus"},
                  "error: -bogus: unknown option, or its value is missing or wrong"},
        ParseCase{"ToolkitSwitchWithoutValue",
                  vorlapWin(),
                  {"-geometry"},
                  "error: -geometry: unknown option"},
        ParseCase{
            "PlainWord", vorlapWin(), {"config.txt"}, "error: config.txt: unexpected argument"},
        ParseCase{"LoneDash", vorlapWin(), {"-"}, "error: -: unexpected argument"},
        ParseCase{"DoubleDash", vorlapWin(), {"--"}, "error: --: unexpected argument"},
        ParseCase{"EmptyWord", vorlapWin(), {""}, "error: \"\": unexpected argument"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// --help and --version answer whatever else is there, and never reach the toolkit, which
// could open a display.
TEST(CommandLine, HelpAndVersionWinWithoutCallingTheToolkit) {
  // Help or version stands beside words that would otherwise be refused, such as "--bogus" and
  // "--start=7", or passed to the toolkit. Since "-geometry" comes before "--help" in one row,
  // parse cannot hand over words as it meets them and still pass.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"-geometry", "10x10", "--help", "--bogus"},
      {"--version", "-display", ":9"},
      {"--start=7", "--version", "--help"}};
  for (const std::vector<std::string>& words : commands) {
    Arguments arguments(vorlapDeb(), words);
    // Earlier parses in the same process have left their calls in the counter.
    toolkitCalls = 0;
    ParseResult result = parse(vorlapDeb(), arguments.argc(), arguments.argv(), fakeToolkit);
    ASSERT_TRUE(result.commandLine) << result.error;
    EXPECT_EQ(toolkitCalls, 0) << words[0];
    // Either flag will do: the last row asks for both, and the test leaves open which one is set.
    EXPECT_TRUE(result.commandLine->help || result.commandLine->version) << words[0];
  }
}

// What earlyExit returned and wrote. A status of nullopt means that the program should go on
// running.
struct Printed {
  std::optional<int> status;
  std::string out;
  std::string err;
};

std::string readBack(std::FILE* file) {
  std::string text;
  // The stream stands at its end after the writing. Going back to the start is also what allows
  // reading after writing on the same stream.
  std::rewind(file);
  // The character is kept as an int so that EOF stays distinct from every byte value.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text += static_cast<char>(c);
  }
  // Closing a file from tmpfile also deletes it, so each stream can be read back only once.
  std::fclose(file);
  return text;
}

Printed earlyExitOf(const ProgramDescription& program, const std::vector<std::string>& words) {
  Arguments arguments(program, words);
  const ParseResult result = parse(program, arguments.argc(), arguments.argv(), fakeToolkit);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Printed printed;
  // Has to come before both calls of readBack, which close the streams.
  printed.status = earlyExit(program, result, out, err);
  printed.out = readBack(out);
  printed.err = readBack(err);
  return printed;
}

TEST(CommandLine, EarlyExitsPrintAndGiveTheirStatus) {
  const Printed help = earlyExitOf(vorlapWin(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage(vorlapWin()));
  EXPECT_EQ(help.err, "");

  const Printed version = earlyExitOf(vorlapDeb(), {"-iconic", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "VorlapDeb 0.4.3\n");
  EXPECT_EQ(version.err, "");

  const Printed wrong = earlyExitOf(vorlapMac(), {"--output=x11"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "VorlapMac: --output: unknown option\n\n" + usage(vorlapMac()));

  const Printed goOn = earlyExitOf(vorlapWin(), {"--start=1", "-iconic"});
  EXPECT_EQ(goOn.status, std::nullopt);
  EXPECT_EQ(goOn.out + goOn.err, "");
}

// Parts that the usage text must contain, and parts that it must not contain anywhere.
struct UsageCase {
  const ProgramDescription& program;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(CommandLine, UsageNamesWhatEachProgramTakes) {
  const UsageCase cases[] = {
      {vorlapWin(),
       {"Usage: VorlapWin ", "--start=1|2|1,2", "--minimized", "--setup",
        "--output=auto|uinput|x11", "(default auto)", "--web[=PORT]",
        "--allow=", "--release-after=SECONDS", "--help", "--version", "-display NAME"},
       {"xsendevent"}},
      {vorlapDeb(),
       {"Usage: VorlapDeb ", "--start=", "--minimized", "--output=xtest|xsendevent|uinput",
        "(default xtest)", "xterm and GTK programs", "--allow=", "--release-after=SECONDS",
        "-geometry"},
       {"auto", "tray", "--setup", "--web"}},
      {vorlapMac(),
       {"Usage: VorlapMac ", "--start=", "--allow=", "--release-after=SECONDS", "--version"},
       {"--minimized", "--setup", "--output", "--web"}},
  };
  for (const UsageCase& c : cases) {
    const std::string text = usage(c.program);
    for (const std::string& part : c.present) {
      EXPECT_NE(text.find(part), std::string::npos) << c.program.name << ": " << part;
    }
    for (const std::string& part : c.absent) {
      EXPECT_EQ(text.find(part), std::string::npos) << c.program.name << ": " << part;
    }
    std::size_t widest = 0;
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      widest = std::max(widest, end - at);
    }
    EXPECT_LT(widest, 80u) << c.program.name << " has a line wider than a terminal";
  }
}

TEST(CommandLine, AllowedSendersFollowTheOption) {
  CommandLine line;
  line.allow = "203.0.113.7";
  const net::AddressFilter listed = allowedSenders(line);
  // A single address without a prefix length is taken as a network of one host, hence the /32.
  EXPECT_EQ(listed.describe(), "203.0.113.7/32");
  // An empty option selects the default networks, of which only one is checked here.
  line.allow.clear();
  EXPECT_NE(allowedSenders(line).describe().find("192.168.0.0/16"), std::string::npos);
}

}  // namespace
}  // namespace vorlap::cli
