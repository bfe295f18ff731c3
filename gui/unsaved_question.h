#pragma once
// The question about the setup window's changes that are not saved: its main window's close
// asks whether to save them first, and so does the setup window before its key editors take
// another profile's tables. Everything else VorlapWin reports in its log, but for the
// confirmation of a profile's deletion. GUI thread only.

#include <string>
#include <vector>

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

// What is asked when the key editors of `players` (1, 2 or both) hold changes that are not
// saved and `next` is to happen.
std::string unsavedQuestion(const std::vector<int>& players,
                            const std::string& next = "VorlapWin ends");

// The question's window with `text` above its three buttons, made and not shown; the caller
// owns it.
UnsavedQuestionControls buildUnsavedQuestion(const std::string& text);

// Shows the question over `over`, modal, and runs the event loop until it is answered:
// Escape and the close box answer Cancel. Timers and wake-ups go on meanwhile, so an exit
// signal still ends the program.
UnsavedAnswer askAboutUnsaved(const std::string& text, const Fl_Window& over);

}  // namespace vorlap
