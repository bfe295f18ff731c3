// The main window's widget tree, and clicks on its switches reaching the copies that worker
// threads read.
#include "gui/main_window.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <atomic>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/fltk_log_sink.h"
#include "mapping/switches.h"
#include "tests/support/gui_driver.h"
#include "tests/support/label_fit.h"
#include "tests/support/log_view.h"
#include "tests/support/private_x_server.h"

namespace vorlap {
namespace {

using testing::click;
using testing::pumpEvents;

enum Kind { kTextDisplay, kButton, kGroup, kCounter, kCheck, kInput, kBox };

bool isKind(Fl_Widget* w, Kind kind) {
  switch (kind) {
    case kTextDisplay:
      return typeid(*w) == typeid(Fl_Text_Display);
    case kButton:
      return typeid(*w) == typeid(Fl_Button);
    case kGroup:
      return typeid(*w) == typeid(Fl_Group);
    case kCounter:
      return typeid(*w) == typeid(Fl_Counter);
    case kCheck:
      return typeid(*w) == typeid(Fl_Check_Button);
    case kInput:
      return typeid(*w) == typeid(Fl_Input);
    case kBox:
      return typeid(*w) == typeid(Fl_Box);
  }
  return false;
}

// Outside the values it shares a column with: box types start at 0 and the counters run from 0 to
// 4. Only the box column is tested against it. The text size and value columns are read according
// to the row's kind, so kSkip there just fills the place.
constexpr int kSkip = -1;
constexpr const char* kCombineTip = "extend by L1, R1 + YBXA (L1, R1 disable)";

// Filled by position in expectedTree, so a field added or moved here shifts the meaning of the
// values in all the rows.
struct Row {
  const char* name;
  int depth;  // 0 in the window, 1 in a group
  Kind kind;
  const char* label;
  // Relative to the window, also for widgets inside a group, as FLTK groups do not offset their
  // children. turbo_x at 308,244 therefore lies inside the turbo group, which spans 265 to 425
  // across and 239 to 331 down.
  int x, y, w, h;
  int box;  // kSkip where the box is FLTK's default
  int labelSize;
  int textSize;  // kSkip where the widget has no text size
  const char* tooltip;
  int value;  // check buttons and counters; kSkip otherwise
  bool active;
  void* handle;  // the process-wide handle, nullptr for groups
};

std::vector<Row> expectedTree(const MainWindowControls& c) {
  const Kind T = kTextDisplay, B = kButton, G = kGroup, C = kCounter, K = kCheck, I = kInput,
             X = kBox;
  return {
      {"log display", 0, T, nullptr, 0, 113, 260, 217, kSkip, 10, 10, nullptr, kSkip, true,
       c.log_display},
      {"about_button", 0, B, "about", 0, 82, 115, 28, kSkip, 14, kSkip, nullptr, kSkip, true,
       c.about_button},
      {"turbo", 0, G, "turbo", 265, 239, 160, 92, FL_GTK_DOWN_FRAME, 14, kSkip, nullptr, kSkip,
       true, nullptr},
      {"turbo_x", 1, C, "X", 308, 244, 75, 20, kSkip, 14, 14, nullptr, 0, true, c.turbo_x},
      {"turbo_y", 1, C, "Y", 285, 264, 75, 20, kSkip, 14, 14, nullptr, 0, true, c.turbo_y},
      {"turbo_a", 1, C, "A", 340, 285, 85, 20, kSkip, 14, 14, nullptr, 0, true, c.turbo_a},
      {"turbo_b", 1, C, "B", 310, 306, 75, 20, kSkip, 14, 14, nullptr, 0, true, c.turbo_b},
      {"reload_button", 0, B, "reload_config", 115, 83, 95, 27, kSkip, 13, kSkip, nullptr, kSkip,
       true, c.reload_button},
      {"setup_button", 0, B, "setup", 212, 83, 48, 27, kSkip, 13, kSkip,
       "keys of each player by name, and the clients of each player", kSkip, true, c.setup_button},
      {"spare display", 0, T, nullptr, 0, 120, 5, 15, kSkip, 14, 14, nullptr, kSkip, true,
       c.spare_display},
      {"u d l r", 0, G, "u d l r", 265, 14, 160, 56, FL_GTK_DOWN_FRAME, 13, kSkip, nullptr, kSkip,
       true, nullptr},
      {"udlr_to_mouse", 1, K, "to mouse", 270, 32, 76, 19, kSkip, 11, kSkip,
       "use UDLR control mouse,R1 for center,R1+UDLR move mouse on grid (+ click),R2+UDLR "
       "directly move",
       0, true, c.udlr_to_mouse},
      {"mouse_speed", 1, C, "speed", 325, 50, 80, 17, kSkip, 12, 12, "adjust mouse speed", 3, true,
       c.mouse_speed},
      {"udlr_lclick", 1, K, "+Lclick", 340, 35, 70, 15, kSkip, 12, kSkip,
       "when press R1,R2 follow by Lclick", 1, true, c.udlr_lclick},
      {"udlr_combine", 1, K, "combine with L1, R1", 270, 17, 140, 15, kSkip, 11, kSkip, kCombineTip,
       0, true, c.udlr_combine},
      {"y b x a", 0, G, "y b x a", 265, 86, 160, 52, FL_GTK_DOWN_BOX, 14, kSkip, nullptr, kSkip,
       true, nullptr},
      {"ybxa_save_click", 1, K, "if click, save x,y", 265, 119, 125, 18, kSkip, 12, kSkip,
       "when clicked, save position x,y to config_click.txt", 0, false, c.ybxa_save_click},
      {"ybxa_by_position", 1, K, "by position", 335, 86, 90, 21, kSkip, 12, kSkip,
       "when press YBXA, double click at position from config_click.txt", 0, false,
       c.ybxa_by_position},
      {"ybxa_by_press", 1, K, "by press", 265, 86, 75, 21, kSkip, 12, kSkip,
       "when press YBXA, press button from config_pressX.txt", 1, false, c.ybxa_by_press},
      {"ybxa_combine", 1, K, "combine with L1, R1", 265, 105, 140, 15, kSkip, 11, kSkip,
       kCombineTip, 0, true, c.ybxa_combine},
      {"circlepad", 0, G, "circlepad", 265, 189, 160, 34, FL_GTK_DOWN_FRAME, 14, kSkip, nullptr,
       kSkip, true, nullptr},
      {"pad_detect_color", 1, K, "detect color", 267, 206, 90, 14, kSkip, 10, kSkip,
       "when use circlepad, it detect pixel (bgr) from config_color.txt. it can get pixel from the "
       "screen and save to config_color.txt by press start+A.",
       0, true, c.pad_detect_color},
      {"pad_lclick", 1, K, "+Lclick", 348, 207, 64, 15, kSkip, 12, kSkip, "Lclick when found color",
       1, true, c.pad_lclick},
      {"pad_to_mouse", 1, K, "to mouse", 267, 189, 103, 19, kSkip, 12, kSkip, "control mouse", 0,
       true, c.pad_to_mouse},
      {"player-1 row", 0, G, nullptr, 0, 1, 260, 40, FL_GTK_DOWN_BOX, 14, kSkip, nullptr, kSkip,
       true, nullptr},
      {"start1", 1, B, "start", 3, 8, 60, 25, kSkip, 14, kSkip, nullptr, kSkip, true, c.start1},
      {"stop1", 1, B, "stop", 64, 8, 55, 25, kSkip, 14, kSkip, nullptr, kSkip, true, c.stop1},
      {"joy1", 1, K, "joy1", 213, 16, 40, 25, kSkip, 11, kSkip, "joystick", 0, true, c.joy1},
      {"key1", 1, K, "key1", 171, 16, 45, 25, kSkip, 11, kSkip, "keyboard+mouse", 0, true, c.key1},
      {"port1", 1, I, nullptr, 125, 16, 45, 18, kSkip, 12, 12, nullptr, kSkip, true, c.port1},
      {"player-2 row", 0, G, nullptr, 0, 39, 260, 38, FL_GTK_DOWN_FRAME, 14, kSkip, nullptr, kSkip,
       true, nullptr},
      {"start2", 1, B, "start2", 2, 47, 60, 23, kSkip, 14, kSkip, nullptr, kSkip, true, c.start2},
      {"stop2", 1, B, "stop2", 63, 47, 55, 23, kSkip, 14, kSkip, nullptr, kSkip, true, c.stop2},
      {"joy2", 1, K, "joy2", 213, 53, 40, 24, kSkip, 11, kSkip, "joystick", 0, true, c.joy2},
      {"key2", 1, K, "key2", 170, 52, 50, 25, kSkip, 11, kSkip, "keyboard+mouse", 0, true, c.key2},
      {"port2", 1, I, nullptr, 123, 52, 45, 18, kSkip, 12, 12, nullptr, kSkip, true, c.port2},
      {"select start", 0, G, "select start", 265, 154, 160, 18, FL_GTK_DOWN_BOX, 14, kSkip, nullptr,
       kSkip, true, nullptr},
      {"select_start_combine", 1, K, "combine with L1, R1", 265, 156, 140, 15, kSkip, 11, kSkip,
       kCombineTip, 0, true, c.select_start_combine},
      {"phone_page", 0, K, "phone page", 433, 4, 140, 20, kSkip, 14, kSkip,
       "serve the phone page: a phone's browser plays as a hand-held", 0, true, c.phone_page},
      {"phone_caption", 0, X, kPhonePageOffText, 428, 170, 150, 48, kSkip, 11, kSkip, nullptr,
       kSkip, true, c.phone_caption},
  };
}

// Walks depth first and appends each widget before its children, so the turbo group is stored with
// depth 0 and turbo_x follows it with depth 1. It adds to out without clearing it, which the
// recursion relies on.
void flatten(Fl_Group* group, int depth, std::vector<std::pair<Fl_Widget*, int>>& out) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    out.emplace_back(child, depth);
    if (Fl_Group* inner = child->as_group()) {
      // Text displays are groups too (their scrollbars); only real groups hold controls.
      if (typeid(*child) == typeid(Fl_Group)) {
        flatten(inner, depth + 1, out);
      }
    }
  }
}

