/*
 * Fills a text display through a log sink and then asks the display where characters are drawn.
 * FollowingLog ties a buffer and a sink to the display, appendLines() writes to a sink and runs
 * FLTK's loop, and lastLineShownWhole() checks the two ends of the last line with
 * drawsCharacter().
 */
#include "tests/support/log_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Display.H>

namespace vorlap::testing {

namespace {

bool scrollsSideways(const Fl_Text_Display& display) {
  for (int i = 0; i < display.children(); ++i) {
    const auto* bar = dynamic_cast<const Fl_Scrollbar*>(display.child(i));
    if (bar != nullptr && bar->type() == FL_HORIZONTAL && bar->visible() != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

FollowingLog::FollowingLog(Fl_Text_Display& display)
    : display_(display), sink_(&buffer_, &display) {
  display_.buffer(&buffer_);
}

FollowingLog::~FollowingLog() {
  // The buffer is a member and dies right after this body, so the display must let go of it first.
  display_.buffer(nullptr);
}

void appendLines(FltkLogSink& log, int count) {
  for (int i = 0; i < count; ++i) {
    log.append(("2001 accept connection from 192.168.1." + std::to_string(i % 256) + "\n").c_str());
  }
  for (int i = 0; i < 10; ++i) {
    Fl::check();
  }
}

// The character and the position after it on one visible line, from the left edge of the text
// area to its right one (the vertical scroll bar and the frame excluded).
bool drawsCharacter(const Fl_Text_Display& display, int position) {
  int x = 0;
  int y = 0;
  int afterX = 0;
  int afterY = 0;
  if (display.position_to_xy(position, &x, &y) == 0 ||
      display.position_to_xy(position + 1, &afterX, &afterY) == 0) {
    return false;
  }
  const int left = display.x() + Fl::box_dx(display.box());
  const int right =
      display.x() + display.w() - Fl::box_dx(display.box()) - display.scrollbar_width();
  // The next position marks this character's right edge; a different y means it went on to another
  // line.
  return afterY == y && x >= left && afterX <= right;
}

std::string lastLineShownWhole(const Fl_Text_Display& display) {
  Fl_Text_Buffer* buffer = const_cast<Fl_Text_Display&>(display).buffer();
  if (buffer == nullptr || buffer->length() < 2) {
    return "the display has no text";
  }
  // Steps over the final newline: for "ab\ncd\n" the length is 6, so last is 4, the "d", and first
  // is 3, the "c".
  const int last = buffer->length() - 2;
  const int first = buffer->line_start(last);
  std::string problems;
  if (scrollsSideways(display)) {
    problems += "a horizontal scroll bar is shown; ";
  }
  if (!drawsCharacter(display, first)) {
    problems += "the line's first character is not on screen; ";
  }
  if (!drawsCharacter(display, last)) {
    problems += "the line's last character is not on screen; ";
  }
  return problems;
}

}  // namespace vorlap::testing
