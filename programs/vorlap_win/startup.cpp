#include "programs/vorlap_win/startup.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "gui/control_panel.h"
#include "gui/exit_signals.h"
#include "gui/fltk_log_sink.h"
#include "gui/tray_icon.h"
#include "log/event_log.h"
#include "mapping/config_files.h"

namespace vorlap {

namespace {

// Both players begin in keyboard-and-mouse mode; a device acquired by the probe only makes
// the player's joy button available.
void setInitialMode(ButtonMapper& mapper, Fl_Check_Button* key, Fl_Check_Button* joy) {
  key->value(1);
  if (mapper.joystickAvailable()) {
    mapper.leaveJoystickMode();
  } else {
    joy->deactivate();
  }
}

// Why the joy buttons are greyed out, once: both devices share the reason.
void logJoystickProblem(Program& program) {
  if (program.player1.mapper().joystickAvailable() &&
      program.player2.mapper().joystickAvailable()) {
    return;
  }
  const std::string problem = program.platform.joystickProblem();
  if (!problem.empty()) {
    eventLog().append(("joystick unavailable: " + problem + "\n").c_str());
  }
}

// What the MouseMover reports from its thread.
void wireFailures(Program& program) {
  program.assist.setFailureHandler([&program](int player, const std::string& what) {
    if (player == 1 || player == 2) {
      program.slot(player).engine().workerFailed("pointer motion", what);
    } else {
      eventLog().append(("pointer motion failed: " + what + "\n").c_str());
    }
  });
}

}  // namespace

ControlPanel& startUp(Program& program, int argc, char** argv, const StartOptions& options) {
  // Held by the GUI thread from here on; FLTK releases it while it waits for events.
  Fl::lock();

  eventLog().setUserThread(std::this_thread::get_id());
  const LogBuffers buffers = createLogBuffers();
  // Never destroyed, like the log it serves. The display follows new lines once it exists.
  auto* sink = new FltkLogSink(buffers.log);
  eventLog().setSink(sink);
  program.player1.setConnectionNotice(trayConnectionNotice);
  program.player2.setConnectionNotice(trayConnectionNotice);
  if (options.senders) {
    program.player1.engine().setAllowedSenders(options.senders);
    program.player2.engine().setAllowedSenders(options.senders);
  }
  program.player1.engine().setReleaseAfter(options.releaseAfter);
  program.player2.engine().setReleaseAfter(options.releaseAfter);
  wireFailures(program);

  loadConfiguration(program.configuration, ".", userConfigDirectory());

  program.player1.mapper().enterJoystickMode();
  program.player2.mapper().enterJoystickMode();

  auto& panel = *new ControlPanel(program, buffers);
  const MainWindowControls& c = panel.controls();
  Fl_Window* window = panel.window();
  panel.phonePage().configure(options.webPort != 0 ? options.webPort : PhonePage::kDefaultPort,
                              options.senders, userConfigDirectory());
  window->position(Fl::x() + Fl::w() - window->w(), Fl::y() + Fl::h() - window->h());
  sink->follow(c.log_display);
  Fl::add_handler(system_event_handler);

  window->show(argc, argv);
  if (options.windowShown != nullptr) {
    options.windowShown();
  }
  if (options.minimized) {
    window->iconize();
  }

  setInitialMode(program.player1.mapper(), c.key1, c.joy1);
  setInitialMode(program.player2.mapper(), c.key2, c.joy2);
  eventLog().append(options.notes.c_str());
  logJoystickProblem(program);
  // After the lines of the desktop's output, which follow the files' summary.
  if (!options.profile.empty()) {
    program.profiles.pin(options.profile);
  }
  program.profiles.load(userConfigDirectory());
  if (options.setup) {
    panel.setupAction();
  }

  trayIconAdd(panel.nativeWindow());
  try {
    std::thread(mouseMover, std::ref(program.assist)).detach();
  } catch (const std::system_error& e) {
    eventLog().append((std::string("pointer motion unavailable: no thread for it (") + e.what() +
                       "): the direction pad and the sticks cannot move the pointer; keys and "
                       "buttons work\n")
                          .c_str());
  }
  for (int player = 1; player <= 2; ++player) {
    if (options.startPlayers[player - 1]) {
      panel.startAction(player);
    }
  }
  // Last, so that its address and code are the lines in view at the end of the log.
  panel.phonePage().begin(options.webPort != 0 || program.profiles.phonePageRemembered());
  return panel;
}

int runVorlapWin(Platform& platform, int argc, char** argv, const StartOptions& options) {
  // Never destroyed, as its threads may outlive every other part of the program.
  Program& program = *new Program(platform);
  ControlPanel& panel = startUp(program, argc, argv, options);
  // An exit signal ends the program as closing its window does, but cannot wait for an
  // answer to the question about unsaved keys.
  takeExitSignals([&panel] { panel.endAction(); }, options.letGo);
  return Fl::run();
}

}  // namespace vorlap
