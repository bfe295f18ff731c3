#include "gui/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <atomic>

#include "mapping/switches.h"
#include "net/pad_packet.h"

namespace vorlap {

namespace {

constexpr int kDefaultSize = 0;  // keep FLTK's default label size
// Labels that would not fit their fixed widgets at the usual size, or would run into a
// neighbour's check mark, are a size or so smaller so that the whole text stays readable;
// player 2's mode buttons match player 1's.
constexpr int kSmallSize = 11;
// "detect color" ends two pixels short of the check mark of "+Lclick" only at this size.
constexpr int kSmallerSize = 10;

const char* const kCombineTip = "extend by L1, R1 + YBXA (L1, R1 disable)";

// FLTK keeps the pointers to the label and the tip instead of copying the texts, so both must
// outlive the button; the callers pass literals or kCombineTip. A labelSize of kDefaultSize is a
// marker that skips the labelsize call, not a size in itself. Setting the value here runs no
// callback, which is why mirror stores the starting value itself.
Fl_Check_Button* checkButton(int x, int y, int w, int h, const char* label, int labelSize,
                             int value, const char* tip) {
  auto* button = new Fl_Check_Button(x, y, w, h, label);
  button->down_box(FL_DOWN_BOX);
  if (labelSize != kDefaultSize) {
    button->labelsize(labelSize);
  }
  button->value(value);
  button->tooltip(tip);
  return button;
}

Fl_Counter* turboCounter(int x, int y, int w, int h, const char* label) {
  auto* counter = new Fl_Counter(x, y, w, h, label);
  // A plain label: FLTK ends a label on the left 3 pixels short of its widget, and a shadow
  // label's shadow, 2 pixels right of the text, would sit against the arrow buttons.
  counter->range(0, 4);
  counter->step(1, 1);
  counter->value(0);
  counter->align(FL_ALIGN_LEFT);
  return counter;
}

// The Fl_Group constructor makes the new group current, so the widgets created next become its
// children. Each call needs a matching Fl_Group::current()->end(), which makes the window current
// again; without it the next group would be nested inside this one.
Fl_Group* group(int x, int y, int w, int h, const char* label, Fl_Boxtype box) {
  auto* g = new Fl_Group(x, y, w, h, label);
  g->box(box);
  return g;
}

Fl_Input* portField(int x, int y, int w, int h) {
  auto* input = new Fl_Input(x, y, w, h);
  input->labelsize(12);
  input->textsize(12);
  return input;
}

// The cast from void* is unchecked: `field` must point to a std::atomic<int>. The mirror overload
// for check buttons is what pairs this callback with the right type.
void check_mirror_callback(Fl_Widget* widget, void* field) {
  static_cast<std::atomic<int>*>(field)->store(static_cast<Fl_Button*>(widget)->value());
}

// The counterpart for counters, whose value is a double, so `field` must point to a
// std::atomic<double>.
void counter_mirror_callback(Fl_Widget* widget, void* field) {
  static_cast<std::atomic<double>*>(field)->store(static_cast<Fl_Counter*>(widget)->value());
}

// The widget keeps the address of `field`, so the atomic must live as long as the button can run
// its callback. A widget has one callback: setting another on this button later would end the
// copying. The store afterwards is needed because the callback runs only once the user changes
// something.
void mirror(Fl_Check_Button* button, std::atomic<int>& field) {
  button->callback(check_mirror_callback, &field);
  field.store(button->value());
}

void mirror(Fl_Counter* counter, std::atomic<double>& field) {
  counter->callback(counter_mirror_callback, &field);
  field.store(counter->value());
}

}  // namespace

LogBuffers createLogBuffers() {
  return {new Fl_Text_Buffer(0, 1024), new Fl_Text_Buffer(0, 1024)};
}

MainWindowControls buildMainWindow() {
  MainWindowControls c{};
  c.window = new Fl_Window(kMainWindowWidth, kMainWindowHeight);

  c.log_display = new Fl_Text_Display(0, 113, 260, 217);
  c.log_display->labelsize(10);
  c.log_display->textsize(10);
  // A long line (the advice after an [X]) is read whole, without scrolling sideways.
  c.log_display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);

  c.about_button = new Fl_Button(0, 82, 115, 28, "about");

  group(265, 239, 160, 92, "turbo", FL_GTK_DOWN_FRAME);
  c.turbo_x = turboCounter(308, 244, 75, 20, "X");
  c.turbo_y = turboCounter(285, 264, 75, 20, "Y");
  c.turbo_a = turboCounter(340, 285, 85, 20, "A");
  c.turbo_b = turboCounter(310, 306, 75, 20, "B");
  Fl_Group::current()->end();

  c.reload_button = new Fl_Button(115, 83, 95, 27, "reload_config");
  c.reload_button->labelsize(13);
  // In the free space between "reload_config" and the log's right edge.
  c.setup_button = new Fl_Button(212, 83, 48, 27, "setup");
  c.setup_button->labelsize(13);
  c.setup_button->tooltip("keys of each player by name, and the clients of each player");

  c.spare_display = new Fl_Text_Display(0, 120, 5, 15);

