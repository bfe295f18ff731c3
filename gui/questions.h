#pragma once
// The questions VorlapWin asks, in one window of its own: whether to save the setup window's
// changes that are not saved, before the main window's close ends the program or the key
// editors take another profile's tables; and whether to delete a profile. Everything else it
// reports in its log. GUI thread only.

#include <string>
#include <vector>

class Fl_Box;
class Fl_Button;
class Fl_Window;

namespace vorlap {

inline constexpr const char* kUnsavedQuestionTitle = "VorlapWin: keys not saved";
inline constexpr const char* kDeleteQuestionTitle = "VorlapWin: delete profile";

struct QuestionControls {
  Fl_Window* window;
  Fl_Box* text;
  // The answers left to right: the first is the one Enter presses, the last the one Escape and
  // the close box give.
  std::vector<Fl_Button*> answers;
};

// A question's window titled `title` with `text` above a button for each of `answers`, as tall
// as the text needs, made and not shown; the caller owns it.
QuestionControls buildQuestion(const char* title, const std::string& text,
                               const std::vector<const char*>& answers);

// Shows the question over `over`, modal, and runs the event loop until it is answered; the
// answer's index in `question.answers`. Timers and wake-ups go on meanwhile, so an exit signal
// still ends the program. Deletes the question's window.
int ask(const QuestionControls& question, const Fl_Window& over);

enum class UnsavedAnswer { kSave, kDiscard, kCancel };

// What is asked when the key editors of `players` (1, 2 or both) hold changes that are not
// saved and `next` is to happen.
std::string unsavedQuestion(const std::vector<int>& players,
                            const std::string& next = "VorlapWin ends");

// The question about unsaved keys with `text`: Save, Discard, Cancel.
QuestionControls buildUnsavedQuestion(const std::string& text);
UnsavedAnswer askAboutUnsaved(const std::string& text, const Fl_Window& over);

// What is asked before profile `name` is deleted, while the key editors of `unsaved` (none, 1,
// 2 or both) hold changes to its keys that are not saved.
std::string deleteQuestion(const std::string& name, const std::vector<int>& unsaved);

// The question whether to delete a profile, with `text`: Delete, Cancel.
QuestionControls buildDeleteQuestion(const std::string& text);
bool askToDelete(const std::string& text, const Fl_Window& over);

}  // namespace vorlap
