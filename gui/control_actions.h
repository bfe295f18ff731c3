#pragma once
// What the controls of the main window do. Everything here runs on the GUI thread.

#include <cstdint>

#include "engine/program.h"

class Fl_Widget;

namespace vorlap {

// The records the actions work on; set once by start-up (or a test) before any action runs.
void attachProgram(Program& program);

// The one callback of the main window's buttons; tells them apart by their label.
void control_callback(Fl_Widget* widget, void* data);
// The main window's callback (close box, Alt+F4, Escape): shuts down and ends the process
// with exit status 0.
void window_close_callback(Fl_Widget* widget, void* data);

// The port field's text as strtol reads it in base 10, kept within 32 bits.
std::int32_t portNumber(const char* text);
// Whether the text gives a port the server can serve: digits (as strtol reads them) making 1
// to 65535. Anything else would bind a port of the system's choosing, or another port than
// the one typed.
bool servablePort(const char* text);

// Player 1 or 2.
void startAction(int player);
void stopAction(int player);
// A player whose worker failed shows stopped, unless it was started again meanwhile.
void stoppedAction(int player);
void joystickAction(int player);
void keyboardAction(int player);
void aboutAction();
// Reads the configuration files and the profiles again, and the setup window shows what they
// now hold.
void reloadAction();
// Shows the setup window, beside the main window.
void setupAction();

// Everything of the window close except the end of the process: slot 1 then slot 2 closed
// (each player's held output released), the tray icon removed, the mouse mover told to quit.
void shutDown();

extern const char* const kAboutText;

}  // namespace vorlap
