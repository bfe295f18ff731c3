#pragma once
// The Windows side of the tray icon: the one notification record with its add, notice and
// remove, and the rules by which the event handler hides the minimised main window and brings
// it back. Nothing here needs FLTK; the handler that reads FLTK's message is apart.

#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include <atomic>
#include <mutex>

namespace vorlap {

constexpr UINT kTrayIconId = 7724;
constexpr UINT kTrayCallbackMessage = WM_USER + 1;
// The size of the record form that carries balloons (488 bytes in a 32-bit build, 504 in a
// 64-bit one, where the handles are wider).
constexpr DWORD kTrayRecordSize = NOTIFYICONDATAA_V2_SIZE;
constexpr const char* kTrayIconFile = "vorlap.ico";

class TrayIcon {
 public:
  using Notify = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAA record);

  explicit TrayIcon(Notify notify = Shell_NotifyIconA);

  // Each fills the record and sends it as one step under the record's lock, so notices of
  // both presence listeners and the GUI thread's add and remove never mix their fields.
  // Results of the shell are not examined.
  void add(HWND window, HICON icon);
  // A balloon with `address` (cut to the record's text size) under the title "VorlapWin".
  void notice(const char* address);
  void remove();

  // A copy of the record as last sent.
  NOTIFYICONDATAA record() const;
  // The window the icon was added with. Never waits: the GUI thread's event handler asks for
  // it while the GUI thread itself may be inside the shell call of add(), which dispatches the
  // messages sent to the window meanwhile.
  HWND window() const { return window_.load(); }

 private:
  mutable std::mutex mutex_;
  Notify notify_;
  NOTIFYICONDATAA record_;
  std::atomic<HWND> window_{nullptr};
};

// The program's icon.
TrayIcon& trayIcon();

// State of the handler, on the GUI thread only.
struct TrayWindowState {
  bool hiddenToTray = false;
};

// One window-system message seen by the handler: `mainWindow` is the main window's native
// handle, `mainVisible` whether FLTK counts it visible (a minimised window is not), `target`
// and `lParam` are the message's. Hides the minimised window on the first message with a
// non-zero lParam, restores and raises it on a left release, left double click or right
// release of the icon. Returns 1 when the message was taken.
int handleTrayMessage(TrayWindowState& state, HWND mainWindow, bool mainVisible, HWND target,
                      LPARAM lParam);

}  // namespace vorlap
