#include "gui/tray_icon_win32.h"

#include <cstring>

#include "gui/tray_icon.h"

namespace vorlap {

namespace {

template <std::size_t N>
void copyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) {
    std::strncpy(field, text, N - 1);
  }
}

}  // namespace

TrayIcon::TrayIcon(Notify notify) : notify_(notify) {
  std::memset(&record_, 0, sizeof record_);
}

void TrayIcon::add(HWND window, HICON icon) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::memset(&record_, 0, sizeof record_);
  record_.cbSize = kTrayRecordSize;
  record_.hWnd = window;
  record_.uID = kTrayIconId;
  record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  record_.uCallbackMessage = kTrayCallbackMessage;
  record_.hIcon = icon;
  copyText(record_.szTip, "VorlapWin");
  record_.uTimeout = 30;
  copyText(record_.szInfoTitle, "This is the title");
  record_.dwInfoFlags = NIIF_NOSOUND;
  notify_(NIM_ADD, &record_);
}

void TrayIcon::notice(const char* address) {
  std::lock_guard<std::mutex> guard(mutex_);
  record_.uID = kTrayIconId;
  record_.uFlags = NIF_INFO;
  copyText(record_.szInfo, address);
  record_.uTimeout = 5000;
  copyText(record_.szInfoTitle, "VorlapWin");
  record_.dwInfoFlags = NIIF_INFO;
  notify_(NIM_MODIFY, &record_);
}

void TrayIcon::remove() {
  std::lock_guard<std::mutex> guard(mutex_);
  notify_(NIM_DELETE, &record_);
}

NOTIFYICONDATAA TrayIcon::record() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return record_;
}

HWND TrayIcon::window() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return record_.hWnd;
}

TrayIcon& trayIcon() {
  static TrayIcon icon;
  return icon;
}

int handleTrayMessage(TrayWindowState& state, HWND mainWindow, bool mainVisible, HWND target,
                      LPARAM lParam) {
  if (!mainVisible && !state.hiddenToTray) {
    if (lParam == 0) {
      return 0;
    }
    // Hidden rather than minimised, the window leaves the task bar.
    ShowWindow(mainWindow, SW_HIDE);
    state.hiddenToTray = true;
  }
  if (target != mainWindow) {
    return 0;
  }
  switch (lParam) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
      ShowWindow(mainWindow, SW_RESTORE);
      SetForegroundWindow(mainWindow);
      state.hiddenToTray = false;
      return 1;
    case 64:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return 1;
    default:
      return 0;
  }
}

void trayIconAdd(void* nativeWindow) {
  const HICON icon =
      static_cast<HICON>(LoadImageA(nullptr, kTrayIconFile, IMAGE_ICON, 256, 256, LR_LOADFROMFILE));
  trayIcon().add(static_cast<HWND>(nativeWindow), icon);
}

void trayIconRemove() {
  trayIcon().remove();
}

void trayConnectionNotice(const char* address) {
  trayIcon().notice(address);
}

}  // namespace vorlap
