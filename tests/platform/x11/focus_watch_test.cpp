// The X11 backend following the focused window on a real X server: the test sets the root
// window's _NET_ACTIVE_WINDOW itself, as a window manager would, and the backend's thread
// tells what it read.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/platform/x11/x11_desktop.h"

namespace vorlap {
namespace {

using namespace std::chrono_literals;

// What the listener heard, in order.
class Heard {
 public:
  void add(const FocusedWindow& window) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string text = window.unknown.empty() ? "" : "unknown: " + window.unknown;
    for (const std::string& name : window.names) {
      text += (text.empty() ? "" : " ") + name;
    }
    heard_.push_back(text.empty() ? "none" : text);
    grown_.notify_all();
  }
  // The next thing heard after the `index`-th, within `timeout`; "nothing" when none came.
  std::string next(std::size_t index, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(lock, timeout, [&] { return heard_.size() > index; }) ? heard_[index]
                                                                                 : "nothing";
  }

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  std::vector<std::string> heard_;
};

TEST(X11FocusWatch, TellsTheActiveWindowsClassAfterEachChangeAndNothingElse) {
  Desktop desktop;
  START_DESKTOP(desktop);
  xtest::XClient& client = *desktop.client;
  Platform* backend = desktop.backend.get();

  Display* display = client.display();
  const auto classed = [&](const char* instance, const char* windowClass) {
    const Window window = client.createWindow(10, 10, 100, 100, 0x202020);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
    XSetClassHint(display, window, &hint);
    client.sync();
    return window;
  };
  const Window alpha = classed("alpha", "Alpha");
  const Window beta = classed("beta-app", "Beta");
  const Window unnamed = client.createWindow(10, 10, 100, 100, 0x202020);
  const auto activate = [&](Window window) {
    client.setProperty(client.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {long(window)});
  };

  Heard heard;
  ASSERT_EQ(backend->followFocus([&heard](const FocusedWindow& window) { heard.add(window); }), "");
  const std::string noWindowManager =
      "unknown: no window manager sets _NET_ACTIVE_WINDOW on the root window";

  struct Step {
    const char* what;
    std::function<void()> act;
    // What the listener hears next; "nothing" where the step must not be told, which the step
    // after it shows.
    std::string heard;
  };
  const Step steps[] = {
      {"at the start, without the property", [] {}, noWindowManager},
      {"a window becomes active", [&] { activate(alpha); }, "alpha Alpha"},
      {"another one", [&] { activate(beta); }, "beta-app Beta"},
      {"the same one again", [&] { activate(beta); }, "nothing"},
      {"another root property",
       [&] {
         client.setProperty(client.root(), "_NET_WORKAREA", XA_CARDINAL, {0, 0, 800, 600});
       },
       "nothing"},
      {"a window without a class", [&] { activate(unnamed); }, "none"},
      {"no active window", [&] { activate(None); }, "none"},
      {"back to one", [&] { activate(alpha); }, "alpha Alpha"},
      {"the active window goes, the property stays",
       [&] {
         XDestroyWindow(display, alpha);
         client.sync();
       },
       "none"},
      {"the window manager goes",
       [&] { client.deleteProperty(client.root(), "_NET_ACTIVE_WINDOW"); }, noWindowManager},
      {"one comes", [&] { activate(beta); }, "beta-app Beta"},
  };
  std::size_t told = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const std::string next = heard.next(told, step.heard == "nothing" ? 300ms : 5s);
    EXPECT_EQ(next, step.heard);
    told += next == "nothing" ? 0 : 1;
  }
}

}  // namespace
}  // namespace vorlap
