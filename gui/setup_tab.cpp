/*
 * Shows a message in a status label, copied so that callers may pass temporaries.
 */
#include "gui/setup_tab.h"

#include <FL/Fl_Box.H>

namespace vorlap {

void showTabStatus(Fl_Box& status, const std::string& text, bool failed) {
  status.copy_label(text.c_str());
  status.labelcolor(failed ? FL_DARK_RED : FL_FOREGROUND_COLOR);
  status.redraw_label();
}

}  // namespace vorlap
