/*
 * Turns a display name into a connection checked for XTEST. The name is resolved for messages, the
 * display opened and the extension queried; only a connection that passes is recorded through
 * noteDisplay and handed over, and the caller then has to close it.
 */
#include "platform/x11/xtest_display.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/held_input.h"

namespace vorlap {

std::string x11DisplayName(const std::string& displayName) {
  return XDisplayName(displayName.empty() ? nullptr : displayName.c_str());
}

std::string cannotOpenMessage(const std::string& displayName) {
  const std::string name = x11DisplayName(displayName);
  return name.empty() ? "cannot open the X display: DISPLAY is not set"
                      : "cannot open the X display \"" + name + "\"";
}

Display* openXTestDisplay(const std::string& displayName, std::string* error) {
  const std::string name = x11DisplayName(displayName);
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) {
    if (error != nullptr) {
      *error = cannotOpenMessage(displayName);
    }
    return nullptr;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    // The caller gets only nullptr, so the connection has to be closed here.
    XCloseDisplay(display);
    if (error != nullptr) {
      *error = "the X display \"" + name + "\" has no XTEST extension";
    }
    return nullptr;
  }
  // DisplayString names the display really opened, even when displayName was empty.
  x11::noteDisplay(DisplayString(display));
  return display;
}

}  // namespace vorlap
