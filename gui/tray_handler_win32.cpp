#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "gui/tray_icon.h"
#include "gui/tray_icon_win32.h"

namespace vorlap {

int system_event_handler(int) {
  static TrayWindowState state;
  // The main window is the one whose native handle the icon was added with.
  const HWND mainWindow = trayIcon().window();
  Fl_Window* window = mainWindow != nullptr ? fl_find(mainWindow) : nullptr;
  if (window == nullptr) {
    return 0;
  }
  return handleTrayMessage(state, mainWindow, window->visible() != 0, fl_msg.hwnd, fl_msg.lParam);
}

}  // namespace vorlap
