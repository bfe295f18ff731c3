// The window of VorlapDeb and VorlapMac: every label readable whole where it is drawn.
#include "gui/server_window.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <string>

#include "tests/support/label_fit.h"
#include "tests/support/private_x_server.h"

namespace vorlap::keyboard {
namespace {

TEST(ServerWindow, EveryLabelFitsItsWidget) {
  testing::PrivateXServer xserver;
  if (!xserver.running()) {
    GTEST_SKIP() << xserver.problem();
  }
  xserver.makeDefault();
  TurboCounters counters;
  Fl_Window* window = buildServerWindow(counters);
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

}  // namespace
}  // namespace vorlap::keyboard
