#pragma once
// The main window of VorlapWin: its widget tree, the handles of its controls and the log's
// buffers. What the controls do is the control panel's (control_panel.h).

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Input;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Window;

#include "cli/versions.h"

namespace vorlap {

struct Switches;

// The players' controls, then the phone page's panel at the right.
constexpr int kPhonePanelX = 428;
constexpr int kPhonePanelWidth = 150;
constexpr int kMainWindowWidth = kPhonePanelX + kPhonePanelWidth;
constexpr int kMainWindowHeight = 333;
// Where the panel shows the page's QR code: a square under the switch.
constexpr int kPhoneQrX = kPhonePanelX + 5;
constexpr int kPhoneQrY = 28;
constexpr int kPhoneQrSide = 140;
inline constexpr const char* kMainWindowTitle = "VorlapWin " VORLAPWIN_SERIES " (server)";
// Under the phone page's switch while the page is off.
inline constexpr const char* kPhonePageOffText =
    "off: turn it on, and a\nphone's browser plays\nas a hand-held";

// The log's buffer behind EventLog and the spare buffer that nothing writes, both made empty
// (requested size 0, preferred gap 1024) before the window, so that the first lines have
// somewhere to go. Never destroyed, like the log they serve.
struct LogBuffers {
  Fl_Text_Buffer* log;
  Fl_Text_Buffer* spare;
};
LogBuffers createLogBuffers();

// The handles of the window's controls, in the order the window makes them. Written once
// while the window is built and only read afterwards, on the GUI thread; the window's owner
// keeps them.
struct MainWindowControls {
  Fl_Window* window;
  Fl_Text_Display* log_display;
  Fl_Button* about_button;
  Fl_Counter* turbo_x;
  Fl_Counter* turbo_y;
  Fl_Counter* turbo_a;
  Fl_Counter* turbo_b;
  Fl_Button* reload_button;
  // Opens the setup window (keys and clients).
  Fl_Button* setup_button;
  Fl_Text_Display* spare_display;
  Fl_Check_Button* udlr_to_mouse;
  Fl_Counter* mouse_speed;
  Fl_Check_Button* udlr_lclick;
  Fl_Check_Button* udlr_combine;
  Fl_Check_Button* ybxa_save_click;
  Fl_Check_Button* ybxa_by_position;
  Fl_Check_Button* ybxa_by_press;
  Fl_Check_Button* ybxa_combine;
  Fl_Check_Button* pad_detect_color;
  Fl_Check_Button* pad_lclick;
  Fl_Check_Button* pad_to_mouse;
  Fl_Button* start1;
  Fl_Button* stop1;
  Fl_Check_Button* joy1;
  Fl_Check_Button* key1;
  Fl_Input* port1;
  Fl_Button* start2;
  Fl_Button* stop2;
  Fl_Check_Button* joy2;
  Fl_Check_Button* key2;
  Fl_Input* port2;
  Fl_Check_Button* select_start_combine;
  // The phone page: its switch, and under the QR code the pairing code and the address.
  Fl_Check_Button* phone_page;
  Fl_Box* phone_caption;
};

// Creates the window and its widget tree in creation order with every setting and returns
// the handles. Callbacks, buffers and texts are attached by the window's owner.
MainWindowControls buildMainWindow();

// Keeps the thread-safe copies that worker threads read current: each switch and counter of
// `controls` that the mapping reads gets a callback that stores its value into `switches` on
// every change, and the copies take the widgets' present values now.
void mirrorSwitches(const MainWindowControls& controls, Switches& switches);

}  // namespace vorlap
