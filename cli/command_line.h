#pragma once
// The command line of the three programs: options of our own with two dashes, FLTK's own
// switches with one. FLTK is not linked here; the caller hands in Fl::arg to tell its switches
// apart. The early exits are made before any display or window is opened:
//
//   const cli::ProgramDescription& program = cli::vorlapDeb();
//   const cli::ParseResult parsed = cli::parse(program, argc, argv, Fl::arg);
//   if (const std::optional<int> status = cli::earlyExit(program, parsed, stdout, stderr)) {
//     return *status;
//   }
//   CommandLine line = *parsed.commandLine;
//   ...
//   window->show(line.toolkitArgc(), line.toolkitArgv());

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "net/address_filter.h"

namespace vorlap::cli {

// Fl::arg's contract: looks at argv[i]; when it is one of the toolkit's switches, takes it
// and its value, advances i past them and returns how many words it took; else returns 0 and
// leaves i alone.
using ToolkitArgument = int (*)(int argc, char** argv, int& i);

inline constexpr std::uint16_t kDefaultWebPort = 2080;

struct ProgramDescription {
  const char* name;
  const char* version;  // the whole line --version prints, "VorlapWin 0.7.0"
  const char* summary;  // what the program is, for the usage text
  // The help of --minimized; null when the program does not take it.
  const char* minimizedHelp;
  // --web[=PORT]: the phone page.
  bool takesWeb;
  // --setup: the setup window at start.
  bool takesSetup;
  // --profile=NAME: a profile pinned at start.
  bool takesProfile;
  // The values of --output, the default first; none when the program has no --output.
  std::vector<std::string> outputs;
  const char* outputHelp;
};

const ProgramDescription& vorlapWin();
const ProgramDescription& vorlapDeb();
const ProgramDescription& vorlapMac();

// The usage text of --help, ending with "\n".
std::string usage(const ProgramDescription& program);

struct CommandLine {
  bool help = false;
  bool version = false;
  // Players to start at once: [0] player 1, [1] player 2 (--start=1, 2 or 1,2).
  std::array<bool, 2> startPlayers{};
  bool minimized = false;
  // --web: the port of the phone page, 1 to 65535 (kDefaultWebPort without a value); 0
  // without --web.
  std::uint16_t webPort = 0;
  bool setup = false;
  // --profile: a profile's name (profileNameProblem finds nothing wrong with it) or
  // "default"; empty when not given.
  std::string profile;
  // One of the program's outputs; its default when not given, empty for a program without.
  std::string output;
  // The text of --allow, already checked by AddressFilter::parse; empty when not given.
  std::string allow;
  // --release-after: seconds of silence after which what a client holds is let go, 1 to
  // 3600; 0 (the default) never.
  int releaseAfter = 0;
  // The value of FLTK's -display switch (any abbreviation FLTK takes), empty when not given,
  // so that the program's own X connection opens the same display.
  std::string displayName;
  // argv[0] and the toolkit's switches with their values, in their order and followed by a
  // null pointer; they point into the caller's argv, which must outlive them.
  std::vector<char*> toolkitArguments;

  int toolkitArgc() const {
    return toolkitArguments.empty() ? 0 : static_cast<int>(toolkitArguments.size()) - 1;
  }
  char** toolkitArgv() { return toolkitArguments.data(); }
};

struct ParseResult {
  std::optional<CommandLine> commandLine;
  // Set when commandLine is not: one line without "\n", what was given and why it is wrong
  // ("--web=0: not a port number from 1 to 65535").
  std::string error;
};

// Options take their values as --name=value or --name value, but for --web, whose value is
// optional and so only ever attached. --help or --version anywhere wins: nothing else is
// looked at and the toolkit is not called, so that neither opens a display. A program takes
// no other arguments.
ParseResult parse(const ProgramDescription& program, int argc, char** argv,
                  ToolkitArgument toolkitArgument);

// What the program does before it opens a display: --help prints the usage to `out`,
// --version the version line, both giving 0; a command line that did not parse prints the
// error and the usage to `err` as a usage error (help_and_version.h) and gives 2. nullopt:
// go on.
std::optional<int> earlyExit(const ProgramDescription& program, const ParseResult& parsed,
                             std::FILE* out, std::FILE* err);

// The sender filter of the command line: --allow's, or the default one. Read the default at
// the start of a slot, since it takes the interfaces' subnets as they are then.
net::AddressFilter allowedSenders(const CommandLine& commandLine);

}  // namespace vorlap::cli