// Building a std::string from a null pointer is undefined, and comparing two const char* would
// compare addresses. With the text in place of null, a missing label also stays distinct from an
// empty one in a failure message.
std::string text(const char* s) {
  return s == nullptr ? "(none)" : s;
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xserver = new testing::PrivateXServer();
    noDisplay = xserver->problem();
    if (noDisplay.empty()) {
      xserver->makeDefault();
      Fl::lock();
    }
  }
  static void TearDownTestSuite() {
    delete xserver;
    xserver = nullptr;
  }

  // A fresh window per test, shown where the pointer can reach every control.
  void SetUp() override {
    if (!noDisplay.empty()) {
      FAIL() << noDisplay;
    }
    c = buildMainWindow();
    c.window->position(100, 100);
    mirrorSwitches(c, switches_);
    c.window->show();
    testing::pumpUntil([this] { return c.window->visible() != 0; });
    pumpEvents();
  }
  void TearDown() override {
    delete c.window;
    c.window = nullptr;
    pumpEvents();
  }

  // The copies worker threads read; they start off the controls' values, which the mirror
  // must replace.
  Switches switches_;
  // The window's controls, made afresh for each test.
  MainWindowControls c{};

  static testing::PrivateXServer* xserver;
  static std::string noDisplay;
};
testing::PrivateXServer* MainWindowTest::xserver = nullptr;
std::string MainWindowTest::noDisplay;

