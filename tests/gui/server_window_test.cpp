// The window of VorlapDeb and VorlapMac: every label and every log line readable whole where
// it is drawn.
#include "gui/server_window.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <string>

#include "gui/fltk_log_sink.h"
#include "tests/support/label_fit.h"
#include "tests/support/log_view.h"
#include "tests/support/private_x_server.h"

namespace vorlap::keyboard {
namespace {

TEST(ServerWindow, EveryLabelFitsItsWidget) {
  testing::PrivateXServer xserver;
  if (!xserver.running()) {
    FAIL() << xserver.problem();
  }
  xserver.makeDefault();
  TurboCounters counters;
  Fl_Window* window = buildServerWindow(counters).window;
  window->show();
  for (int wait = 0; wait < 100 && window->visible() == 0; ++wait) {
    Fl::wait(0.1);
  }
  ASSERT_NE(window->visible(), 0);
  const testing::LabelFit fit = testing::measureLabels(*window);
  // start, stop, about, start2, stop2, the turbo group and its four counters.
  EXPECT_EQ(fit.labels, 10);
  std::string problems;
  for (const std::string& problem : fit.problems) {
    problems += problem + "\n";
  }
  EXPECT_TRUE(fit.problems.empty()) << problems;
  delete window;
  Fl::check();
}

// A long line (the advice after an [X]) is wrapped at the display's width and read whole,
// from its first character to its last, with the view at the end of the log; a user who
// scrolled up keeps the place.
TEST(ServerWindow, LogShowsALongLineWholeAndFollowsTheEnd) {
  testing::PrivateXServer xserver;
  if (!xserver.running()) {
    FAIL() << xserver.problem();
  }
  xserver.makeDefault();
  TurboCounters counters;
  Fl_Window* window = buildServerWindow(counters).window;
  Fl_Text_Display* display = nullptr;
  for (int i = 0; i < window->children(); ++i) {
    if (auto* found = dynamic_cast<Fl_Text_Display*>(window->child(i))) {
      display = found;
    }
  }
  ASSERT_NE(display, nullptr);
  window->show();
  for (int wait = 0; wait < 100 && window->visible() == 0; ++wait) {
    Fl::wait(0.1);
  }
  {
    testing::FollowingLog following(*display);
    FltkLogSink& log = following.sink();
    testing::appendLines(log, 30);
    log.append(testing::kLongLogLine.c_str());
    testing::appendLines(log, 0);
    EXPECT_EQ(testing::lastLineShownWhole(*display), "");
    display->scroll(1, 0);
    testing::appendLines(log, 30);
    EXPECT_TRUE(testing::drawsCharacter(*display, 0)) << "the view left the place scrolled to";
  }
  delete window;
  Fl::check();
}

}  // namespace
}  // namespace vorlap::keyboard
