#pragma once
// The Vorlap icon on the programs' own windows (title bar, task bar, window switcher), from
// pixels compiled into the program: no image file or image library is needed at run time.

class Fl_Window;

namespace vorlap {

// The X window classes (WM_CLASS) of the programs' main windows. The desktop entries name
// them as StartupWMClass, so that a launcher or task bar ties a window to its entry.
inline constexpr char kVorlapWinWindowClass[] = "vorlap-win";
inline constexpr char kVorlapDebWindowClass[] = "vorlap-deb";

// Gives `window` the icon in every size it is compiled in; call it before the window is
// shown. A null window is ignored.
void setWindowIcon(Fl_Window* window);

}  // namespace vorlap
