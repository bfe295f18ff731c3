#pragma once
// A window named by a click on the Windows desktop: low-level mouse and keyboard hooks on a
// thread of their own take the next left click anywhere, which reaches no window, and name the
// top-level window under it by its program's file name ("game.exe"), as the foreground watch
// names the foreground window. Esc and a right click cancel.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap::win32 {

class WindowPick {
 public:
  // Starts the thread and sets the hooks; the thread tells `listener` once how the pick ended
  // (platform.h). One pick at a time in a process: the hooks' calls carry no pointer back.
  // nullptr with `error` when a hook cannot be set or the thread cannot start.
  static std::unique_ptr<WindowPick> start(PickListener listener, std::string* error);
  // Ends a pick still in progress and removes the hooks; the listener is not called after it
  // returns.
  virtual ~WindowPick() = default;
  // Whether the listener has heard how the pick ended.
  virtual bool finished() const = 0;

 protected:
  WindowPick() = default;
};

}  // namespace vorlap::win32
