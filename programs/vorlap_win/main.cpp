// VorlapWin: drives the desktop from hand-held controllers.
#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "gui/exit_signals.h"
#include "platform/desktop_platform.h"
#include "programs/vorlap_win/startup.h"
#include "system/standard_streams.h"

// Turns the command line into a desktop backend and a StartOptions, then hands both to
// runVorlapWin, whose result is the exit status. Standard streams and exit signals are dealt with
// first, and an early exit leaves before the backend is opened.
int main(int argc, char** argv) {
  vorlap::openClosedStandardStreams();
  vorlap::holdExitSignals();
  const vorlap::cli::ProgramDescription& description = vorlap::cli::vorlapWin();
  const vorlap::cli::ParseResult parsed = vorlap::cli::parse(description, argc, argv, Fl::arg);
  if (const std::optional<int> status =
          vorlap::cli::earlyExit(description, parsed, stdout, stderr)) {
    return *status;
  }
  vorlap::cli::CommandLine line = *parsed.commandLine;

  std::string error;
  vorlap::StartOptions options;
  // The backend's notes go straight into options, from where startUp appends them to the log;
  // error is read only when no backend comes back.
  std::unique_ptr<vorlap::Platform> backend = vorlap::openDesktopPlatform(
      vorlap::DesktopOptions{line.displayName, line.output}, &error, &options.notes);
  if (!backend) {
    std::fprintf(stderr, "VorlapWin: %s\n", error.c_str());
    return 1;
  }
  options.startPlayers = line.startPlayers;
  options.minimized = line.minimized;
  options.webPort = line.webPort;
  options.setup = line.setup;
  options.profile = line.profile;
  options.senders = [line] { return vorlap::cli::allowedSenders(line); };
  options.releaseAfter = std::chrono::seconds(line.releaseAfter);
  // startUp calls this hook right after showing the window, while letGo is passed on to
  // takeExitSignals.
  options.windowShown = vorlap::watchDesktopConnection;
  options.letGo = vorlap::letGoOfDesktop;
  // Lives until the process ends: worker threads use it up to the last moment.
  return vorlap::runVorlapWin(*backend.release(), line.toolkitArgc(), line.toolkitArgv(), options);
}
