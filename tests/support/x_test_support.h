#pragma once
// An X client for tests that drive a real display (a PrivateXServer of their own): it makes
// windows of known geometry, paints them and observes what reaches the display.

// The X headers the tests use come in through this header, after <gtest/gtest.h>: X's macros
// (None, Bool) would break gtest's declarations of those names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/private_x_server.h"

namespace vorlap::xtest {

// The server such a client connects to, under the name the latency bench knows it by.
using testing::PrivateXServer;

// One event that reached the display, as XInput2 raw events report it: from every device,
// whatever window has the focus or the pointer.
struct RawEvent {
  int type;         // XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, ...
  unsigned detail;  // keycode or button
  double dx = 0;    // motion deltas as the device sent them (before acceleration)
  double dy = 0;
};

class XClient {
 public:
  explicit XClient(const std::string& displayName);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  Window root() const { return root_; }

  // A mapped window with a solid background, at (x, y) of `parent` (the root by default);
  // returns once the server has mapped it.
  Window createWindow(int x, int y, int width, int height, unsigned long background,
                      Window parent = None, int border = 0);
  // Paints a solid rectangle as a child window, which the server redraws by itself.
  Window paint(Window window, int x, int y, int width, int height, unsigned long colour);
  void focus(Window window);
  void setPointer(int x, int y);
  // Moves the pointer to (x, y) of the root and presses and releases `button` there (1 left,
  // 3 right) with XTest, the button held as long as in a user's click.
  void click(int x, int y, unsigned button = 1);
  // Presses and releases a key with XTest.
  void tap(KeySym keysym);
  // Waits until another client holds the pointer grabbed: a grab of this client's own fails.
  bool waitForPointerGrab(std::chrono::milliseconds timeout);
  void pointer(int& x, int& y);
  // Sets or removes a 32-bit property (type XA_WINDOW, XA_CARDINAL or another of 32 bits).
  void setProperty(Window window, const char* name, Atom type, const std::vector<long>& values);
  void deleteProperty(Window window, const char* name);
  void sync();

  // The core events of `window` for the given mask (KeyPressMask, ButtonPressMask, ...).
  void selectEvents(Window window, long mask);
  // Waits for a core event that `match` accepts; skips the others.
  bool waitForEvent(const std::function<bool(const XEvent&)>& match,
                    std::chrono::milliseconds timeout);

  // Raw key, button and motion events of all devices from now on.
  bool selectRawEvents();
  // Raw events that arrived until `timeout` passed with no event or `enough` accepts the
  // list so far.
  std::vector<RawEvent> rawEvents(std::chrono::milliseconds timeout,
                                  const std::function<bool(const std::vector<RawEvent>&)>& enough);
  // Drops what arrived so far.
  void discardEvents();

  // The keysym of a keycode at the first level of the current keyboard map.
  KeySym keysymOf(unsigned keycode);

 private:
  bool nextEvent(XEvent& event, std::chrono::steady_clock::time_point deadline);

  Display* display_ = nullptr;
  Window root_ = None;
  int xiOpcode_ = -1;
};

}  // namespace vorlap::xtest
