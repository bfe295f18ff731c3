#include "platform/win32/win32_platform.h"

#include <sys/timeb.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorlap {

namespace {

void sendOne(INPUT& input) {
  SendInput(1, &input, sizeof(INPUT));
}

// An extended key goes out as its code after the E0 prefix with KEYEVENTF_EXTENDEDKEY.
void sendKey(std::uint16_t scanCode, DWORD flags) {
  INPUT input;
  std::memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = 0;
  if (isExtendedKey(scanCode)) {
    input.ki.wScan = static_cast<WORD>(scanCode & 0xFF);
    flags |= KEYEVENTF_EXTENDEDKEY;
  } else {
    input.ki.wScan = scanCode;
  }
  input.ki.dwFlags = flags;
  sendOne(input);
}

// The mouse record's flag word: MOUSEEVENTF_ABSOLUTE with one button flag, so the button
// acts at the current cursor position.
DWORD buttonFlags(MouseButton button, bool down) {
  switch (button) {
    case MouseButton::kLeft:
      return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    case MouseButton::kRight:
      return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
    case MouseButton::kMiddle:
      break;
  }
  return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP);
}

ScreenRect fromRect(const RECT& rect) {
  return ScreenRect{static_cast<int>(rect.left), static_cast<int>(rect.top),
                    static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

ScreenRect virtualScreen() {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return ScreenRect{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Copies the on-screen part of the rectangle into a black 32-bit top-down bitmap: with a
// device-independent bitmap the pixels are 4 bytes blue, green, red, unused whatever the
// display's depth, which the device bitmap of the screen is not.
void captureScreen(int left, int top, int width, int height, std::uint8_t* pixels) {
  const ScreenRect screen = virtualScreen();
  // In 64 bits, so that a rectangle near the end of the int range cannot wrap.
  const std::int64_t fromX = std::max<std::int64_t>(left, screen.left);
  const std::int64_t fromY = std::max<std::int64_t>(top, screen.top);
  const std::int64_t toX = std::min<std::int64_t>(std::int64_t{left} + width, screen.right);
  const std::int64_t toY = std::min<std::int64_t>(std::int64_t{top} + height, screen.bottom);
  if (fromX >= toX || fromY >= toY) {
    return;
  }
  HDC screenDc = GetDC(nullptr);
  if (screenDc == nullptr) {
    return;
  }
  HDC memoryDc = CreateCompatibleDC(screenDc);
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screenDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memoryDc != nullptr && bitmap != nullptr && bits != nullptr) {
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    std::memset(bits, 0, size);
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    BitBlt(memoryDc, static_cast<int>(fromX - left), static_cast<int>(fromY - top),
           static_cast<int>(toX - fromX), static_cast<int>(toY - fromY), screenDc,
           static_cast<int>(fromX), static_cast<int>(fromY), SRCCOPY);
    GdiFlush();
    std::memcpy(pixels, bits, size);
    SelectObject(memoryDc, previous);
  }
  if (bitmap != nullptr) {
    DeleteObject(bitmap);
  }
  if (memoryDc != nullptr) {
    DeleteDC(memoryDc);
  }
  ReleaseDC(nullptr, screenDc);
}

}  // namespace

Win32Platform::Win32Platform(const char* joystickLibrary) : vjoy_(joystickLibrary) {}

void Win32Platform::keyDown(std::uint16_t scanCode) {
  sendKey(scanCode, KEYEVENTF_SCANCODE);
}

void Win32Platform::keyUp(std::uint16_t scanCode) {
  sendKey(scanCode, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP);
}

void Win32Platform::mouseButton(MouseButton button, bool down) {
  INPUT input;
  std::memset(&input, 0, sizeof input);
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = buttonFlags(button, down);
  sendOne(input);
}

ScreenPoint Win32Platform::cursorPosition() {
  POINT point{0, 0};
  GetCursorPos(&point);
  return ScreenPoint{static_cast<int>(point.x), static_cast<int>(point.y)};
}

void Win32Platform::setCursorPosition(int x, int y) {
  SetCursorPos(x, y);
}

void Win32Platform::moveRelative(int dx, int dy) {
  // mouse_event takes the signed deltas in unsigned words.
  mouse_event(MOUSEEVENTF_MOVE, static_cast<DWORD>(dx), static_cast<DWORD>(dy), 0, 0);
}

bool Win32Platform::foregroundWindowRect(ScreenRect& rect) {
  HWND window = GetForegroundWindow();
  RECT found;
  if (window == nullptr || !GetWindowRect(window, &found)) {
    return false;
  }
  rect = fromRect(found);
  return true;
}

ScreenRect Win32Platform::desktopRect() {
  RECT found{0, 0, 0, 0};
  GetWindowRect(GetDesktopWindow(), &found);
  return fromRect(found);
}

ScreenRect Win32Platform::screenArea() {
  return virtualScreen();
}

void Win32Platform::screenPixels(int left, int top, int width, int height, std::uint8_t* pixels) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    return;
  }
  std::memset(pixels, 0, static_cast<std::size_t>(width) * height * 4);
  captureScreen(left, top, width, height, pixels);
}

void Win32Platform::sleepMs(int milliseconds) {
  Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
}

std::int64_t Win32Platform::wallClockMs() {
  struct _timeb now;
  _ftime(&now);
  return std::int64_t{now.time} * 1000 + now.millitm;
}

std::int64_t Win32Platform::steadyClockUs() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // Seconds and the rest apart, so that the product cannot overflow.
  const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
  const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
  return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

void Win32Platform::sleepUntilUs(std::int64_t deadline) {
  // Sleep wakes at the system's timer ticks (15.6 ms unless a program asked for finer ones):
  // the whole milliseconds left, rounded down, end at the tick nearest the deadline, and
  // what a finer timer leaves over takes one more short sleep.
  for (std::int64_t left = deadline - steadyClockUs(); left > 0;
       left = deadline - steadyClockUs()) {
    Sleep(static_cast<DWORD>(std::max<std::int64_t>(left / 1000, 1)));
  }
}

std::string Win32Platform::followFocus(FocusListener listener) {
  std::string error;
  foregroundWatch_ = win32::ForegroundWatch::start(std::move(listener), &error);
  return error;
}

std::unique_ptr<Platform> openDesktopPlatform(const DesktopOptions&, std::string*, std::string*) {
  return std::make_unique<Win32Platform>();
}

// SendInput has no connection to lose, and Windows sends no exit signals.
void watchDesktopConnection() {}
void letGoOfDesktop() {}

}  // namespace vorlap
