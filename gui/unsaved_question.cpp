#include "gui/unsaved_question.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "gui/window_icon.h"

namespace vorlap {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 112;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;

struct Asking {
  Fl_Window* window;
  UnsavedAnswer answer;
};

struct Choice {
  Asking* asking;
  UnsavedAnswer answer;
};

void answer_callback(Fl_Widget*, void* choice) {
  const auto* chosen = static_cast<const Choice*>(choice);
  chosen->asking->answer = chosen->answer;
  chosen->asking->window->hide();
}

}  // namespace

UnsavedQuestionControls buildUnsavedQuestion(const std::string& text) {
  UnsavedQuestionControls c{};
  c.window = new Fl_Window(kWidth, kHeight, kUnsavedQuestionTitle);
  c.window->xclass(kVorlapWinWindowClass);
  setWindowIcon(c.window);
  const int buttonsY = kHeight - kMargin - kButtonHeight;
  c.text = new Fl_Box(kMargin, kMargin, kWidth - 2 * kMargin, buttonsY - 2 * kMargin);
  c.text->copy_label(text.c_str());
  c.text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  int x = kMargin;
  c.save = new Fl_Return_Button(x, buttonsY, kButtonWidth, kButtonHeight, "Save");
  x += kButtonWidth + kButtonGap;
  c.discard = new Fl_Button(x, buttonsY, kButtonWidth, kButtonHeight, "Discard");
  x += kButtonWidth + kButtonGap;
  c.cancel = new Fl_Button(x, buttonsY, kButtonWidth, kButtonHeight, "Cancel");
  c.window->end();
  return c;
}

UnsavedAnswer askAboutUnsaved(const std::string& text, const Fl_Window& over) {
  const UnsavedQuestionControls c = buildUnsavedQuestion(text);
  Asking asking{c.window, UnsavedAnswer::kCancel};
  Choice save{&asking, UnsavedAnswer::kSave};
  Choice discard{&asking, UnsavedAnswer::kDiscard};
  Choice cancel{&asking, UnsavedAnswer::kCancel};
  c.save->callback(answer_callback, &save);
  c.discard->callback(answer_callback, &discard);
  c.cancel->callback(answer_callback, &cancel);
  c.window->callback(answer_callback, &cancel);
  // Over the middle of the main window, inside the work area.
  const int x = std::clamp(over.x() + (over.w() - kWidth) / 2, Fl::x(),
                           std::max(Fl::x(), Fl::x() + Fl::w() - kWidth));
  const int y = std::clamp(over.y() + (over.h() - kHeight) / 2, Fl::y(),
                           std::max(Fl::y(), Fl::y() + Fl::h() - kHeight));
  c.window->position(x, y);
  c.window->set_modal();
  c.window->show();
  while (c.window->shown()) {
    Fl::wait();
  }
  delete c.window;
  return asking.answer;
}

}  // namespace vorlap
