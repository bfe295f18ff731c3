#pragma once
// A connection to an X display that has the XTEST extension: what VorlapWin's X11 backend and
// VorlapDeb's XTest key output both type through.

#include <X11/Xlib.h>

#include <string>

namespace vorlap {

// The display that `displayName` names (empty: the environment's), as messages show it; empty
// when DISPLAY is not set either.
std::string x11DisplayName(const std::string& displayName);

// "cannot open the X display ...", naming the display or the unset DISPLAY.
std::string cannotOpenMessage(const std::string& displayName);

// The open connection, or nullptr with `error` filled (when given) when the display cannot be
// opened or lacks XTEST.
Display* openXTestDisplay(const std::string& displayName, std::string* error);

}  // namespace vorlap
