#pragma once
// The main window of VorlapWin and the process-wide handles of its controls. The handles are
// written once while the window is built and only read afterwards, on the GUI thread.

class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Input;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Window;

namespace vorlap {

struct Switches;

constexpr int kMainWindowWidth = 428;
constexpr int kMainWindowHeight = 333;
inline constexpr const char* kMainWindowTitle = "VorlapWin 0.7 (server)";

extern Fl_Window* main_window;
// The shown window's native handle (fl_xid), for the tray icon.
extern void* main_window_native;

// The log buffer behind EventLog and the spare buffer that nothing writes.
extern Fl_Text_Buffer* log_buffer;
extern Fl_Text_Buffer* spare_buffer;

extern Fl_Text_Display* log_display;
extern Fl_Button* about_button;
extern Fl_Counter* turbo_x;
extern Fl_Counter* turbo_y;
extern Fl_Counter* turbo_a;
extern Fl_Counter* turbo_b;
extern Fl_Button* reload_button;
// Opens the setup window (keys and clients).
extern Fl_Button* setup_button;
extern Fl_Text_Display* spare_display;
extern Fl_Check_Button* udlr_to_mouse;
extern Fl_Counter* mouse_speed;
extern Fl_Check_Button* udlr_lclick;
extern Fl_Check_Button* udlr_combine;
extern Fl_Check_Button* ybxa_save_click;
extern Fl_Check_Button* ybxa_by_position;
extern Fl_Check_Button* ybxa_by_press;
extern Fl_Check_Button* ybxa_combine;
extern Fl_Check_Button* pad_detect_color;
extern Fl_Check_Button* pad_lclick;
extern Fl_Check_Button* pad_to_mouse;
extern Fl_Button* start1;
extern Fl_Button* stop1;
extern Fl_Check_Button* joy1;
extern Fl_Check_Button* key1;
extern Fl_Input* port1;
extern Fl_Button* start2;
extern Fl_Button* stop2;
extern Fl_Check_Button* joy2;
extern Fl_Check_Button* key2;
extern Fl_Input* port2;
extern Fl_Check_Button* select_start_combine;

// Creates both buffers empty (requested size 0, preferred gap 1024); before the window.
void createLogBuffers();

// Creates the window and its widget tree in creation order with every setting, fills the
// handles and returns the window. Callbacks, buffers and texts are attached by start-up.
Fl_Window* buildMainWindow();

// Keeps the thread-safe copies that worker threads read current: each switch and counter the
// mapping reads gets a callback that stores its value into `switches` on every change, and
// the copies take the widgets' present values now.
void mirrorSwitches(Switches& switches);

}  // namespace vorlap
