#pragma once
// The foreground window of the Windows desktop, followed through
// SetWinEventHook(EVENT_SYSTEM_FOREGROUND) on a thread of its own that waits in its message
// loop for the system's calls: each change names the foreground window's program by the file
// name of its process's image ("game.exe"). Nothing polls, and the keys never wait on it.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap::win32 {

class ForegroundWatch {
 public:
  // Starts the thread, which tells `listener` of the foreground window now and after every
  // change, the window of a minimized program or of this one alike. One watch at a time in a
  // process: the hook's calls carry no pointer back. nullptr with `error` when the hook cannot
  // be set or the thread cannot start.
  static std::unique_ptr<ForegroundWatch> start(FocusListener listener, std::string* error);
  // Ends the thread and removes the hook; the listener is not called after it returns.
  virtual ~ForegroundWatch() = default;

 protected:
  ForegroundWatch() = default;
};

// The image's file name of the process that owns `window` (an HWND); empty when it cannot be
// read (a process of another user's, one that has ended).
std::string programOfWindow(void* window);

// The file name at the end of an image's path: "game.exe" of "C:\Games\game.exe".
std::string imageFileName(const std::string& path);

}  // namespace vorlap::win32
