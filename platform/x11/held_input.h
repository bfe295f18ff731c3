#pragma once
// What the program holds down through XTest, on any of its display connections, and letting
// go of it when the usual release cannot run: the X connection was cut (xkill), or the
// program must end at once. The server keeps an XTest key down until it is released, after
// the client that pressed it has gone, and repeats it into whatever has the focus.

#include <X11/Xlib.h>

namespace vorlap::x11 {

// Called around each XTest event: a key or button before it goes down, after the X server
// took its release, so that what may be down is always noted. Lock-free, for any thread at
// any moment.
void noteKey(unsigned keycode, bool down);
void noteButton(unsigned button, bool down);

// The display the program types on (its DisplayString), for the release.
void noteDisplay(const char* name);

// Opens a fresh connection to `displayName` (null: the noted display), releases every key
// and button noted as down and closes it. True when nothing was down or the release was
// sent; false when no connection could be made. Safe while other threads are stuck in Xlib.
bool releaseHeldInput(const char* displayName = nullptr);

// Once the toolkit has opened its display (it sets Xlib's handler then): when any of the
// program's X connections is lost, what it holds is released through a fresh connection,
// the line "lost the X display connection (<reason>)" goes to standard error and the process
// ends with status 1. When the server itself is gone the release is not tried.
void watchForLostDisplay();

// The XTest events of one display connection, for the record: a release on the input path is
// only flushed, never waited for, and its key or button stays noted as down until a later
// reply or event of the connection shows that the server took it. So a connection cut in
// between still has it let go through a fresh one, and only where the process may end next
// (a stop, the window's close, an exit signal) does anything wait for the server. The
// connection's users serialize their calls, as they do their requests.
class XTestEvents {
 public:
  explicit XTestEvents(Display* display) : display_(display) {}
  XTestEvents(const XTestEvents&) = delete;
  XTestEvents& operator=(const XTestEvents&) = delete;

  // One key or button event, queued for the connection's next flush (XFlush).
  void key(unsigned keycode, bool down);
  void button(unsigned button, bool down);
  // Notes as released what the server has shown it took, without asking it.
  void noteTaken();
  // Waits for the server to take every request sent so far (a round trip, only while a
  // release is outstanding), then notes them taken.
  void waitTaken();

 private:
  static constexpr unsigned kCodes = 256;
  void event(bool isKey, unsigned code, bool down);
  // The request just made released `code`.
  void released(unsigned long (&requests)[kCodes], unsigned code);

  Display* display_;
  // Per keycode and button, the request that released it while that release is outstanding;
  // 0 when none is.
  unsigned long keyReleases_[kCodes] = {};
  unsigned long buttonReleases_[kCodes] = {};
  unsigned long newestRelease_ = 0;
  bool outstanding_ = false;
};

}  // namespace vorlap::x11
