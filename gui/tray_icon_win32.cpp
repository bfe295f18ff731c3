#include "gui/tray_icon_win32.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "gui/tray_icon.h"
#include "log/event_log.h"
#include "system/small_file.h"

namespace vorlap {

namespace {

// Zeroing the whole field first removes a longer earlier text and guarantees a terminator, since
// at most N - 1 characters are copied. A null text leaves the field empty.
template <std::size_t N>
void copyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) {
    std::strncpy(field, text, N - 1);
  }
}

constexpr int kIconSize = 256;

// Reads from the highest byte down, so bytes 00 01 with width 2 give 1, then 1 << 8 | 0 = 256. The
// unsigned char cast stops bytes of 0x80 and above from sign-extending over the higher bits. The
// caller must ensure that at + width lies within bytes.
std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The largest image of an icon file's directory, made into an icon of kIconSize pixels; null
// when the bytes are no icon file or its image lies outside them.
HICON iconFromBytes(const std::string& bytes) {
  constexpr std::size_t kDirectory = 6;
  constexpr std::size_t kEntry = 16;
  if (bytes.size() < kDirectory || little(bytes, 0, 2) != 0 || little(bytes, 2, 2) != 1) {
    return nullptr;
  }
  const std::size_t count = little(bytes, 4, 2);
  std::size_t best = 0;
  unsigned bestSide = 0;
  // The count comes from the file, so the size bound also ends the loop: 38 bytes hold 6 + 2 * 16,
  // two entries, whatever the count claims.
  for (std::size_t i = 0; i < count && kDirectory + (i + 1) * kEntry <= bytes.size(); ++i) {
    const std::size_t entry = kDirectory + i * kEntry;
    // A width of 0 stands for 256.
    const unsigned side = little(bytes, entry, 1) == 0 ? 256 : little(bytes, entry, 1);
    // On equal widths the earlier entry stays chosen.
    if (side > bestSide) {
      bestSide = side;
      best = entry;
    }
  }
  // Zero here means no complete entry was found, because a stored width of 0 was counted as 256.
  if (bestSide == 0) {
    return nullptr;
  }
  const std::size_t size = little(bytes, best + 8, 4);
  const std::size_t offset = little(bytes, best + 12, 4);
  // Testing offset first keeps the subtraction from wrapping, and subtracting avoids an offset +
  // size that could overflow in a 32-bit build.
  if (offset > bytes.size() || size > bytes.size() - offset || size == 0) {
    return nullptr;
  }
  auto* image = reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data() + offset));
  return CreateIconFromResourceEx(image, static_cast<DWORD>(size), TRUE, 0x00030000, kIconSize,
                                  kIconSize, LR_DEFAULTCOLOR);
}

// The icon file read like the configuration files: never waited on, a regular file only, and
// 64 KB of it at most. A missing file leaves the icon without an image, as before; anything
// odd about one that is there is said in the log.
HICON loadTrayIcon() {
  const SmallFile file = readSmallFile(kTrayIconFile);
  const std::string name = kTrayIconFile;
  if (file.state == SmallFile::State::kSkipped) {
    eventLog().append(("tray icon: skipped " + name + ": " + file.why + "\n").c_str());
  } else if (file.state == SmallFile::State::kFailed) {
    eventLog().append(("tray icon: cannot read " + name + ": " + file.why + "\n").c_str());
  } else if (file.cut) {
    eventLog().append(("tray icon: " + name + " is larger than " +
                       std::to_string(kSmallFileLimit / 1024) + " KB, only that much read\n")
                          .c_str());
  }
  // A cut file is still tried; if its chosen image reaches past the cut, iconFromBytes returns
  // null.
  return file.state == SmallFile::State::kRead ? iconFromBytes(file.bytes) : nullptr;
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
  window_.store(window);
  notify_(NIM_ADD, &record_);
}

void TrayIcon::notice(const char* address) {
  std::lock_guard<std::mutex> guard(mutex_);
  record_.uID = kTrayIconId;
  // With NIF_INFO alone the shell updates just the balloon, leaving the image, tip and callback as
  // add set them.
  record_.uFlags = NIF_INFO;
  copyText(record_.szInfo, address);
  record_.uTimeout = 5000;
  copyText(record_.szInfoTitle, "VorlapWin");
  record_.dwInfoFlags = NIIF_INFO;
  notify_(NIM_MODIFY, &record_);
}

// The record is not cleared, so window() still returns the handle afterwards.
void TrayIcon::remove() {
  std::lock_guard<std::mutex> guard(mutex_);
  notify_(NIM_DELETE, &record_);
}

NOTIFYICONDATAA TrayIcon::record() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return record_;
}

TrayIcon& trayIcon() {
  static TrayIcon icon;
  return icon;
}

int handleTrayMessage(TrayWindowState& state, HWND mainWindow, bool mainVisible, HWND target,
                      LPARAM lParam) {
  // This runs before the target check, so a message for another window can also trigger the hide.
  // The flag keeps it from repeating while the window stays hidden.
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
      // Clearing the flag lets the next minimise hide the window again.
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

// The icon file is read before add takes the lock, so slow reading or logging does not hold up a
// notice.
void trayIconAdd(void* nativeWindow) {
  trayIcon().add(static_cast<HWND>(nativeWindow), loadTrayIcon());
}

void trayIconRemove() {
  trayIcon().remove();
}

void trayConnectionNotice(const char* address) {
  trayIcon().notice(address);
}

}  // namespace vorlap
