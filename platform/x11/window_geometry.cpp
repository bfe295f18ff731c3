#include "platform/x11/window_geometry.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/x11/x11_errors.h"

namespace vorlap::x11 {

namespace {

// Deeper nesting than this is no window manager's frame.
constexpr int kMaxDepth = 64;

}  // namespace

// Reads `count` 32-bit items of a property; false when the window is gone or the property is
// missing, shorter or of another type.
bool readProperty(Display* display, Window window, Atom property, Atom type, long count,
                  long* values) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  ErrorScope errors;
  const int status = XGetWindowProperty(display, window, property, 0, count, False, type,
                                        &actualType, &format, &items, &remaining, &data);
  // Success alone proves little: Xlib also returns it for a missing property or one of another
  // type, with no items delivered.
  const bool ok = status == Success && !errors.failed() && actualType == type && format == 32 &&
                  items >= static_cast<unsigned long>(count) && data != nullptr;
  if (ok) {
    // Xlib hands 32-bit property items to the client as longs.
    const long* items32 = reinterpret_cast<const long*>(data);
    for (long i = 0; i < count; ++i) {
      values[i] = items32[i];
    }
  }
  // Freed on rejection too, since a buffer can come back for a property that fails the checks.
  if (data != nullptr) {
    XFree(data);
  }
  return ok;
}

std::vector<std::string> classNames(Display* display, Window window) {
  std::vector<std::string> names;
  XClassHint hint{nullptr, nullptr};
  // Fails when the window has gone: then it names nothing.
  if (XGetClassHint(display, window, &hint) != 0) {
    for (const char* name : {hint.res_name, hint.res_class}) {
      if (name != nullptr && *name != '\0') {
        names.emplace_back(name);
      }
    }
  }
  if (hint.res_name != nullptr) {
    XFree(hint.res_name);
  }
  if (hint.res_class != nullptr) {
    XFree(hint.res_class);
  }
  return names;
}

namespace {

bool readWindow(Display* display, Window window, Atom property, Window& value) {
  long item = 0;
  if (!readProperty(display, window, property, XA_WINDOW, 1, &item)) {
    return false;
  }
  value = static_cast<Window>(item);
  return value != None;
}

// A window manager that runs names a check window that names itself; a stale property left
// by one that has gone names a window that no longer exists.
bool windowManagerRuns(Display* display, Window root, const WindowAtoms& atoms) {
  // Both reads are needed: the first finds the check window through the root, the second proves
  // that it still exists and names itself.
  Window check = None;
  Window self = None;
  return readWindow(display, root, atoms.supportingWmCheck, check) &&
         readWindow(display, check, atoms.supportingWmCheck, self) && self == check;
}

// Climbs until the parent is the root. For a client inside a frame, the first round moves to the
// frame and the second returns it; a window directly under the root is its own top level. The root
// itself has no parent and gives false.
bool topLevelOf(Display* display, Window root, Window window, Window& topLevel) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    ErrorScope errors;
    const Status status = XQueryTree(display, window, &rootReturn, &parent, &children, &count);
    // Only the parent matters, but Xlib allocates the child list, so it is freed before any exit.
    if (children != nullptr) {
      XFree(children);
    }
    if (status == 0 || errors.failed() || parent == None) {
      return false;
    }
    if (parent == root) {
      topLevel = window;
      return true;
    }
    window = parent;
  }
  return false;
}

// The window's rectangle in root coordinates with its border.
bool outerRect(Display* display, Window root, Window window, ScreenRect& rect) {
  Window rootReturn = None;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  Window child = None;
  int rootX = 0;
  int rootY = 0;
  ErrorScope errors;
  // XGetGeometry's x and y are relative to the parent, so the origin is translated to the root
  // instead. That point lies inside the border.
  if (!XGetGeometry(display, window, &rootReturn, &x, &y, &width, &height, &border, &depth) ||
      !XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child) ||
      errors.failed()) {
    return false;
  }
  // With rootX 100, width 800 and border 2, left is 98 and right is 902, one past the last pixel.
  const int b = static_cast<int>(border);
  rect.left = rootX - b;
  rect.top = rootY - b;
  rect.right = rootX + static_cast<int>(width) + b;
  rect.bottom = rootY + static_cast<int>(height) + b;
  return true;
}

bool activeWindowRect(Display* display, Window root, const WindowAtoms& atoms, ScreenRect& rect) {
  Window active = None;
  if (!windowManagerRuns(display, root, atoms) ||
      !readWindow(display, root, atoms.activeWindow, active) || active == root) {
    return false;
  }
  ScreenRect client{};
  if (!outerRect(display, root, active, client)) {
    return false;
  }
  long extents[4] = {};  // left, right, top, bottom
  // Extents 1, 1, 30, 1 around a client at 100, 100, 900, 700 (left, top, right, bottom) give 99,
  // 70, 901, 701.
  if (readProperty(display, active, atoms.frameExtents, XA_CARDINAL, 4, extents)) {
    rect.left = client.left - static_cast<int>(extents[0]);
    rect.right = client.right + static_cast<int>(extents[1]);
    rect.top = client.top - static_cast<int>(extents[2]);
    rect.bottom = client.bottom + static_cast<int>(extents[3]);
    return true;
  }
  // Without published extents, the frame is measured as the client's top-level ancestor.
  Window frame = None;
  if (topLevelOf(display, root, active, frame) && outerRect(display, root, frame, rect)) {
    return true;
  }
  // The frame could not be measured, so the client's own rectangle has to do.
  rect = client;
  return true;
}

bool focusWindowRect(Display* display, Window root, ScreenRect& rect) {
  Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display, &focus, &revertTo);
  // PointerRoot is a constant, not a window: the keyboard follows the pointer, so the root's child
  // under it is taken. Over the bare root this stays None and the search fails.
  if (focus == PointerRoot) {
    Window rootReturn = None;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    focus = None;
    XQueryPointer(display, root, &rootReturn, &focus, &rootX, &rootY, &x, &y, &mask);
  }
  if (focus == None || focus == root) {
    return false;
  }
  // The focus may sit on an inner child window, so its top level is measured instead.
  Window topLevel = None;
  return topLevelOf(display, root, focus, topLevel) && outerRect(display, root, topLevel, rect);
}

}  // namespace

// False creates atoms that do not exist yet, so they are valid even if no window manager has used
// them.
WindowAtoms internWindowAtoms(Display* display) {
  return {XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
          XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
          XInternAtom(display, "_NET_FRAME_EXTENTS", False)};
}

bool foregroundRect(Display* display, Window root, const WindowAtoms& atoms, ScreenRect& rect) {
  return activeWindowRect(display, root, atoms, rect) || focusWindowRect(display, root, rect);
}

}  // namespace vorlap::x11