TEST_F(MainWindowTest, WidgetTreeMatchesTheTableInCreationOrder) {
  EXPECT_EQ(c.window->w(), 578);
  EXPECT_EQ(c.window->h(), 333);
  EXPECT_EQ(c.window->resizable(), nullptr);

  std::vector<std::pair<Fl_Widget*, int>> actual;
  flatten(c.window, 0, actual);
  const std::vector<Row> rows = expectedTree(c);
  ASSERT_EQ(actual.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    Fl_Widget* w = actual[i].first;
    SCOPED_TRACE(std::to_string(i + 1) + ": " + row.name);
    EXPECT_TRUE(isKind(w, row.kind)) << typeid(*w).name();
    EXPECT_EQ(actual[i].second, row.depth);
    if (row.handle != nullptr) {
      EXPECT_EQ(static_cast<void*>(w), row.handle);
    }
    EXPECT_EQ(text(w->label()), text(row.label));
    EXPECT_EQ(w->x(), row.x);
    EXPECT_EQ(w->y(), row.y);
    EXPECT_EQ(w->w(), row.w);
    EXPECT_EQ(w->h(), row.h);
    if (row.box != kSkip) {
      EXPECT_EQ(w->box(), row.box);
    }
    EXPECT_EQ(w->labelsize(), row.labelSize);
    EXPECT_EQ(text(w->tooltip()), text(row.tooltip));
    EXPECT_EQ(w->active() != 0, row.active);
    if (row.kind == kGroup) {
      EXPECT_EQ(w->align(), FL_ALIGN_TOP);
    }
    if (row.kind == kCheck) {
      auto* check = static_cast<Fl_Check_Button*>(w);
      EXPECT_EQ(check->down_box(), FL_DOWN_BOX);
      EXPECT_EQ(check->value(), row.value);
    }
    if (row.kind == kCounter) {
      auto* counter = static_cast<Fl_Counter*>(w);
      const bool speed = counter == c.mouse_speed;
      EXPECT_EQ(counter->type(), FL_NORMAL_COUNTER);
      EXPECT_EQ(counter->minimum(), speed ? 1 : 0);
      EXPECT_EQ(counter->maximum(), 4);
      EXPECT_EQ(counter->step(), 1);
      EXPECT_EQ(counter->value(), row.value);
      EXPECT_EQ(counter->textsize(), row.textSize);
      EXPECT_EQ(counter->align(), FL_ALIGN_LEFT);
      // The turbo counters' too: a shadow would sit against their arrow buttons.
      EXPECT_EQ(counter->labeltype(), FL_NORMAL_LABEL);
    }
    if (row.kind == kTextDisplay) {
      EXPECT_EQ(static_cast<Fl_Text_Display*>(w)->textsize(), row.textSize);
    }
    if (row.kind == kInput) {
      EXPECT_EQ(static_cast<Fl_Input*>(w)->textsize(), row.textSize);
    }
  }
  // The spare display lies over the log display's left edge.
  EXPECT_LT(c.window->find(c.log_display), c.window->find(c.spare_display));
}

