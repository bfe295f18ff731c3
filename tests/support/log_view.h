#pragma once
// What a log display shows its user: whether a line can be read whole where it is drawn, and
// whether the view follows the end of the log.

#include <FL/Fl_Text_Buffer.H>

#include <string>

#include "gui/fltk_log_sink.h"

class Fl_Text_Display;

namespace vorlap::testing {

// A line as long as the advice that follows an [X], ending with "\n".
inline const std::string kLongLogLine =
    " - Address already in use: another program holds port 2001; type another number into "
    "the port field and press start again (the end of the line)\n";

// A log sink into a buffer of its own that `display` shows, following it as the programs' logs
// do. Made, used and destroyed on the GUI thread while `display` exists; it takes its buffer
// off the display when it goes.
class FollowingLog {
 public:
  explicit FollowingLog(Fl_Text_Display& display);
  ~FollowingLog();
  FollowingLog(const FollowingLog&) = delete;
  FollowingLog& operator=(const FollowingLog&) = delete;

  FltkLogSink& sink() { return sink_; }

 private:
  Fl_Text_Display& display_;
  Fl_Text_Buffer buffer_{0, 1024};
  FltkLogSink sink_;
};

// Appends `count` short lines, then lets the display draw.
void appendLines(FltkLogSink& log, int count);

// Whether the character at `position` of `display`'s text is drawn inside its text area.
bool drawsCharacter(const Fl_Text_Display& display, int position);

// Empty when the last line of `display`'s text (the one before the final "\n") is drawn whole:
// its first and its last character inside the text area, with no horizontal scroll bar to
// reach the rest. Otherwise what is wrong, for the test's message. The display must be shown.
std::string lastLineShownWhole(const Fl_Text_Display& display);

}  // namespace vorlap::testing
