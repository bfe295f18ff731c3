#include "programs/vorlap_win/startup.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "gui/control_actions.h"
#include "gui/exit_signals.h"
#include "gui/fltk_log_sink.h"
#include "gui/main_window.h"
#include "gui/tray_icon.h"
#include "gui/window_icon.h"
#include "log/event_log.h"
#include "mapping/config_files.h"
#include "web/program_pads.h"
#include "web/web_server.h"

#ifdef VORLAP_HAVE_QR
#include "gui/qr_code.h"
#endif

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

// An exit signal ends the program as closing its window does.
void closeProgram() {
  window_close_callback(nullptr, nullptr);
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

// Room at the window's right for the QR code of the phone page.
constexpr int kQrSide = 150;

#ifdef VORLAP_HAVE_QR
// The phone page's code as the window shows it: the QR code of the paired address and the
// code below it, brought up to date on the GUI thread when the server draws a new code.
struct PairingView {
  web::WebServer* server = nullptr;
  QrCodeView* qr = nullptr;
  Fl_Box* caption = nullptr;
};

void showPairing(void* data) {
  auto* view = static_cast<PairingView*>(data);
  if (view->qr == nullptr) {
    return;
  }
  view->qr->setText(view->server->pairedAddress());
  view->qr->redraw();
  view->caption->copy_label(("phone page\npairing code " + view->server->code()).c_str());
}
#endif

// The phone page's server, started before the window is shown so that the window has its
// QR code from the first frame. Never stopped: it serves until the process ends, and the end
// of each socket lets go of what it held.
void startWebPage(Program& program, Fl_Window* window, const StartOptions& options) {
  auto* pads = new web::ProgramPads(program);
  auto* server = new web::WebServer(*pads);
  web::WebSettings settings;
  settings.port = std::to_string(options.webPort);
  if (options.senders) {
    settings.senders = options.senders();
  }
#ifdef VORLAP_HAVE_QR
  auto* view = new PairingView;
  view->server = server;
  server->setCodeChanged([view] { Fl::awake(showPairing, view); });
#endif
  if (!server->start(settings)) {
    return;
  }
#ifdef VORLAP_HAVE_QR
  window->size(window->w() + kQrSide, window->h());
  window->begin();
  view->qr = new QrCodeView(kMainWindowWidth, 5, kQrSide - 5, kQrSide - 5);
  view->qr->tooltip("scan with a phone's camera to play on it");
  view->caption = new Fl_Box(kMainWindowWidth, kQrSide, kQrSide - 5, 40);
  view->caption->labelsize(11);
  showPairing(view);
  window->end();
#else
  static_cast<void>(window);
#endif
}

void* nativeHandle(Fl_Window* window) {
  return reinterpret_cast<void*>(fl_xid(window));
}

// On the GUI thread, for a player whose worker failed.
void showStopped(void* player) {
  stoppedAction(static_cast<int>(reinterpret_cast<std::intptr_t>(player)));
}

// What the players' engines and the MouseMover report from their threads.
void wireFailures(Program& program) {
  for (const int player : {1, 2}) {
    program.slot(player).engine().setStoppedNotice([player] {
      Fl::awake(showStopped, reinterpret_cast<void*>(static_cast<std::intptr_t>(player)));
    });
  }
  program.assist.setFailureHandler([&program](int player, const std::string& what) {
    if (player == 1 || player == 2) {
      program.slot(player).engine().workerFailed("pointer motion", what);
    } else {
      eventLog().append(("pointer motion failed: " + what + "\n").c_str());
    }
  });
}

}  // namespace

void startUp(Program& program, int argc, char** argv, const StartOptions& options) {
  // Held by the GUI thread from here on; FLTK releases it while it waits for events.
  Fl::lock();

  eventLog().setUserThread(std::this_thread::get_id());
  createLogBuffers();
  // Never destroyed, like the log it serves. The display follows new lines once it exists.
  auto* sink = new FltkLogSink(log_buffer);
  eventLog().setSink(sink);
  attachProgram(program);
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

  Fl_Window* window = buildMainWindow();
  window->xclass(kVorlapWinWindowClass);
  setWindowIcon(window);
  if (options.webPort != 0) {
    startWebPage(program, window, options);
  }
  window->position(Fl::x() + Fl::w() - window->w(), Fl::y() + Fl::h() - window->h());
  window->label(kMainWindowTitle);
  window->callback(window_close_callback);
  Fl_Widget* const buttons[] = {start1, stop1, start2, stop2,         about_button, joy1,
                                joy2,   key1,  key2,   reload_button, setup_button};
  for (Fl_Widget* button : buttons) {
    button->callback(control_callback);
  }
  mirrorSwitches(program.switches);
  stop1->value(1);
  stop2->value(1);
  log_display->buffer(log_buffer);
  sink->follow(log_display);
  spare_display->buffer(spare_buffer);
  port1->value("2001");
  port2->value("2002");
  Fl::add_handler(system_event_handler);

  window->show(argc, argv);
  if (options.windowShown != nullptr) {
    options.windowShown();
  }
  if (options.minimized) {
    window->iconize();
  }
  main_window_native = nativeHandle(window);

  setInitialMode(program.player1.mapper(), key1, joy1);
  setInitialMode(program.player2.mapper(), key2, joy2);
  eventLog().append(options.notes.c_str());
  logJoystickProblem(program);
  // After the lines of the desktop's output, which follow the files' summary.
  if (!options.profile.empty()) {
    program.profiles.pin(options.profile);
  }
  program.profiles.load(userConfigDirectory());
  if (options.setup) {
    setupAction();
  }

  trayIconAdd(main_window_native);
  try {
    std::thread(mouseMover, std::ref(program.assist)).detach();
  } catch (const std::system_error&) {
    // Without the thread the pointer stays where the sticks leave it; keys and buttons work.
  }
  for (int player = 1; player <= 2; ++player) {
    if (options.startPlayers[player - 1]) {
      startAction(player);
    }
  }
}

int runVorlapWin(Platform& platform, int argc, char** argv, const StartOptions& options) {
  // Never destroyed, as its threads may outlive every other part of the program.
  Program& program = *new Program(platform);
  startUp(program, argc, argv, options);
  takeExitSignals(closeProgram, options.letGo);
  return Fl::run();
}

}  // namespace vorlap
