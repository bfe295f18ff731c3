#pragma once
// Start-up of VorlapWin on the GUI thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/program.h"
#include "gui/control_panel.h"
#include "net/address_filter.h"

namespace vorlap {

// What the command line asks of start-up beyond the toolkit's own switches.
struct StartOptions {
  // Players started at once: [0] player 1, [1] player 2.
  std::array<bool, 2> startPlayers{};
  // The window begins minimized (on Windows: in the tray).
  bool minimized = false;
  // The setup window opens at start, beside the main window.
  bool setup = false;
  // The senders each slot serves, read at each start; empty for the LAN-only default.
  std::function<net::AddressFilter()> senders;
  // Silence after which what a client holds is let go; zero never.
  std::chrono::seconds releaseAfter{0};
  // Lines of the desktop backend for the log, each ending in "\n".
  std::string notes;
  // --profile: the profile used whatever window has the focus ("default" for the default);
  // empty to follow the focus as the remembered setting says.
  std::string profile;
  // --web: the phone page on from the start, on this port (1 to 65535); 0 leaves the page as
  // its switch was left, on its default port.
  std::uint16_t webPort = 0;
  // Run once the window is shown and the toolkit's display is open: the backend's watch
  // over its display connection. None when null.
  void (*windowShown)() = nullptr;
  // The backend's best-effort release for an end that cannot wait for the shutdown (a second
  // exit signal). None when null.
  void (*letGo)() = nullptr;
};

// Everything before the event loop: the configuration files, both joystick devices probed
// and released, the window built, placed, wired and shown, the tray icon and the mouse mover.
// Leaves FLTK's lock held by the GUI thread, so worker threads can hand their log lines to
// it. No player runs until its start button is pressed, or `options` starts it. The control
// panel returned is never destroyed.
ControlPanel& startUp(Program& program, int argc, char** argv, const StartOptions& options = {});

// The program's records around `platform`, start-up, then the event loop; its result is the
// exit status. The program normally ends in the window's close callback instead, which
// SIGTERM, SIGHUP and SIGINT run too (held by holdExitSignals() since the start of main).
int runVorlapWin(Platform& platform, int argc, char** argv, const StartOptions& options);

}  // namespace vorlap
