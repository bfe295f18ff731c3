#pragma once
// The focused window of an X desktop, followed as its window manager announces it: the root
// window's _NET_ACTIVE_WINDOW, watched through PropertyNotify on a connection and a thread of
// their own, which sleep in poll() until the X server sends something. The keys and the
// pointer never wait on it.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap::x11 {

class FocusWatch {
 public:
  // Opens its own connection to `displayName` (DisplayString of the backend's) and starts its
  // thread, which tells `listener` of the active window's WM_CLASS now and after every change:
  // a new active window, none, or the active window destroyed while the property still names
  // it. Without the property (no window manager sets it) the listener hears why, once for each
  // time it goes away. nullptr with `error` when the display cannot be opened or the thread
  // cannot start.
  static std::unique_ptr<FocusWatch> start(const std::string& displayName, FocusListener listener,
                                           std::string* error);
  // Ends the thread, then closes the connection; the listener is not called after it returns.
  virtual ~FocusWatch() = default;

 protected:
  FocusWatch() = default;
};

}  // namespace vorlap::x11
