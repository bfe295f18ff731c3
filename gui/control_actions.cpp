#include "gui/control_actions.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/main_window.h"
#include "gui/setup_window.h"
#include "gui/tray_icon.h"
#include "log/event_log.h"
#include "mapping/config_files.h"

namespace vorlap {

const char* const kAboutText =
    "\n"
    "VorlapWin\n"
    "This app is used to control WINDOWS(keyboard, joystick, mouse) from \n"
    "VorlapDS, Vorlap3DS, VorlapAND, kesmova(win, linux, mac)\n"
    "0.7.0 60/08/30\n"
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

namespace {

// Written once before the event loop runs, read by the actions on the GUI thread.
Program* attached = nullptr;

struct PlayerControls {
  Fl_Button* start;
  Fl_Button* stop;
  Fl_Check_Button* joy;
  Fl_Check_Button* key;
  Fl_Input* port;
};

PlayerControls controls(int player) {
  if (player == 2) {
    return {start2, stop2, joy2, key2, port2};
  }
  return {start1, stop1, joy1, key1, port1};
}

}  // namespace

void attachProgram(Program& program) {
  attached = &program;
}

std::int32_t portNumber(const char* text) {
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

bool servablePort(const char* text) {
  const char* digits = text;
  while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
    ++digits;
  }
  if (*digits == '+' || *digits == '-') {
    ++digits;
  }
  const std::int32_t port = portNumber(text);
  return *digits >= '0' && *digits <= '9' && port >= 1 && port <= 65535;
}

void startAction(int player) {
  const PlayerControls c = controls(player);
  SlotEngine& engine = attached->slot(player).engine();
  const char* text = c.port->value();
  if (c.start->value() != 1 && !servablePort(text)) {
    // Refused before anything is replaced: the player stays stopped.
    eventLog().append((std::string(text).substr(0, 7) + " cannot serve port \"" + text +
                       "\": type a port number from 1 to 65535\n")
                          .c_str());
    return;
  }
  engine.setPort(portNumber(text));
  engine.setLogPrefix(text);
  if (c.start->value() == 1) {
    return;
  }
  // Shows running only once both the presence listener and the receive loop have their
  // sockets; a failed start has already ended what it started.
  if (attached->slot(player).start()) {
    c.start->value(1);
    c.stop->value(0);
  }
}

void stopAction(int player) {
  const PlayerControls c = controls(player);
  if (c.stop->value() == 1) {
    return;
  }
  c.start->value(0);
  c.stop->value(1);
  attached->slot(player).close();
}

void stoppedAction(int player) {
  if (attached->slot(player).engine().currentRun()) {
    return;
  }
  const PlayerControls c = controls(player);
  c.start->value(0);
  c.stop->value(1);
}

// Both switches let go of what the player holds first (inside the mode change), so nothing
// pressed in one mode waits for a release that would go to the other.
void joystickAction(int player) {
  const PlayerControls c = controls(player);
  if (c.joy->value() == 0) {
    c.joy->value(1);
    return;
  }
  attached->slot(player).enterJoystickMode();
  c.key->value(0);
}

void keyboardAction(int player) {
  const PlayerControls c = controls(player);
  if (c.key->value() == 0) {
    c.key->value(1);
    return;
  }
  attached->slot(player).leaveJoystickMode();
  c.joy->value(0);
}

void aboutAction() {
  eventLog().append(kAboutText);
}

void reloadAction() {
  loadConfiguration(attached->configuration, ".", userConfigDirectory());
  attached->profiles.load(userConfigDirectory());
  setupWindowReloaded();
}

void setupAction() {
  showSetupWindow(*attached, main_window);
}

void control_callback(Fl_Widget* widget, void*) {
  const char* label = widget->label();
  if (label == nullptr) {
    return;
  }
  struct Action {
    const char* label;
    void (*run)(int player);
    int player;
  };
  static const Action kActions[] = {
      {"start", startAction, 1},
      {"stop", stopAction, 1},
      {"start2", startAction, 2},
      {"stop2", stopAction, 2},
      {"about", [](int) { aboutAction(); }, 0},
      {"joy1", joystickAction, 1},
      {"joy2", joystickAction, 2},
      {"key1", keyboardAction, 1},
      {"key2", keyboardAction, 2},
      {"reload_config", [](int) { reloadAction(); }, 0},
      {"setup", [](int) { setupAction(); }, 0},
  };
  for (const Action& action : kActions) {
    if (std::strcmp(label, action.label) == 0) {
      action.run(action.player);
      return;
    }
  }
}

void shutDown() {
  attached->player1.close();
  attached->player2.close();
  trayIconRemove();
  attached->assist.quit.store(true);
}

void window_close_callback(Fl_Widget*, void*) {
  shutDown();
  // A coalesced line's count would be lost with the process.
  flushLogBeforeExit();
  // Worker threads may still be running on the program's records: end the process without
  // running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vorlap
