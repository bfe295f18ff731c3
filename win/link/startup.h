#pragma once
// Start-up of VorlapWin on the GUI thread.

#include "win/link/program.h"

namespace vorlap {

// Everything before the event loop: the configuration files, both joystick devices probed
// and released, the window built, placed, wired and shown, the tray icon and the mouse mover.
// Leaves FLTK's lock held by the GUI thread, so worker threads can hand their log lines to
// it. No player runs until its start button is pressed.
void startUp(Program& program, int argc, char** argv);

// The program's records around `platform`, start-up, then the event loop; its result is the
// exit status. The program normally ends in the window's close callback instead.
int runVorlapWin(Platform& platform, int argc, char** argv);

}  // namespace vorlap
