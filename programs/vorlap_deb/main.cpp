// VorlapDeb: the Linux keyboard-only server.

#include <FL/Fl.H>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/versions.h"
#include "gui/exit_signals.h"
#include "gui/server_window.h"
#include "gui/window_icon.h"
#include "platform/linux/key_outputs.h"
#include "platform/x11/held_input.h"
#include "system/standard_streams.h"

namespace {

const char* const kAboutOpening =
    "\nVorlap\nthis is virtual keyboard server \nthat is connected by VorlapDS, Vorlap3ds, "
    "\nkesmova(win, linux, mac).\n" VORLAPDEB_VERSION
    "\n 58/08/14\n0.4.1\n 58/08/06\nstart\n 58/7/11\n\n";

}  // namespace

int main(int argc, char** argv) {
  vorlap::openClosedStandardStreams();
  vorlap::holdExitSignals();
  const vorlap::cli::ProgramDescription& description = vorlap::cli::vorlapDeb();
  const vorlap::cli::ParseResult parsed = vorlap::cli::parse(description, argc, argv, Fl::arg);
  if (const std::optional<int> status =
          vorlap::cli::earlyExit(description, parsed, stdout, stderr)) {
    return *status;
  }
  vorlap::cli::CommandLine line = *parsed.commandLine;

  // Each player's connection is used by its receive loop, its turbo worker and, when it
  // stops, the GUI thread; the slot's lock keeps them apart, this keeps Xlib itself safe.
  XInitThreads();
  std::string error;
  static std::string notes;
  vorlap::keyboard::PlayerKeyOutputs keys =
      vorlap::keyboard::openKeyOutput(line.output, line.displayName, &error, &notes);
  if (!keys.player1 || !keys.player2) {
    std::fprintf(stderr, "VorlapDeb: %s\n", error.c_str());
    return 1;
  }
  static const std::string about =
      std::string(kAboutOpening) + vorlap::keyboard::kAboutClosingLines;
  const vorlap::keyboard::ServerIdentity identity{"VorlapDeb " VORLAPDEB_VERSION " (server)",
                                                  about.c_str(), vorlap::kVorlapDebWindowClass,
                                                  notes.c_str()};
  vorlap::keyboard::ServerOptions options;
  options.startPlayers = line.startPlayers;
  options.minimized = line.minimized;
  options.senders = [line] { return vorlap::cli::allowedSenders(line); };
  options.releaseAfter = std::chrono::seconds(line.releaseAfter);
  options.windowShown = vorlap::x11::watchForLostDisplay;
  options.letGo = [] { vorlap::x11::releaseHeldInput(); };
  // Never destroyed: detached slot threads may send keys until the process ends.
  return vorlap::keyboard::runServer(line.toolkitArgc(), line.toolkitArgv(), identity,
                                     *keys.player1.release(), *keys.player2.release(), options);
}