// Real clicks, in order: each row clicks a control (its centre, or a counter's left or right
// double arrow) and says what the worker threads' copy then reads.
TEST_F(MainWindowTest, ClicksReachTheCopiesWorkersRead) {
  enum Where { kCentre, kDownArrow, kUpArrow };
  struct Step {
    const char* what;
    Fl_Widget* widget;
    Where where;
    std::atomic<int>* check;
    std::atomic<double>* counter;
    double expected;
  };
  Switches& s = switches_;
  // Turbo rates by face: 0 Y, 1 B, 2 X, 3 A.
  const Step steps[] = {
      {"udlr_to_mouse on", c.udlr_to_mouse, kCentre, &s.udlrToMouse, nullptr, 1},
      {"udlr_to_mouse off", c.udlr_to_mouse, kCentre, &s.udlrToMouse, nullptr, 0},
      {"udlr_lclick off", c.udlr_lclick, kCentre, &s.udlrLclick, nullptr, 0},
      {"udlr_combine on", c.udlr_combine, kCentre, &s.udlrCombine, nullptr, 1},
      {"ybxa_combine on", c.ybxa_combine, kCentre, &s.ybxaCombine, nullptr, 1},
      {"select_start_combine on", c.select_start_combine, kCentre, &s.selectStartCombine, nullptr,
       1},
      {"pad_to_mouse on", c.pad_to_mouse, kCentre, &s.padToMouse, nullptr, 1},
      {"pad_detect_color on", c.pad_detect_color, kCentre, &s.padDetectColor, nullptr, 1},
      {"pad_lclick off", c.pad_lclick, kCentre, &s.padLclick, nullptr, 0},
      {"turbo_x up", c.turbo_x, kUpArrow, nullptr, &s.turbo.rate[2], 1},
      {"turbo_y up", c.turbo_y, kUpArrow, nullptr, &s.turbo.rate[0], 1},
      {"turbo_a up", c.turbo_a, kUpArrow, nullptr, &s.turbo.rate[3], 1},
      {"turbo_b up", c.turbo_b, kUpArrow, nullptr, &s.turbo.rate[1], 1},
      {"turbo_b down", c.turbo_b, kDownArrow, nullptr, &s.turbo.rate[1], 0},
      {"turbo_b stays at 0", c.turbo_b, kDownArrow, nullptr, &s.turbo.rate[1], 0},
      {"mouse_speed up to 4", c.mouse_speed, kUpArrow, nullptr, &s.mouseSpeed, 4},
      {"mouse_speed stays at 4", c.mouse_speed, kUpArrow, nullptr, &s.mouseSpeed, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int x = c.window->x() + step.widget->x();
    const int y = c.window->y() + step.widget->y() + step.widget->h() / 2;
    if (step.where == kCentre) {
      click(step.widget);
    } else {
      testing::clickAt(step.where == kUpArrow ? x + step.widget->w() - 3 : x + 3, y);
    }
    if (step.check != nullptr) {
      EXPECT_EQ(step.check->load(), step.expected);
      EXPECT_EQ(static_cast<Fl_Button*>(step.widget)->value(), step.expected);
    } else {
      EXPECT_EQ(step.counter->load(), step.expected);
      EXPECT_EQ(static_cast<Fl_Counter*>(step.widget)->value(), step.expected);
    }
  }
}

// A long line (the advice after an [X]) is wrapped at the display's width and read whole,
// from its first character to its last, with the view at the end of the log; a user who
// scrolled up keeps the place.
TEST_F(MainWindowTest, LogShowsALongLineWholeAndFollowsTheEnd) {
  testing::FollowingLog following(*c.log_display);
  FltkLogSink& log = following.sink();
  testing::appendLines(log, 30);
  log.append(testing::kLongLogLine.c_str());
  testing::appendLines(log, 0);
  EXPECT_EQ(testing::lastLineShownWhole(*c.log_display), "");
  c.log_display->scroll(1, 0);
  testing::appendLines(log, 30);
  EXPECT_TRUE(testing::drawsCharacter(*c.log_display, 0)) << "the view left the place scrolled to";
}

TEST_F(MainWindowTest, MirrorTakesTheControlsPresentValues) {
  Switches s;
  s.udlrLclick = 0;
  s.padLclick = 0;
  s.mouseSpeed = 1;
  s.turbo.rate[1] = 4;
  c.udlr_to_mouse->value(1);
  c.turbo_a->value(2);
  mirrorSwitches(c, s);
  EXPECT_EQ(s.udlrToMouse.load(), 1);
  EXPECT_EQ(s.udlrLclick.load(), 1);
  EXPECT_EQ(s.padLclick.load(), 1);
  EXPECT_EQ(s.mouseSpeed.load(), 3);
  EXPECT_EQ(s.turbo.rate[1].load(), 0);
  EXPECT_EQ(s.turbo.rate[3].load(), 2);
}

// Every label is readable whole: inside its widget (a check button's beside its mark), and
// clear of its neighbours' marks, boxes and labels.
TEST_F(MainWindowTest, EveryLabelFitsItsWidget) {
  const testing::LabelFit fit = testing::measureLabels(*c.window);
  EXPECT_EQ(fit.labels, 34);
  std::string problems;
  for (const std::string& problem : fit.problems) {
    problems += problem + "\n";
  }
  EXPECT_TRUE(fit.problems.empty()) << problems;
}

TEST_F(MainWindowTest, InactiveYbxaButtonsIgnoreClicks) {
  for (Fl_Check_Button* button : {c.ybxa_save_click, c.ybxa_by_position, c.ybxa_by_press}) {
    const int before = button->value();
    click(button);
    EXPECT_EQ(button->value(), before) << button->label();
  }
  EXPECT_EQ(c.ybxa_save_click->value(), 0);
  EXPECT_EQ(c.ybxa_by_position->value(), 0);
  EXPECT_EQ(c.ybxa_by_press->value(), 1);
}

}  // namespace
}  // namespace vorlap