  // Its label sits between the window's top edge and the group.
  group(265, 14, 160, 56, "u d l r", FL_GTK_DOWN_FRAME)->labelsize(13);
  // Clear of the check mark of "+Lclick", which starts 2 pixels into its widget whatever
  // its size.
  c.udlr_to_mouse = checkButton(270, 32, 76, 19, "to mouse", kSmallSize, 0,
                                "use UDLR control mouse,R1 for center,R1+UDLR move mouse on grid "
                                "(+ click),R2+UDLR directly move");
  c.mouse_speed = new Fl_Counter(325, 50, 80, 17, "speed");
  c.mouse_speed->labelsize(12);
  c.mouse_speed->range(1, 4);
  c.mouse_speed->step(1, 1);
  c.mouse_speed->value(3);
  c.mouse_speed->textsize(12);
  c.mouse_speed->align(FL_ALIGN_LEFT);
  c.mouse_speed->tooltip("adjust mouse speed");
  // The size of its neighbours and of the circlepad's "+Lclick".
  c.udlr_lclick =
      checkButton(340, 35, 70, 15, "+Lclick", 12, 1, "when press R1,R2 follow by Lclick");
  c.udlr_combine = checkButton(270, 17, 140, 15, "combine with L1, R1", kSmallSize, 0, kCombineTip);
  Fl_Group::current()->end();

  group(265, 86, 160, 52, "y b x a", FL_GTK_DOWN_BOX);
  c.ybxa_save_click = checkButton(265, 119, 125, 18, "if click, save x,y", 12, 0,
                                  "when clicked, save position x,y to config_click.txt");
  c.ybxa_save_click->deactivate();
  c.ybxa_by_position =
      checkButton(335, 86, 90, 21, "by position", 12, 0,
                  "when press YBXA, double click at position from config_click.txt");
  c.ybxa_by_position->deactivate();
  c.ybxa_by_press = checkButton(265, 86, 75, 21, "by press", 12, 1,
                                "when press YBXA, press button from config_pressX.txt");
  c.ybxa_by_press->deactivate();
  c.ybxa_combine =
      checkButton(265, 105, 140, 15, "combine with L1, R1", kSmallSize, 0, kCombineTip);
  Fl_Group::current()->end();

  group(265, 189, 160, 34, "circlepad", FL_GTK_DOWN_FRAME);
  c.pad_detect_color =
      checkButton(267, 206, 90, 14, "detect color", kSmallerSize, 0,
                  "when use circlepad, it detect pixel (bgr) from config_color.txt. "
                  "it can get pixel from the screen and save to config_color.txt "
                  "by press start+A.");
  c.pad_lclick = checkButton(348, 207, 64, 15, "+Lclick", 12, 1, "Lclick when found color");
  c.pad_to_mouse = checkButton(267, 189, 103, 19, "to mouse", 12, 0, "control mouse");
  Fl_Group::current()->end();

  group(0, 1, 260, 40, nullptr, FL_GTK_DOWN_BOX);
  c.start1 = new Fl_Button(3, 8, 60, 25, "start");
  c.stop1 = new Fl_Button(64, 8, 55, 25, "stop");
  c.joy1 = checkButton(213, 16, 40, 25, "joy1", kSmallSize, 0, "joystick");
  c.key1 = checkButton(171, 16, 45, 25, "key1", kSmallSize, 0, "keyboard+mouse");
  c.port1 = portField(125, 16, 45, 18);
  Fl_Group::current()->end();

  group(0, 39, 260, 38, nullptr, FL_GTK_DOWN_FRAME);
  c.start2 = new Fl_Button(2, 47, 60, 23, "start2");
  c.stop2 = new Fl_Button(63, 47, 55, 23, "stop2");
  c.joy2 = checkButton(213, 53, 40, 24, "joy2", kSmallSize, 0, "joystick");
  c.key2 = checkButton(170, 52, 50, 25, "key2", kSmallSize, 0, "keyboard+mouse");
  c.port2 = portField(123, 52, 45, 18);
  Fl_Group::current()->end();

  group(265, 154, 160, 18, "select start", FL_GTK_DOWN_BOX);
  c.select_start_combine =
      checkButton(265, 156, 140, 15, "combine with L1, R1", kSmallSize, 0, kCombineTip);
  Fl_Group::current()->end();

  c.phone_page = checkButton(kPhoneQrX, 4, kPhoneQrSide, 20, "phone page", kDefaultSize, 0,
                             "serve the phone page: a phone's browser plays as a hand-held");
  c.phone_caption = new Fl_Box(kPhonePanelX, kPhoneQrY + kPhoneQrSide + 2, kPhonePanelWidth, 48);
  c.phone_caption->labelsize(11);
  c.phone_caption->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  c.phone_caption->label(kPhonePageOffText);

  c.window->end();
  return c;
}

void mirrorSwitches(const MainWindowControls& c, Switches& s) {
  mirror(c.udlr_to_mouse, s.udlrToMouse);
  mirror(c.udlr_lclick, s.udlrLclick);
  mirror(c.udlr_combine, s.udlrCombine);
  mirror(c.mouse_speed, s.mouseSpeed);
  mirror(c.ybxa_combine, s.ybxaCombine);
  mirror(c.select_start_combine, s.selectStartCombine);
  mirror(c.pad_to_mouse, s.padToMouse);
  mirror(c.pad_detect_color, s.padDetectColor);
  mirror(c.pad_lclick, s.padLclick);
  mirror(c.turbo_y, s.turbo.rate[kY - kFirstFaceCode]);
  mirror(c.turbo_b, s.turbo.rate[kB - kFirstFaceCode]);
  mirror(c.turbo_x, s.turbo.rate[kX - kFirstFaceCode]);
  mirror(c.turbo_a, s.turbo.rate[kA - kFirstFaceCode]);
}

}  // namespace vorlap
