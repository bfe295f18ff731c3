#pragma once
// The setup window of VorlapWin: a key editor for each player's press table, and the clients
// each player has seen. Everything here runs on the GUI thread.

#include "mapping/press_tables.h"

class Fl_Box;
class Fl_Button;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Menu_Button;
class Fl_Scroll;
class Fl_Tabs;
class Fl_Window;

namespace vorlap {

struct Program;

inline constexpr const char* kSetupWindowTitle = "VorlapWin setup";

// Makes the window at the first call, beside `beside` (the main window), and shows and raises
// it at each.
void showSetupWindow(Program& program, Fl_Window* beside);

// After the configuration files were read again: each editor without unsaved changes shows
// the tables as they are now. Does nothing before the window exists.
void setupWindowReloaded();

// The controls, for the tests; all null until the window is made.
struct KeyEditorControls {
  Fl_Group* tab;
  // One line a press-table entry, in entry order.
  Fl_Hold_Browser* entries;
  Fl_Box* chosen;
  Fl_Box* current;
  Fl_Menu_Button* pick;
  Fl_Button* clear;
  Fl_Button* save;
  Fl_Box* status;
};

struct SetupControls {
  Fl_Window* window;
  Fl_Tabs* tabs;
  // [0] player 1, [1] player 2.
  KeyEditorControls editors[2];
  Fl_Group* clientsTab;
  Fl_Scroll* clients;
};

const SetupControls& setupControls();

// The entries player 1 or 2's editor holds, saved or not.
PressEntries editedEntries(int player);

}  // namespace vorlap
