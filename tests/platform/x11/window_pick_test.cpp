// The X11 backend's window pick on a real X server: the test clicks and types with XTest, as a
// user would, on windows of known classes, bare or inside a frame as a window manager puts
// them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tests/platform/x11/x11_desktop.h"

namespace vorlap {
namespace {

using namespace std::chrono_literals;

// How the pick ended, as text.
class Picked {
 public:
  void set(const PickedWindow& window) {
    std::string text;
    if (!window.problem.empty()) {
      text = "problem: " + window.problem;
    } else if (window.cancelled) {
      text = "cancelled";
    } else {
      for (const std::string& name : window.names) {
        text += (text.empty() ? "" : " ") + name;
      }
      text = text.empty() ? "no names" : text;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    heard_ = text;
    told_.notify_all();
  }
  std::string next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!told_.wait_for(lock, 5s, [this] { return heard_.has_value(); })) {
      return "nothing";
    }
    const std::string text = *heard_;
    heard_.reset();
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable told_;
  std::optional<std::string> heard_;
};

TEST(X11WindowPick, TakesTheClientWindowUnderALeftClickAndEscOrARightClickCancels) {
  Desktop desktop;
  START_DESKTOP(desktop);
  xtest::XClient& client = *desktop.client;
  Display* display = client.display();
  const auto classed = [&](Window window, const char* instance, const char* windowClass) {
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
    XSetClassHint(display, window, &hint);
    client.sync();
  };
  const Window bare = client.createWindow(10, 10, 100, 100, 0x202020);
  classed(bare, "alpha", "Alpha");
  client.selectEvents(bare, ButtonPressMask | ButtonReleaseMask);
  // A window manager's frame: a title bar, and below it the client window it manages, which
  // alone has WM_STATE.
  const Window frame = client.createWindow(200, 10, 150, 150, 0x404040);
  client.paint(frame, 0, 0, 150, 20, 0x808080);
  const Window managed = client.createWindow(0, 20, 150, 130, 0x303030, frame);
  classed(managed, "beta-app", "Beta");
  client.setProperty(managed, "WM_STATE", XInternAtom(display, "WM_STATE", False), {1, 0});

  Picked picked;
  const auto pick = [&] {
    return desktop.backend->pickWindow([&picked](const PickedWindow& w) { picked.set(w); });
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string picked;
  };
  const Case cases[] = {
      {"a left click on a window", [&] { client.click(50, 50); }, "alpha Alpha"},
      {"on a frame's client", [&] { client.click(275, 100); }, "beta-app Beta"},
      {"on the frame's title bar", [&] { client.click(275, 10); }, "beta-app Beta"},
      {"on the desktop", [&] { client.click(600, 400); }, "no names"},
      {"the middle button takes nothing, the left then does",
       [&] {
         client.click(50, 50, 2);
         client.click(275, 100);
       },
       "beta-app Beta"},
      {"a right click", [&] { client.click(50, 50, 3); }, "cancelled"},
      {"Esc", [&] { client.tap(XK_Escape); }, "cancelled"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_EQ(pick(), "");
    ASSERT_TRUE(client.waitForPointerGrab(5s));
    each.act();
    EXPECT_EQ(picked.next(), each.picked);
  }
  // The window under the clicks saw none of them.
  EXPECT_FALSE(client.waitForEvent(
      [&](const XEvent& event) {
        return (event.type == ButtonPress || event.type == ButtonRelease) &&
               event.xbutton.window == bare;
      },
      300ms));

  ASSERT_EQ(pick(), "");
  EXPECT_EQ(pick(), "a window is being picked already");
  ASSERT_TRUE(client.waitForPointerGrab(5s));
  client.tap(XK_Escape);
  EXPECT_EQ(picked.next(), "cancelled");
}

}  // namespace
}  // namespace vorlap
