#pragma once
// X errors of the backend's own display connection. Xlib's default error handler ends the
// process, and the process-wide handler belongs to whoever set it last (FLTK sets its own),
// so the backend hooks the errors of its connection alone: they are noted for the thread
// that made the request and never reach a handler.

#include <X11/Xlib.h>

namespace vorlap::x11 {

// Installs the hook on `display`; call once, right after opening it.
void trapErrors(Display* display);

// Counts the errors of one stretch of requests on the calling thread. The requests must
// reach the server before `failed` is read: XSync, or any request that waits for a reply.
class ErrorScope {
 public:
  ErrorScope();
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  bool failed() const;

 private:
  int before_;
};

}  // namespace vorlap::x11
