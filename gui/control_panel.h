#pragma once
// ControlPanel: VorlapWin's main window and what its controls do. It owns the window's
// controls (main_window.h), each player's start and stop (player_controls.h), the mode
// switches, the about text, the reload of the configuration files, the phone page
// (phone_page.h) and the setup window. Made
// once by start-up and kept for the life of the process; everything here runs on the GUI
// thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/program.h"
#include "gui/main_window.h"
#include "gui/phone_page.h"
#include "gui/player_controls.h"
#include "gui/setup_window.h"
#include "gui/wake_up.h"

class Fl_Widget;

namespace vorlap {

class ControlPanel {
 public:
  // Builds the window over `buffers`, with every control wired: the buttons to
  // control_callback, the close box to window_close_callback, the switches and counters to
  // the copies worker threads read. Not shown yet.
  ControlPanel(Program& program, const LogBuffers& buffers);
  ControlPanel(const ControlPanel&) = delete;
  ControlPanel& operator=(const ControlPanel&) = delete;

  const MainWindowControls& controls() const { return controls_; }
  Fl_Window* window() const { return controls_.window; }
  const LogBuffers& buffers() const { return buffers_; }
  // The shown window's native handle (fl_xid), for the tray icon; null before it is shown.
  void* nativeWindow() const;
  // The setup window, null until it was first shown.
  const SetupWindow* setupWindow() const { return setup_.get(); }
  PhonePage& phonePage() { return *phone_; }

  // The controls' actions, player 1 or 2 where they have one.
  void startAction(int player);
  void stopAction(int player);
  void joystickAction(int player);
  void keyboardAction(int player);
  void aboutAction();
  // Reads the configuration files and the profiles again, and the setup window shows what
  // they now hold.
  void reloadAction();
  // Shows the setup window, beside the main window.
  void setupAction();
  // Any thread: the profile in use changed. One wake-up of the GUI thread at a time carries
  // any number of switches to the title and the setup window.
  void profileSwitched() { switched_.post(); }
  // Any thread: a failed worker left `player` stopped.
  void playerStopped(int player) { players_[player == 2 ? 1 : 0]->stoppedNotice(); }

  // The main window's close: while the setup window holds changes that are not saved, asks
  // whether to save them, let them go, or go on (Save goes on too when a save failed, and
  // both then show the setup window); then shuts down and ends the process with exit status
  // 0.
  void closeAction();
  // An end that cannot wait for an answer (an exit signal, the end of the session): changes
  // that are not saved are kept for the next start (SetupWindow::keepChanges), then as the
  // close.
  [[noreturn]] void endAction();

  // Everything of the window close except the end of the process: slot 1 then slot 2 closed
  // (each player's held output released), the tray icon removed, the mouse mover told to quit.
  void shutDown();

 private:
  // What control_callback runs for the widget it is attached to.
  struct Action {
    ControlPanel* panel;
    void (ControlPanel::*run)(int player);
    int player;
  };
  friend void control_callback(Fl_Widget* widget, void* action);

  void attach(Fl_Widget* control, void (ControlPanel::*run)(int player), int player);
  // Sets the port and log prefix from the player's port field; false when the field gives no
  // port to serve and the player does not run.
  bool takePort(int player, bool running);
  PlayerControls::Slot slotOf(int player);
  void switchMode(int player, bool joystick);
  void about(int) { aboutAction(); }
  void reload(int) { reloadAction(); }
  void setup(int) { setupAction(); }
  // The title and the setup window as the profile in use is now.
  void showSwitch();
  [[noreturn]] void endProcess();

  Program& program_;
  const LogBuffers buffers_;
  const MainWindowControls controls_;
  std::unique_ptr<PlayerControls> players_[2];
  std::unique_ptr<PhonePage> phone_;
  std::vector<std::unique_ptr<Action>> actions_;
  std::unique_ptr<SetupWindow> setup_;
  WakeUp switched_{[this] { showSwitch(); }};
};

// The main window's title while `profile` is in use: kMainWindowTitle for the default, with
// the profile's name after it otherwise.
std::string mainWindowTitle(const std::string& profile);

// The one callback of the main window's buttons; `action` is what the button does.
void control_callback(Fl_Widget* widget, void* action);
// The main window's callback (close box, Alt+F4, Escape), with the panel as its data: its
// close action.
void window_close_callback(Fl_Widget* widget, void* panel);

// The port field's text as strtol reads it in base 10, kept within 32 bits.
std::int32_t portFieldNumber(const char* text);
// Whether the text gives a port the server can serve: digits (as strtol reads them) making 1
// to 65535. Anything else would bind a port of the system's choosing, or another port than
// the one typed.
bool servablePort(const char* text);

extern const char* const kAboutText;

}  // namespace vorlap
