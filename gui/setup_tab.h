#pragma once
// What the setup window's tabs share: where a tab's list and the column right of it are, and
// the status line each tab says what it did in. The GUI thread only.

#include <string>

class Fl_Box;

namespace vorlap {

// Inside a tab: the list's width, and where the column right of it begins.
inline constexpr int kTabListWidth = 320;
inline constexpr int kTabSideX = 340;

// `text` in a tab's status line, dark red when it says what failed.
void showTabStatus(Fl_Box& status, const std::string& text, bool failed);

}  // namespace vorlap
