#pragma once
// The one question VorlapWin asks: its main window's close, while the setup window holds
// changes that are not saved, asks whether to save them first. Everything else it reports in
// its log. GUI thread only.

#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Window;

namespace vorlap {

inline constexpr const char* kUnsavedQuestionTitle = "VorlapWin: keys not saved";

enum class UnsavedAnswer { kSave, kDiscard, kCancel };

struct UnsavedQuestionControls {
  Fl_Window* window;
  Fl_Box* text;
  // Left to right; Save is the one Enter presses.
  Fl_Button* save;
  Fl_Button* discard;
  Fl_Button* cancel;
};

// The question's window with `text` above its three buttons, made and not shown; the caller
// owns it.
UnsavedQuestionControls buildUnsavedQuestion(const std::string& text);

// Shows the question over `over`, modal, and runs the event loop until it is answered:
// Escape and the close box answer Cancel. Timers and wake-ups go on meanwhile, so an exit
// signal still ends the program.
UnsavedAnswer askAboutUnsaved(const std::string& text, const Fl_Window& over);

}  // namespace vorlap
