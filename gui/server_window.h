#pragma once
// The window, the control actions and the player slots shared by VorlapDeb and VorlapMac.

#include <array>
#include <chrono>
#include <functional>

#include "mapping/turbo.h"
#include "net/address_filter.h"
#include "platform/key_output.h"

class Fl_Button;
class Fl_Counter;
class Fl_Text_Display;
class Fl_Window;

namespace vorlap::keyboard {

// What tells the two programs apart in the window.
struct ServerIdentity {
  const char* title;
  const char* aboutText;
  // The window's X class, for desktop entries and task bars; null keeps the toolkit's.
  const char* windowClass;
  // Lines put in the log once it exists (which key output is in use); none when null.
  const char* startupNotes = nullptr;
};

// What the command line asks beyond the toolkit's switches.
struct ServerOptions {
  // Players started at once: [0] player 1, [1] player 2.
  std::array<bool, 2> startPlayers{};
  // The senders each slot serves, read at each start; empty for the LAN-only default.
  std::function<net::AddressFilter()> senders;
  // Silence after which what a client holds is let go; zero never.
  std::chrono::seconds releaseAfter{0};
  // Run once the window is shown and the toolkit's display is open: the key output's watch
  // over its display connection. None when null.
  void (*windowShown)() = nullptr;
  // The key output's best-effort release for an end that cannot wait for the shutdown (a
  // second exit signal). None when null.
  void (*letGo)() = nullptr;
  // The window starts iconified.
  bool minimized = false;
};

// The end of both about texts: the keys of each player and the turbo counters.
extern const char* const kAboutClosingLines;

// The handles of the window's controls, written once while the window is built; the window's
// owner keeps them.
struct ServerWindowControls {
  Fl_Window* window;
  Fl_Button* start;
  Fl_Button* stop;
  Fl_Text_Display* log_display;
  Fl_Button* about;
  Fl_Button* start2;
  Fl_Button* stop2;
  Fl_Counter* turbo_x;
  Fl_Counter* turbo_y;
  Fl_Counter* turbo_a;
  Fl_Counter* turbo_b;
};

// Creates the window and its controls, the turbo counters storing into `counters`, and
// returns their handles; runServer calls it once and attaches the other callbacks and the
// log.
ServerWindowControls buildServerWindow(TurboCounters& counters);

// Builds the 325 x 273 window at the bottom-right of the work area, gives player 1 port
// 2001 with `keys1` and player 2 port 2002 with `keys2`, shows the window with the command
// line (FLTK's standard switches) and runs the event loop. Closing the window ends the
// process with status 0, and so do SIGTERM, SIGHUP and SIGINT (held by holdExitSignals()
// since the start of main).
int runServer(int argc, char** argv, const ServerIdentity& identity, KeyOutput& keys1,
              KeyOutput& keys2, const ServerOptions& options = {});

}  // namespace vorlap::keyboard
