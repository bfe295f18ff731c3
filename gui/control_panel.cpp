/*
 * Connects the main window's widgets to the two player slots, the configuration, the phone page
 * and the setup window. The constructor gives the buttons a record naming the method to run and
 * its player, and one shared callback dispatches through it. Start and stop pass through a
 * per-player object, which calls back here for the port field and the slot. Notices from the
 * engines and the profiles return to the panel so that the window shows the present state. Closing
 * settles unsaved setup changes first and, unless called off, shuts down and ends the process.
 */
#include "gui/control_panel.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/versions.h"
#include "gui/questions.h"
#include "gui/tray_icon.h"
#include "gui/window_icon.h"
#include "log/event_log.h"
#include "mapping/config_files.h"
#include "mapping/profiles.h"

namespace vorlap {

// VORLAPWIN_VERSION is joined to its neighbours by literal concatenation, so it must stay a string
// literal macro, not a variable.
const char* const kAboutText =
    "\n"
    "VorlapWin\n"
    "This app is used to control WINDOWS(keyboard, joystick, mouse) from \n"
    "VorlapDS, Vorlap3DS, VorlapAND, kesmova(win, linux, mac)\n" VORLAPWIN_VERSION
    " 60/08/30\n"
    " - fix mouse movement of FPS games.\n"
    " - add circlepad to key.\n"
    "0.6.3 60/05/01\n"
    "0.6.2 60/02/02\n"
    " - 1 port can be connected with many _DS.\n"
    "0.6.1 59/08/30\n"
    " - can move mouse by UDLR (3 speeds).\n"
    "   - move mouse on grid by R1 + direct buttons.\n"
    " - can set click, rclick, lshift+click, button to press by config_press.txt.\n"
    "   - combine YBXA with R1, L1.\n"
    " - can move mouse by circlepad.\n"
    "   - detect pixel(+click) by config_color.txt.\n"
    "0.6.0 59/03/14\n"
    " - add mouse mode(combine keyboard, joystick).\n"
    " - press[1..4] by START + U, D, L, R (client enable).\n"
    " - press[5..8] by SELECT + U, D, L, R (client enable).\n"
    "0.5.5 59/01/25\n"
    " - joy1 change to vJoy HID.\n"
    " - joy2 connect to vJoy HID.\n"
    "0.5.3 58/10/26\n"
    " - add cstick to x, y Rotation.\n"
    "0.5.0 58/09/21\n"
    " - connect analog joystick driver\n"
    ", VorlapHid (vmulti HID).\n"
    " - add circlepad to x, y Axis.\n"
    "0.4.2 58/08/14\n"
    "0.4.0 58/08/06\n"
    "start 58/7/11\n";

ControlPanel::ControlPanel(Program& program, const LogBuffers& buffers)
    : program_(program), buffers_(buffers), controls_(buildMainWindow()) {
  const MainWindowControls& c = controls_;
  c.window->xclass(kVorlapWinWindowClass);
  setWindowIcon(c.window);
  // label() keeps only the pointer, which suits a constant; showSwitch uses copy_label for titles
  // built at run time.
  c.window->label(kMainWindowTitle);
  c.window->callback(window_close_callback, this);
  players_[0] = std::make_unique<PlayerControls>(c.start1, c.stop1, slotOf(1));
  players_[1] = std::make_unique<PlayerControls>(c.start2, c.stop2, slotOf(2));
  // Registered after both players_ entries exist, since playerStopped dereferences them.
  for (const int player : {1, 2}) {
    program.slot(player).engine().setStoppedNotice([this, player] { playerStopped(player); });
  }
  attach(c.start1, &ControlPanel::startAction, 1);
  attach(c.stop1, &ControlPanel::stopAction, 1);
  attach(c.start2, &ControlPanel::startAction, 2);
  attach(c.stop2, &ControlPanel::stopAction, 2);
  attach(c.about_button, &ControlPanel::about, 0);
  attach(c.joy1, &ControlPanel::joystickAction, 1);
  attach(c.joy2, &ControlPanel::joystickAction, 2);
  attach(c.key1, &ControlPanel::keyboardAction, 1);
  attach(c.key2, &ControlPanel::keyboardAction, 2);
  attach(c.reload_button, &ControlPanel::reload, 0);
  attach(c.setup_button, &ControlPanel::setup, 0);
  program.profiles.setSwitchNotice([this] { profileSwitched(); });
  mirrorSwitches(c, program.switches);
  c.log_display->buffer(buffers.log);
  c.spare_display->buffer(buffers.spare);
  c.port1->value("2001");
  c.port2->value("2002");
  phone_ = std::make_unique<PhonePage>(program, c);
}

void* ControlPanel::nativeWindow() const {
  return reinterpret_cast<void*>(fl_xid(controls_.window));
}

void ControlPanel::attach(Fl_Widget* control, void (ControlPanel::*run)(int player), int player) {
  // Each Action has its own heap allocation because the widget keeps the raw pointer: records held
  // by value would move when the vector grows.
  actions_.push_back(std::make_unique<Action>(Action{this, run, player}));
  control->callback(control_callback, actions_.back().get());
}

PlayerControls::Slot ControlPanel::slotOf(int player) {
  PlayerSlot& slot = program_.slot(player);
  // The order follows the fields of PlayerControls::Slot. Capturing `slot` by reference binds to
  // the program's PlayerSlot, not to this function's local name, so the callbacks stay valid after
  // the return as long as the program and the panel live.
  return {[this, player](bool running) { return takePort(player, running); },
          [&slot] { return slot.start(); },
          [this, &slot, player] { slot.stop([this, player] { playerStopped(player); }); },
          [&slot] { return slot.engine().currentRun() != nullptr; }};
}

// Conversion stops at the first character that is no digit: "2001x" gives 2001, text without a
// number gives 0, and "4294967297" gives INT32_MAX instead of wrapping to 1.
std::int32_t portFieldNumber(const char* text) {
  // Where long is wider than 32 bits, saturate as a 32-bit strtol would, so that every
  // platform reads an over-long number alike.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(value);
}

// Skips the same leading blanks and single sign that strtol skips, so the digit test looks at the
// first character strtol would convert. " +2001" passes; "-5" has its digit but fails the range,
// as do "0" and "70000"; empty text stops at the terminator and is refused.
bool servablePort(const char* text) {
  const char* digits = text;
  while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
    ++digits;
  }
  if (*digits == '+' || *digits == '-') {
    ++digits;
  }
  const std::int32_t port = portFieldNumber(text);
  return *digits >= '0' && *digits <= '9' && port >= 1 && port <= 65535;
}

