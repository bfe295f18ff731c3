#include "tests/wine/test_window.h"

namespace vorlap::wintest {

namespace {

constexpr const char* kClassName = "VorlapTestWindow";

// Mouse moves lie just below the button range and wheel messages above it, so neither is recorded.
bool isRecorded(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK);
}

void registerClass() {
  // A static local registers the class once per process; registering the same name again would
  // fail.
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

TestWindow::TestWindow(int left, int top, int width, int height, COLORREF colour)
    : colour_(colour) {
  registerClass();
  window_ =
      CreateWindowExA(WS_EX_TOPMOST, kClassName, "Vorlap test", WS_POPUP | WS_BORDER, left, top,
                      width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // The object pointer is stored before the procedure is swapped in; messages sent during creation
  // go to DefWindowProcA.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::procedure));
}

TestWindow::~TestWindow() {
  if (window_ != nullptr) {
    DestroyWindow(window_);
    pump(10);
  }
}

void TestWindow::setMark(int x, int y, int side, COLORREF colour) {
  markX_ = x;
  markY_ = y;
  markSide_ = side;
  markColour_ = colour;
  InvalidateRect(window_, nullptr, TRUE);
}

bool TestWindow::bringToFront() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetActiveWindow(window_);
  SetFocus(window_);
  UpdateWindow(window_);
  pump(100);
  return GetForegroundWindow() == window_;
}

void TestWindow::pump(int milliseconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // The signed difference keeps the deadline right when the tick count wraps: 0xFFFFFFF0 against
    // an end of 5 gives -21.
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
}

void TestWindow::paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  HBRUSH brush = CreateSolidBrush(colour_);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (markSide_ > 0) {
    RECT mark{markX_, markY_, markX_ + markSide_, markY_ + markSide_};
    HBRUSH markBrush = CreateSolidBrush(markColour_);
    FillRect(dc, &mark, markBrush);
    DeleteObject(markBrush);
  }
  EndPaint(window_, &paint);
}

LRESULT CALLBACK TestWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (isRecorded(message)) {
      self->received_.push_back(ReceivedMessage{message, wParam, lParam});
    }
    if (self->listener_ &&
        (isRecorded(message) || message == WM_MOUSEMOVE || message == WM_INPUT)) {
      self->listener_(ReceivedMessage{message, wParam, lParam});
    }
    if (message == WM_PAINT) {
      self->paint();
      return 0;
    }
    if (message == WM_ERASEBKGND) {
      return 1;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace vorlap::wintest
