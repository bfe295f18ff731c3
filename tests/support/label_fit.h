#pragma once
// Whether a window's labels can be read whole: each label measured in its own font where
// FLTK 1.3 draws it, against the room its widget gives it and against everything else the
// window paints.

#include <string>
#include <vector>

class Fl_Window;

namespace vorlap::testing {

struct LabelFit {
  // How many labels were measured.
  int labels = 0;
  // One line per label that does not fit, saying where it is and what it runs into.
  std::vector<std::string> problems;
};

// Measures every label of `window`'s widgets, at any depth, and the text of its one-line
// fields; each page of a set of tabs with what lies outside the tabs. The window must be
// shown, so that its fonts are the display's. A label fits when its text (the advance width,
// and the ink from top to bottom) lies inside the room FLTK gives it (inside the box, or
// beside it for outside labels; a check button's text right of its check mark), inside the
// window, and clear of other widgets' boxes, check marks and labels, of the frames of groups
// and of its own widget when drawn beside it: by 2 pixels across and 1 above and below. Two
// labels on one line stand at least two spaces apart. A field's text (an input's, a value
// output's number) keeps a pixel off its frame above and below.
LabelFit measureLabels(Fl_Window& window);

}  // namespace vorlap::testing
