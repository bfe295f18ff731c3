#pragma once
// A top-level window of the test process, brought to the front and pumped, that records the
// key and mouse-button messages it receives. Wine delivers injected input only to its own
// windows, so the Win32 backend is observed here.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vorlap::wintest {

struct ReceivedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class TestWindow {
 public:
  // A window of `width` x `height` outer pixels at (`left`, `top`) whose client area is filled
  // with `colour` (a COLORREF) and, when `markWidth` > 0, a square of `markColour` of that side
  // at client point (`markX`, `markY`).
  TestWindow(int left, int top, int width, int height, COLORREF colour = RGB(255, 255, 255));
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  void setMark(int x, int y, int side, COLORREF colour);

  HWND handle() const { return window_; }
  // Shows the window, raises it and gives it the focus; true when it became the foreground
  // window.
  bool bringToFront();
  // Dispatches every queued message, for `milliseconds` in all.
  void pump(int milliseconds = 50);
  // The recorded key and mouse-button messages, oldest first; clear() forgets them.
  const std::vector<ReceivedMessage>& messages() const { return received_; }
  void clear() { received_.clear(); }
  // Also told of each recorded message, and of each WM_MOUSEMOVE and WM_INPUT, as it arrives.
  void setListener(std::function<void(const ReceivedMessage&)> listener) {
    listener_ = std::move(listener);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void paint();

  HWND window_ = nullptr;
  COLORREF colour_;
  int markX_ = 0;
  int markY_ = 0;
  int markSide_ = 0;
  COLORREF markColour_ = 0;
  std::vector<ReceivedMessage> received_;
  std::function<void(const ReceivedMessage&)> listener_;
};

}  // namespace vorlap::wintest
