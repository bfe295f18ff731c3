#pragma once
// The foreground window of an X desktop and its outer rectangle in root coordinates, and the
// names of a window.

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlap::x11 {

struct WindowAtoms {
  Atom activeWindow;
  Atom supportingWmCheck;
  Atom frameExtents;
};

WindowAtoms internWindowAtoms(Display* display);

// Reads `count` 32-bit items of a property; false when the window is gone or the property is
// missing, shorter or of another type.
bool readProperty(Display* display, Window window, Atom property, Atom type, long count,
                  long* values);

// The two parts of a window's WM_CLASS that are not empty, instance then class ("xterm",
// "XTerm"); nothing when it has none or has gone.
std::vector<std::string> classNames(Display* display, Window window);

// The rectangle of the window the user works in, frame included, right and bottom exclusive:
// the window manager's active window (_NET_ACTIVE_WINDOW, when a running window manager
// vouches for it through _NET_SUPPORTING_WM_CHECK) with the frame it reports
// (_NET_FRAME_EXTENTS) or, failing that, the frame it put around the window (its top-level
// ancestor). Without a window manager's word: the top-level window that holds the input
// focus, or the one under the pointer when the focus follows the pointer. False when there is
// no such window or it vanished while being read. Called with the backend's lock held.
bool foregroundRect(Display* display, Window root, const WindowAtoms& atoms, ScreenRect& rect);

}  // namespace vorlap::x11
