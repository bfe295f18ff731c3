#pragma once
// TrayIcon: the notification-area icon of VorlapWin and its connection notice. Where there is
// no notification area (Linux) these do nothing.

namespace vorlap {

// Adds the icon once the main window is shown; `nativeWindow` is its native handle.
void trayIconAdd(void* nativeWindow);
// Removes it before the process ends.
void trayIconRemove();
// A balloon with the client's dotted address under the title "VorlapWin" for 5000 ms; called
// on a presence listener's thread.
void trayConnectionNotice(const char* address);
// FLTK global event handler: hides the minimised window to the tray and restores it on a
// click of the icon. Returns 1 when it took the message.
int system_event_handler(int event);

}  // namespace vorlap
