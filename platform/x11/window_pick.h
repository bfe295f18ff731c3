#pragma once
// A window named by a click, as xprop names one: on a connection and a thread of their own,
// the pointer is grabbed with a crosshair until a left click, whose window is the client
// window under it (the one with WM_STATE below a window manager's frame) with its WM_CLASS.
// Esc and a right click cancel.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap::x11 {

class WindowPick {
 public:
  // Opens its own connection to `displayName` and starts its thread, which grabs the pointer
  // and the keyboard and tells `listener` once how the pick ended (platform.h). nullptr with
  // `error` when the display cannot be opened or the thread cannot start.
  static std::unique_ptr<WindowPick> start(const std::string& displayName, PickListener listener,
                                           std::string* error);
  // Ends a pick still in progress without telling the listener, lets go of the grabs and
  // closes the connection.
  virtual ~WindowPick() = default;
  // Whether the listener has heard how the pick ended.
  virtual bool finished() const = 0;

 protected:
  WindowPick() = default;
};

}  // namespace vorlap::x11