bool ControlPanel::takePort(int player, bool running) {
  SlotEngine& engine = program_.slot(player).engine();
  const char* text = (player == 2 ? controls_.port2 : controls_.port1)->value();
  // The log line opens with at most seven characters of the text, so "123456789" is logged under
  // "1234567" but quoted in full.
  if (!running && !servablePort(text)) {
    // Refused before anything is replaced: the player stays stopped.
    eventLog().append((std::string(text).substr(0, 7) + " cannot serve port \"" + text +
                       "\": type a port number from 1 to 65535\n")
                          .c_str());
    return false;
  }
  engine.setPort(portFieldNumber(text));
  engine.setLogPrefix(text);
  return true;
}

void ControlPanel::startAction(int player) {
  players_[player == 2 ? 1 : 0]->start();
}

void ControlPanel::stopAction(int player) {
  players_[player == 2 ? 1 : 0]->stop();
}

void ControlPanel::joystickAction(int player) {
  switchMode(player, true);
}

void ControlPanel::keyboardAction(int player) {
  switchMode(player, false);
}

// The joy and key buttons are a radio pair: the one clicked stays ticked, the other goes off.
// Both switches let go of what the player holds first (inside the mode change), so nothing
// pressed in one mode waits for a release that would go to the other.
void ControlPanel::switchMode(int player, bool joystick) {
  Fl_Check_Button* joy = player == 2 ? controls_.joy2 : controls_.joy1;
  Fl_Check_Button* key = player == 2 ? controls_.key2 : controls_.key1;
  Fl_Check_Button* clicked = joystick ? joy : key;
  // FLTK toggles a check button before its callback runs, so 0 here means the click fell on the
  // button already ticked. It is ticked again and the mode is left alone, which keeps one of the
  // pair on. Setting value() runs no callback, so neither this nor the clearing below comes back
  // here.
  if (clicked->value() == 0) {
    clicked->value(1);
    return;
  }
  if (joystick) {
    program_.slot(player).enterJoystickMode();
  } else {
    program_.slot(player).leaveJoystickMode();
  }
  (joystick ? key : joy)->value(0);
}

