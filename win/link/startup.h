#pragma once
// Start-up of VorlapWin on the GUI thread, once the platform backend is installed.

namespace vorlap {

// Everything before the event loop: defaults, the configuration files, the desktop, both
// joystick devices probed and released, the window built, placed, wired and shown, the tray
// icon and the mouse mover. Leaves FLTK's lock held by the GUI thread, so worker threads can
// hand their log lines to it. No player runs until its start button is pressed.
void startUp(int argc, char** argv);

// startUp, then the event loop; its result is the exit status. The program normally ends in
// the window's close callback instead.
int runVorlapWin(int argc, char** argv);

}  // namespace vorlap
