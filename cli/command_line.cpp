/*
 * Turns argv into a ParseResult, and the same per-program descriptions that steer the parsing also
 * shape the usage text. An option is therefore accepted and printed under the same condition, and
 * the two have to be changed together. A Parser first scans for the help and version words, then
 * walks the line word by word: two-dash words are handled here, one-dash words go to the caller's
 * toolkit function. The first error ends the walk and the half-filled CommandLine is dropped. The
 * result then goes to earlyExit(), and only after that should a caller read commandLine, which is
 * empty on an error.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli/help_and_version.h"
#include "cli/port_number.h"
#include "cli/versions.h"
#include "mapping/profiles.h"

namespace vorlap::cli {

const ProgramDescription& vorlapWin() {
  // Built on the first call and alive until the program ends, so Parser may keep a reference to
  // it. The values are positional: the three booleans are takesWeb, takesSetup and takesProfile,
  // in that order, and swapping two of them would still compile.
  static const ProgramDescription program{
      "VorlapWin",
      "VorlapWin " VORLAPWIN_VERSION,
      "Desktop input server for hand-held game controllers: keyboard, mouse and\n"
      "virtual joystick output for two players, on UDP and TCP port 2001 (player 1)\n"
      "and 2002 (player 2).",
      "start in the tray (Windows), iconified elsewhere",
      true,
      true,
      true,
      {"auto", "uinput", "x11"},
      "where keys, mouse and joystick go on Linux"};
  return program;
}

const ProgramDescription& vorlapDeb() {
  static const ProgramDescription program{
      "VorlapDeb",
      "VorlapDeb " VORLAPDEB_VERSION,
      "Keyboard server for hand-held game controllers on X11: keys for two players,\n"
      "on UDP and TCP port 2001 (player 1) and 2002 (player 2).",
      "start with the window iconified",
      false,
      false,
      false,
      // XTest first: xterm and GTK programs ignore the synthetic events of xsendevent.
      {"xtest", "xsendevent", "uinput"},
      "how the keys are sent:\n"
      "xtest types them through the X server; xsendevent\n"
      "sends synthetic events to the focused window, which\n"
      "xterm and GTK programs ignore; uinput is a kernel\n"
      "keyboard that every program sees"};
  return program;
}

const ProgramDescription& vorlapMac() {
  // The null minimizedHelp and the empty outputs switch off --minimized and --output: usage()
  // leaves them out and ownOption() reports them as unknown options.
  static const ProgramDescription program{
      "VorlapMac",
      "VorlapMac " VORLAPMAC_VERSION,
      "Keyboard server for hand-held game controllers on macOS: keys for two players,\n"
      "on UDP and TCP port 2001 (player 1) and 2002 (player 2).",
      nullptr,
      false,
      false,
      false,
      {},
      ""};
  return program;
}

namespace {

std::string joined(const std::vector<std::string>& values, const char* separator) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) {
      text += separator;
    }
    text += value;
  }
  return text;
}

// "a, b or c".
std::string alternatives(const std::vector<std::string>& values) {
  // The separator depends on the position: none before the first, " or " before the last, a comma
  // otherwise. Three outputs give "xtest, xsendevent or uinput"; a single one stands alone,
  // because the test for the first comes before the test for the last.
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
  }
  return text;
}

// The option, then its help from a fixed column; a help of several lines keeps the column.
std::string optionLine(const std::string& option, const std::string& help) {
  constexpr std::size_t kColumn = 22;
  const std::string indent(kColumn, ' ');
  std::string text = "  " + option;
  // "  --start=1|2|1,2" is 17 characters and gets 5 blanks to reach column 22. An option that
  // already fills 22 or more has its help begin on the next line, so the two never run together.
  text += text.size() < kColumn ? std::string(kColumn - text.size(), ' ') : "\n" + indent;
  for (const char c : help) {
    text += c;
    if (c == '\n') {
      text += indent;
    }
  }
  return text + "\n";
}

// FLTK takes "-display" abbreviated down to "-di", in either case: "-di", "-disp",
// "-DISPLAY". "-d" is not one, since it could as well be "-dnd".
bool isDisplaySwitch(const char* word) {
  constexpr const char* kName = "display";
  constexpr std::size_t kShortest = 2;
  if (word[0] != '-') {
    return false;
  }
  const char* typed = word + 1;
  const std::size_t length = std::strlen(typed);
  if (length < kShortest) {
    return false;
  }
  // A word longer than the name fails too: for "-displayx" the x is compared with the terminating
  // zero of kName, which ends the loop before it could read past it.
  for (std::size_t i = 0; i < length; ++i) {
    const char c = typed[i];
    if (c != kName[i] && std::tolower(static_cast<unsigned char>(c)) != kName[i]) {
      return false;
    }
  }
  return true;
}

bool parseStart(const std::string& value, std::array<bool, 2>* players) {
  std::array<bool, 2> chosen{};
  std::size_t start = 0;
  // "<=" rather than "<" gives an empty value and a trailing comma one last, empty item, which is
  // then rejected. For "1,2" start goes 0, 2, 4 and the loop ends after two items; for "1," it
  // reaches 2, equal to the size, and the empty item fails.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) {
      comma = value.size();
    }
    const std::string item = value.substr(start, comma - start);
    start = comma + 1;
    if (item != "1" && item != "2") {
      return false;
    }
    bool& player = chosen[item == "1" ? 0 : 1];
    // A player named twice, as in "1,1", is refused. The caller's array is written only after the
    // whole value has passed.
    if (player) {
      return false;
    }
    player = true;
  }
  *players = chosen;
  return true;
}

// 0 or 1 to 3600, in decimal digits only.
bool parseReleaseAfter(const std::string& value, int* seconds) {
  constexpr int kLongest = 3600;
  // At most four digits keeps std::stoi from throwing on a number too large or on no number at
  // all. "0060" is read as 60, while "00060" is refused for its length.
  if (value.empty() || value.size() > 4 || !std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return false;
  }
  const int parsed = std::stoi(value);
  if (parsed > kLongest) {
    return false;
  }
  *seconds = parsed;
  return true;
}

// Good for one run(): line_, given_ and error_ fill up as it goes and are not reset. It copies no
// argument strings for the toolkit, only pointers into argv.
class Parser {
 public:
  Parser(const ProgramDescription& program, int argc, char** argv, ToolkitArgument toolkit)
      : program_(program), argc_(argc), argv_(argv), toolkit_(toolkit) {}

  ParseResult run() {
    if (argc_ > 0) {
      line_.toolkitArguments.push_back(argv_[0]);
    }
    if (!program_.outputs.empty()) {
      line_.output = program_.outputs.front();
    }
    // A pass of its own, ahead of the parsing, so that an error earlier on the line cannot hide a
    // request for help. It compares whole words without regard to their place: in "--profile
    // --help" the second word counts as help, not as a profile's name.
    for (int i = 1; i < argc_; ++i) {
      line_.help = line_.help || std::strcmp(argv_[i], "--help") == 0;
      line_.version = line_.version || std::strcmp(argv_[i], "--version") == 0;
    }
    if (line_.help || line_.version) {
      return finish();
    }
    int i = 1;
    // Each turn must either move i forward or set error_, or the loop would not end. ownOption()
    // steps past its word at once; toolkitSwitch() treats a toolkit that did not advance as an
    // error.
    while (i < argc_ && error_.empty()) {
      const std::string word = argv_[i];
      // A bare "--" or "-" fits neither of the two dashed forms and ends up as an unexpected
      // argument.
      if (word.rfind("--", 0) == 0 && word.size() > 2) {
        ownOption(word, i);
      } else if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
        toolkitSwitch(i);
      } else {
        // An empty word is shown as a pair of quotes, since the error line would otherwise begin
        // with nothing before its colon.
        error_ = (word.empty() ? "\"\"" : word) + ": unexpected argument";
      }
    }
    return finish();
  }

 private:
  ParseResult finish() {
    ParseResult result;
    if (!error_.empty()) {
      result.error = error_;
      return result;
    }
    // The closing null that toolkitArgc() leaves out of its count. It goes in last, after every
    // switch has been collected.
    line_.toolkitArguments.push_back(nullptr);
    result.commandLine = line_;
    return result;
  }

  // Takes the option at argv[i] and its value, and moves i past them.
  void ownOption(const std::string& word, int& i) {
    // Only the first "=" splits, so a value may contain more of them. "--start=" has a value that
    // is empty, which differs from no value: takeValue() then does not reach for the next word.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    }
    // From here i is the word after the option, the one takeValue() may consume and webOption()
    // only peeks at.
    ++i;
    // The option and its value as given, for the error line: "--start=3" or "--start 3".
    std::string asGiven = word;
    const auto takeValue = [&]() -> bool {
      if (!value) {
        if (i >= argc_) {
          error_ = name + ": needs a value";
          return false;
        }
        // The next word is taken whatever it looks like, even with a leading dash: "--output
        // --setup" makes "--setup" the value, which is then refused as an output.
        value = argv_[i++];
        asGiven = name + " " + *value;
      }
      // Names are compared without their values, so "--start=1 --start 2" is caught although the
      // two are written differently.
      if (std::find(given_.begin(), given_.end(), name) != given_.end()) {
        error_ = name + ": given twice";
        return false;
      }
      given_.push_back(name);
      return true;
    };
    // Flags are not entered in given_, so repeating one is harmless.
    const auto flag = [&](bool* set) {
      if (value) {
        error_ = word + ": takes no value";
      }
      *set = true;
    };
    // The conditions on program_ are part of the match: an option this program does not take falls
    // through to the last branch and is reported as unknown.
    if (name == "--start") {
      if (takeValue() && !parseStart(*value, &line_.startPlayers)) {
        error_ = asGiven + ": not 1, 2 or 1,2";
      }
    } else if (name == "--minimized" && program_.minimizedHelp != nullptr) {
      flag(&line_.minimized);
    } else if (name == "--web" && program_.takesWeb) {
      webOption(word, value, i);
    } else if (name == "--setup" && program_.takesSetup) {
      flag(&line_.setup);
    } else if (name == "--output" && !program_.outputs.empty()) {
      if (takeValue()) {
        if (std::find(program_.outputs.begin(), program_.outputs.end(), *value) ==
            program_.outputs.end()) {
          error_ = asGiven + ": not " + alternatives(program_.outputs);
        }
        // Stored even when the value was refused; that does no harm, since finish() discards line_
        // once error_ is set.
        line_.output = *value;
      }
    } else if (name == "--profile" && program_.takesProfile) {
      if (takeValue()) {
        // The default name is accepted before profileNameProblem() is asked.
        const std::string problem = isDefaultProfileName(*value) ? "" : profileNameProblem(*value);
        if (!problem.empty()) {
          error_ = asGiven + ": not a profile's name: " + problem;
        }
        line_.profile = *value;
      }
    } else if (name == "--release-after") {
      if (takeValue() && !parseReleaseAfter(*value, &line_.releaseAfter)) {
        error_ = asGiven + ": not 0 (never) or 1 to 3600 seconds";
      }
    } else if (name == "--allow") {
      // The filter's error names the option and the item that is wrong.
      if (takeValue() && net::AddressFilter::parse(*value, &error_)) {
        line_.allow = *value;
      }
    } else if ((name == "--help" || name == "--version") && value) {
      error_ = word + ": takes no value";
    } else {
      error_ = name + ": unknown option";
    }
  }

  // --web's port comes only after "=", since the option stands alone as well: a next word
  // that is no option is a port meant for it.
  void webOption(const std::string& word, const std::optional<std::string>& value, int i) {
    // 0 can stand for "not given yet" because parsePort() never yields it and the default is not
    // 0.
    if (line_.webPort != 0) {
      error_ = "--web: given twice";
    } else if (!value) {
      // i is a copy here, so the next word is looked at but not consumed. "--web 8080" gets an
      // error that shows the right form, while "--web --setup" passes with the default port.
      if (i < argc_ && argv_[i][0] != '-') {
        error_ = "--web " + std::string(argv_[i]) + ": give the port as --web=PORT";
      }
      line_.webPort = kDefaultWebPort;
    } else if (const std::optional<std::uint16_t> port = parsePort(*value)) {
      line_.webPort = *port;
    } else {
      error_ = word + ": " + kNotAPort;
    }
  }

  void toolkitSwitch(int& i) {
    const int start = i;
    const int taken = toolkit_ == nullptr ? 0 : toolkit_(argc_, argv_, i);
    // Guards the slice of argv copied below: i must have advanced and must not lie beyond argc_.
    // Without a toolkit function taken is 0, so every one-dash word is an error. The message uses
    // start, since i may have moved.
    if (taken <= 0 || i <= start || i > argc_) {
      error_ = std::string(argv_[start]) + ": unknown option, or its value is missing or wrong";
      return;
    }
    // Two words means the switch and its value, so start + 1 is the display's name. The pair is
    // still passed on to the toolkit below.
    if (i - start == 2 && isDisplaySwitch(argv_[start])) {
      line_.displayName = argv_[start + 1];
    }
    line_.toolkitArguments.insert(line_.toolkitArguments.end(), argv_ + start, argv_ + i);
  }

  const ProgramDescription& program_;
  const int argc_;
  char** const argv_;
  const ToolkitArgument toolkit_;
  CommandLine line_;
  // The value options seen so far; each may be given once.
  std::vector<std::string> given_;
  // Empty means no error so far. It doubles as the loop's stop signal and as finish()'s choice
  // between error and result, so every failure must leave a text in it.
  std::string error_;
};

}  // namespace

std::string usage(const ProgramDescription& program) {
  std::string text = "Usage: " + std::string(program.name) + " [OPTION]... [FLTK OPTION]...\n";
  text += std::string(program.summary) + "\n\nOptions:\n";
  text += optionLine("--start=1|2|1,2", "start player 1, player 2 or both at once");
  if (program.minimizedHelp != nullptr) {
    text += optionLine("--minimized", program.minimizedHelp);
  }
  if (program.takesSetup) {
    text += optionLine("--setup",
                       "open the setup window at start, beside the main\n"
                       "window: keys by name, and the clients of each player");
  }
  if (program.takesProfile) {
    text += optionLine("--profile=NAME",
                       "use the profile NAME (a folder in profiles/ of the\n"
                       "configuration folder) whatever window has the focus;\n"
                       "--profile=default uses the files outside profiles/");
  }
  if (!program.outputs.empty()) {
    // The default goes at the end of the help's first line.
    std::string help = program.outputHelp;
    std::size_t firstLineEnd = help.find('\n');
    if (firstLineEnd == std::string::npos) {
      firstLineEnd = help.size();
    }
    // A heading that ends in a colon keeps it at the end: "how the keys are sent:" becomes "how
    // the keys are sent (default xtest):". Without one the default is simply appended to the first
    // line. The test for a length above 0 protects the look at the character before.
    const bool colon = firstLineEnd > 0 && help[firstLineEnd - 1] == ':';
    help.insert(colon ? firstLineEnd - 1 : firstLineEnd,
                " (default " + program.outputs.front() + ")");
    text += optionLine("--output=" + joined(program.outputs, "|"), help);
  }
  if (program.takesWeb) {
    text += optionLine("--web[=PORT]",
                       "serve the phone page on PORT (default 2080): a phone's\n"
                       "browser plays player 1 or 2 after the pairing code");
  }
  text += optionLine("--allow=NETWORK[,NETWORK...]",
                     "take datagrams and connections only from these\n"
                     "senders, each a.b.c.d or a.b.c.d/n; --allow=any takes\n"
                     "every sender. Default: loopback, the private,\n"
                     "carrier-grade NAT and link-local ranges, and the\n"
                     "subnets of this machine's network interfaces");
  text += optionLine("--release-after=SECONDS",
                     "let go of what a client holds once it has sent\n"
                     "nothing for SECONDS (1 to 3600; 0, the default, never).\n"
                     "Turn it on for clients that stream their state all\n"
                     "the time and hold no TCP connection; a client that\n"
                     "sends only when a button changes needs it off");
  text += optionLine("--help", "print this help and exit");
  text += optionLine("--version", "print the version and exit");
  text +=
      "\nFLTK options, with one dash, are passed to the window: -display NAME (X11),\n"
      "-geometry WxH+X+Y, -title TEXT, -name CLASS, -scheme NAME, -iconic, -bg COLOR,\n"
      "-fg COLOR, -bg2 COLOR, -kbd, -nokbd, -dnd, -nodnd, -tooltips, -notooltips.\n";
  return text;
}

ParseResult parse(const ProgramDescription& program, int argc, char** argv,
                  ToolkitArgument toolkitArgument) {
  return Parser(program, argc, argv, toolkitArgument).run();
}

std::optional<int> earlyExit(const ProgramDescription& program, const ParseResult& parsed,
                             std::FILE* out, std::FILE* err) {
  // Must come first, since the tests below dereference commandLine. When both --help and --version
  // were given, the usage is printed and the version is not.
  if (!parsed.commandLine) {
    return usageError(err, program.name, parsed.error, usage(program));
  }
  if (parsed.commandLine->help) {
    std::fputs(usage(program).c_str(), out);
    return 0;
  }
  if (parsed.commandLine->version) {
    std::fprintf(out, "%s\n", program.version);
    return 0;
  }
  return std::nullopt;
}

net::AddressFilter allowedSenders(const CommandLine& commandLine) {
  if (commandLine.allow.empty()) {
    return net::AddressFilter::lanOnly();
  }
  if (std::optional<net::AddressFilter> filter =
          net::AddressFilter::parse(commandLine.allow, nullptr)) {
    return *filter;
  }
  // Only a CommandLine that did not come from parse() gets here.
  return net::AddressFilter::lanOnly();
}

}  // namespace vorlap::cli
