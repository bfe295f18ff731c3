// VorlapMac: the macOS keyboard-only server.

#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/versions.h"
#include "gui/exit_signals.h"
#include "gui/server_window.h"
#include "platform/quartz/quartz_key_injector.h"
#include "system/standard_streams.h"

namespace {

// Takes the macOS server from its command line to a running state. The standard streams are opened
// and the exit signals held first, then the arguments are parsed, and an early exit returns its
// own status. Otherwise two key injectors, the program's texts and the options go to runServer,
// whose result is the exit status.
const char* const kAboutOpening =
    "\nVorlapMac\nthis is virtual keyboard server from VorlapDs, Vorlap3ds, kesmova(win, linux, "
    "mac)\n" VORLAPMAC_VERSION "\n 58/08/14\n0.4.1\n 58/08/06\nstart\n 58/7/11\n\n";

}  // namespace

int main(int argc, char** argv) {
  vorlap::openClosedStandardStreams();
  vorlap::holdExitSignals();
  const vorlap::cli::ProgramDescription& description = vorlap::cli::vorlapMac();
  const vorlap::cli::ParseResult parsed = vorlap::cli::parse(description, argc, argv, Fl::arg);
  if (const std::optional<int> status =
          vorlap::cli::earlyExit(description, parsed, stdout, stderr)) {
    return *status;
  }
  vorlap::cli::CommandLine line = *parsed.commandLine;
  static vorlap::keyboard::QuartzKeyInjector keys1(1);
  static vorlap::keyboard::QuartzKeyInjector keys2(2);
  // Static, because identity is handed a bare pointer into this string, which must stay valid for
  // as long as the server may read it.
  static const std::string about =
      std::string(kAboutOpening) + vorlap::keyboard::kAboutClosingLines;
  const vorlap::keyboard::ServerIdentity identity{"VorlapMac " VORLAPMAC_VERSION " (server)",
                                                  about.c_str(), nullptr};
  vorlap::keyboard::ServerOptions options;
  options.startPlayers = line.startPlayers;
  // The lambda keeps its own copy of line, so the senders can be worked out again at a later call.
  options.senders = [line] { return vorlap::cli::allowedSenders(line); };
  options.releaseAfter = std::chrono::seconds(line.releaseAfter);
  return vorlap::keyboard::runServer(line.toolkitArgc(), line.toolkitArgv(), identity, keys1, keys2,
                                     options);
}
