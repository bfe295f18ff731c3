/*
 * Puts a question above a row of buttons in a modal window and waits for the answer. A build
 * function measures the text and lays out the window unshown; ask() then attaches the callbacks,
 * runs the event loop until the window hides, and deletes it. An answer is a button's index, so
 * the order of the labels given to buildQuestion() carries the meaning that askAboutUnsaved() and
 * askToDelete() read back.
 */
#include "gui/questions.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "gui/window_icon.h"

namespace vorlap {

namespace {

constexpr int kWidth = 400;
constexpr int kMargin = 12;
// Two lines of text fit without more.
constexpr int kLeastTextHeight = 48;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
// What a left-aligned label keeps off each side of its box.
constexpr int kLabelInset = 3;

struct Asking {
  Fl_Window* window;
  int answer;
};

struct Choice {
  Asking* asking;
  int answer;
};

// Hiding ends the loop in ask(), which deletes the window only after this callback has returned.
void answer_callback(Fl_Widget*, void* choice) {
  const auto* chosen = static_cast<const Choice*>(choice);
  chosen->asking->answer = chosen->answer;
  chosen->asking->window->hide();
}

// Any count but one reads as both players, so an empty list must be caught before, as
// deleteQuestion() does.
std::string whoseKeys(const std::vector<int>& players) {
  return players.size() == 1 ? "Player " + std::to_string(players[0]) + "'s keys"
                             : std::string("The keys of both players");
}

// How wide the widest word of `text` is in the current font: a name from a window's class may
// be too long to wrap.
int widestWord(const std::string& text) {
  int widest = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // The last word has no separator after it: npos is cut to the text's size, and the next start
    // then ends the loop.
    const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
    widest = std::max(
        widest,
        static_cast<int>(fl_width(text.c_str() + start, static_cast<int>(end - start)) + 0.999));
    start = end + 1;
  }
  return widest;
}

}  // namespace

QuestionControls buildQuestion(const char* title, const std::string& text,
                               const std::vector<const char*>& answers) {
  // Asking for the work area opens the display, which measuring needs.
  const int workWidth = Fl::w();
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  // A word of 500 pixels gives 500 + 2 * (12 + 3) = 530 where the work area is that wide; short
  // words leave 400. The inner max keeps clamp's upper bound from falling below its lower one.
  const int width = std::clamp(widestWord(text) + 2 * (kMargin + kLabelInset), kWidth,
                               std::max(kWidth, workWidth));
  const int textWidth = width - 2 * kMargin;
  int measuredWidth = textWidth - 2 * kLabelInset;
  int measuredHeight = 0;
  fl_measure(text.c_str(), measuredWidth, measuredHeight, 0);
  const int textHeight = std::max(kLeastTextHeight, measuredHeight);
  const int height = 3 * kMargin + textHeight + kButtonHeight;

  QuestionControls c{};
  c.window = new Fl_Window(width, height, title);
  c.window->xclass(kVorlapWinWindowClass);
  setWindowIcon(c.window);
  c.text = new Fl_Box(kMargin, kMargin, textWidth, textHeight);
  // Copied, as the caller's string may go before the window; the title and the button labels are
  // only pointed to and must outlive it.
  c.text->copy_label(text.c_str());
  c.text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  const int buttonsY = height - kMargin - kButtonHeight;
  int x = kMargin;
  for (const char* answer : answers) {
    Fl_Button* button = c.answers.empty()
                            ? new Fl_Return_Button(x, buttonsY, kButtonWidth, kButtonHeight)
                            : new Fl_Button(x, buttonsY, kButtonWidth, kButtonHeight);
    button->label(answer);
    c.answers.push_back(button);
    // Three buttons start at 12, 122 and 232 and end at 332, inside the least width; a fourth
    // would reach 442.
    x += kButtonWidth + kButtonGap;
  }
  c.window->end();
  return c;
}

int ask(const QuestionControls& question, const Fl_Window& over) {
  Fl_Window& window = *question.window;
  const int count = static_cast<int>(question.answers.size());
  // The last answer stands if the window is hidden by anything but a callback.
  Asking asking{&window, count - 1};
  std::vector<Choice> choices;
  choices.reserve(question.answers.size());
  for (int answer = 0; answer < count; ++answer) {
    choices.push_back(Choice{&asking, answer});
  }
  for (int answer = 0; answer < count; ++answer) {
    question.answers[answer]->callback(answer_callback, &choices[answer]);
  }
  // The widgets now point into `choices`, which must not grow any more; back() needs at least one
  // answer.
  window.callback(answer_callback, &choices.back());
  // Over the middle of the window asking, inside the work area.
  const int x = std::clamp(over.x() + (over.w() - window.w()) / 2, Fl::x(),
                           std::max(Fl::x(), Fl::x() + Fl::w() - window.w()));
  const int y = std::clamp(over.y() + (over.h() - window.h()) / 2, Fl::y(),
                           std::max(Fl::y(), Fl::y() + Fl::h() - window.h()));
  window.position(x, y);
  window.set_modal();
  window.show();
  while (window.shown()) {
    Fl::wait();
  }
  // The text box and buttons go with it, so the pointers in `question` dangle afterwards.
  delete &window;
  return asking.answer;
}

std::string unsavedQuestion(const std::vector<int>& players, const std::string& next) {
  return whoseKeys(players) + " are not saved.\nSave them before " + next + "?";
}

QuestionControls buildUnsavedQuestion(const std::string& text) {
  return buildQuestion(kUnsavedQuestionTitle, text, {"Save", "Discard", "Cancel"});
}

UnsavedAnswer askAboutUnsaved(const std::string& text, const Fl_Window& over) {
  // Same order as the labels in buildUnsavedQuestion(); change both together.
  static constexpr UnsavedAnswer kAnswers[] = {UnsavedAnswer::kSave, UnsavedAnswer::kDiscard,
                                               UnsavedAnswer::kCancel};
  return kAnswers[ask(buildUnsavedQuestion(text), over)];
}

std::string deleteQuestion(const std::string& name, const std::vector<int>& unsaved) {
  std::string text = "Delete profile " + name +
                     "? Its match.txt and configuration files go, and its folder with them "
                     "when nothing else is in it.";
  if (!unsaved.empty()) {
    text += "\n" + whoseKeys(unsaved) + " of it, not saved, go too.";
  }
  return text;
}

QuestionControls buildDeleteQuestion(const std::string& text) {
  return buildQuestion(kDeleteQuestionTitle, text, {"Delete", "Cancel"});
}

bool askToDelete(const std::string& text, const Fl_Window& over) {
  // Index 0 is Delete; Cancel, Escape and the close box give 1.
  return ask(buildDeleteQuestion(text), over) == 0;
}

}  // namespace vorlap
