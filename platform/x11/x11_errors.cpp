#include "platform/x11/x11_errors.h"

#include <X11/Xproto.h>

// Xlib's per-display extension hook for errors (declared in Xlibint.h, which cannot be
// included from C++): a procedure that returns non-zero takes the error, and the
// process-wide handler is not called.
extern "C" int (*XESetError(Display* display, int extension,
                            int (*proc)(Display*, xError*, XExtCodes*, int*)))(Display*, xError*,
                                                                               XExtCodes*, int*);

namespace vorlap::x11 {

namespace {

// The errors of a request are read on the thread that waits for its reply, and every request
// of the backend is made and completed under its lock, so a count per thread is exact.
thread_local int errorCount = 0;

// `result` is what the call waiting for the failed request's reply returns: 0, the failure.
// Left unset, Xlib would read the error as a reply.
int takeError(Display*, xError*, XExtCodes*, int* result) {
  ++errorCount;
  *result = 0;
  return 1;
}

}  // namespace

void trapErrors(Display* display) {
  XExtCodes* codes = XAddExtension(display);
  if (codes != nullptr) {
    XESetError(display, codes->extension, takeError);
  }
}

ErrorScope::ErrorScope() : before_(errorCount) {}

bool ErrorScope::failed() const {
  return errorCount != before_;
}

}  // namespace vorlap::x11