void ControlPanel::aboutAction() {
  eventLog().append(kAboutText);
}

void ControlPanel::reloadAction() {
  // Both loads come before the setup window is told, so that it reads the new values.
  loadConfiguration(program_.configuration, ".", userConfigDirectory());
  program_.profiles.load(userConfigDirectory());
  if (setup_) {
    setup_->reloaded();
  }
}

std::string mainWindowTitle(const std::string& profile) {
  return profile == kDefaultProfileName ? std::string(kMainWindowTitle)
                                        : std::string(kMainWindowTitle) + " - profile " + profile;
}

void ControlPanel::showSwitch() {
  // The title is a temporary string, so the window must take its own copy.
  controls_.window->copy_label(mainWindowTitle(program_.profiles.current()).c_str());
  if (setup_) {
    setup_->switched();
  }
}

void ControlPanel::setupAction() {
  if (!setup_) {
    // Made on first use and then kept, so later calls show the same window. Its reload request
    // comes back through reloadAction, which in turn notifies the window.
    setup_ = std::make_unique<SetupWindow>(program_, phone_->devices(), [this] { reloadAction(); });
  }
  setup_->show(controls_.window);
}

void control_callback(Fl_Widget*, void* action) {
  const auto* run = static_cast<const ControlPanel::Action*>(action);
  (run->panel->*run->run)(run->player);
}

void ControlPanel::shutDown() {
  program_.player1.close();
  program_.player2.close();
  trayIconRemove();
  program_.assist.quit.store(true);
}

void ControlPanel::closeAction() {
  // Without a setup window there is nothing to ask about. In the switch below, `break` goes on to
  // end the process, while `return` leaves the program running.
  const std::vector<int> players = setup_ ? setup_->unsavedPlayers() : std::vector<int>{};
  if (!players.empty()) {
    switch (askAboutUnsaved(unsavedQuestion(players), *controls_.window)) {
      case UnsavedAnswer::kSave:
        if (setup_->saveChanges()) {
          break;
        }
        setup_->show(controls_.window);
        return;
      case UnsavedAnswer::kDiscard:
        setup_->discardChanges();
        break;
      case UnsavedAnswer::kCancel:
        setup_->show(controls_.window);
        return;
    }
  }
  endProcess();
}

void ControlPanel::endAction() {
  // Must come before endProcess, which runs no destructors that could still store the changes.
  if (setup_) {
    setup_->keepChanges();
  }
  endProcess();
}

// The slots are closed before the log is flushed, so anything logged while closing is still
// included. _Exit neither flushes stdio nor destroys objects, so whatever must be released or
// written has to be done before it.
void ControlPanel::endProcess() {
  shutDown();
  // A coalesced line's count would be lost with the process.
  flushLogBeforeExit();
  // Worker threads may still be running on the program's records: end the process without
  // running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

// This replaces FLTK's default window callback, which would hide the window, so a cancelled close
// leaves it open.
void window_close_callback(Fl_Widget*, void* panel) {
  static_cast<ControlPanel*>(panel)->closeAction();
}

}  // namespace vorlap
