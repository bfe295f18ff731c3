// The label check that the windows' tests rely on: it must find a label that does not fit, on
// any page of a set of tabs, or those tests pass on nothing.
#include "tests/support/label_fit.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "tests/support/private_x_server.h"

namespace vorlap::testing {
namespace {

struct FitCase {
  const char* name;
  // Adds widgets to a 300 × 200 window.
  std::function<void()> build;
  // The label that the check must name, or none where everything fits.
  const char* misfit;
};

const FitCase kCases[] = {
    {"EverythingFits",
     [] {
       new Fl_Button(20, 20, 100, 30, "start");
       new Fl_Button(140, 20, 100, 30, "stop");
     },
     nullptr},
    {"ALabelWiderThanItsBox", [] { new Fl_Button(20, 20, 30, 30, "a label far too long"); },
     "a label far too long"},
    {"ALabelUnderAnotherWidget",
     [] {
       new Fl_Button(20, 20, 140, 30, "covered label");
       new Fl_Box(FL_DOWN_BOX, 60, 25, 60, 20, nullptr);
     },
     "covered label"},
    {"AnOutsideLabelPastTheWindow",
     [] {
       auto* box = new Fl_Box(FL_DOWN_BOX, 250, 20, 30, 30, "beside it");
       box->align(FL_ALIGN_RIGHT);
     },
     "beside it"},
    {"ALabelOnATabPageNotShown",
     [] {
       auto* tabs = new Fl_Tabs(10, 10, 280, 180);
       auto* first = new Fl_Group(10, 35, 280, 155, "first");
       new Fl_Button(20, 50, 100, 30, "fits");
       first->end();
       auto* second = new Fl_Group(10, 35, 280, 155, "second");
       new Fl_Button(20, 50, 30, 30, "hidden and too long");
       second->end();
       tabs->end();
       tabs->value(first);
     },
     "hidden and too long"},
};

void PrintTo(const FitCase& fitCase, std::ostream* out) {
  *out << fitCase.name;
}

class LabelFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(LabelFitTest, NamesTheLabelsThatDoNotFit) {
  static PrivateXServer xserver;
  if (!xserver.running()) {
    FAIL() << xserver.problem();
  }
  xserver.makeDefault();
  const auto window = std::make_unique<Fl_Window>(300, 200, "labels");
  GetParam().build();
  window->end();
  window->show();
  for (int wait = 0; wait < 100 && window->visible() == 0; ++wait) {
    Fl::wait(0.1);
  }
  ASSERT_NE(window->visible(), 0);
  const LabelFit fit = measureLabels(*window);
  EXPECT_GT(fit.labels, 0);
  std::string problems;
  for (const std::string& problem : fit.problems) {
    problems += problem + "\n";
  }
  if (GetParam().misfit == nullptr) {
    EXPECT_EQ(problems, "");
  } else {
    EXPECT_NE(problems.find(GetParam().misfit), std::string::npos) << problems;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, LabelFitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlap::testing
