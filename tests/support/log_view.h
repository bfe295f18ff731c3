#pragma once
// What a log display shows its user: whether a line can be read whole where it is drawn, and
// whether the view follows the end of the log.

#include <string>

class Fl_Text_Display;

namespace vorlap {
class FltkLogSink;
}

namespace vorlap::testing {

// A line as long as the advice that follows an [X], ending with "\n".
inline const std::string kLongLogLine =
    " - Address already in use: another program holds port 2001; type another number into "
    "the port field and press start again (the end of the line)\n";

// A log sink into a new buffer shown by `display`, following it as the programs' logs do.
// Made on the GUI thread; never destroyed, like the programs' own.
FltkLogSink& followingLog(Fl_Text_Display& display);

// Appends `count` short lines, then lets the display draw.
void appendLines(FltkLogSink& log, int count);

// Whether the character at `position` of `display`'s text is drawn inside its text area.
bool drawsCharacter(const Fl_Text_Display& display, int position);

// Empty when the last line of `display`'s text (the one before the final "\n") is drawn whole:
// its first and its last character inside the text area, with no horizontal scroll bar to
// reach the rest. Otherwise what is wrong, for the test's message. The display must be shown.
std::string lastLineShownWhole(const Fl_Text_Display& display);

}  // namespace vorlap::testing
