#include "win/link/startup.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdint>
#include <system_error>
#include <thread>

#include "protocol/event_log.h"
#include "protocol/fltk_log_sink.h"
#include "win/link/player_slot.h"
#include "win/mapping/mouse_assist.h"
#include "win/panel/control_actions.h"
#include "win/panel/main_window.h"
#include "win/panel/tray_icon.h"
#include "win/platform/platform.h"

namespace vorlap {

namespace {

// Both players begin in keyboard-and-mouse mode; a device acquired by the probe only makes
// the player's joy button available.
void setInitialMode(int player, Fl_Check_Button* key, Fl_Check_Button* joy) {
  ButtonMapper& mapper = playerSlot(player).mapper;
  key->value(1);
  if (mapper.joystickAvailable.load() == 1) {
    mapper.leaveJoystickMode();
    mapper.playerNumber.store(static_cast<std::uint16_t>(player));
  } else {
    joy->deactivate();
  }
}

void* nativeHandle(Fl_Window* window) {
  return reinterpret_cast<void*>(fl_xid(window));
}

}  // namespace

void startUp(int argc, char** argv) {
  // Held by the GUI thread from here on; FLTK releases it while it waits for events.
  Fl::lock();

  createLogBuffers();
  // Never destroyed, like the log it serves.
  eventLog().setSink(new FltkLogSink(log_buffer));
  setConnectionNotice(trayConnectionNotice);

  mouseAssist().loadConfiguration();
  mouseAssist().setDesktop(platform().desktopRect());

  for (int player = 1; player <= 2; ++player) {
    ButtonMapper& mapper = playerSlot(player).mapper;
    mapper.playerNumber.store(static_cast<std::uint16_t>(player));
    mapper.enterJoystickMode();
  }

  Fl_Window* window = buildMainWindow();
  window->position(Fl::x() + Fl::w() - window->w(), Fl::y() + Fl::h() - window->h());
  window->label(kMainWindowTitle);
  window->callback(window_close_callback);
  Fl_Widget* const buttons[] = {start1, stop1, start2, stop2, about_button,
                                joy1,   joy2,  key1,   key2,  reload_button};
  for (Fl_Widget* button : buttons) {
    button->callback(control_callback);
  }
  mirrorSwitches();
  stop1->value(1);
  stop2->value(1);
  log_display->buffer(log_buffer);
  spare_display->buffer(spare_buffer);
  port1->value("2001");
  port2->value("2002");
  Fl::add_handler(system_event_handler);

  window->show(argc, argv);
  main_window_native = nativeHandle(window);

  setInitialMode(1, key1, joy1);
  setInitialMode(2, key2, joy2);

  trayIconAdd(main_window_native);
  try {
    std::thread(mouseMover).detach();
  } catch (const std::system_error&) {
    // Without the thread the pointer stays where the sticks leave it; keys and buttons work.
  }
}

int runVorlapWin(int argc, char** argv) {
  startUp(argc, argv);
  return Fl::run();
}

}  // namespace vorlap
