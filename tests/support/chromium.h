#pragma once
// A real headless Chromium (Debian's chromium), driven over its DevTools pipe: one page
// opened at a URL with the screen of a phone or a tablet, scripts evaluated in it, touches and
// mouse drags dispatched to it, screenshots of it, and its tab closed.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/scratch_directory.h"

namespace vorlap::testing {

// Where Chromium is installed; empty when it is not.
std::string chromiumPath();

class HeadlessChromium {
 public:
  // In the network namespace at `networkNamespace` (a /proc/PID/ns/net) when it is not empty.
  explicit HeadlessChromium(const std::string& networkNamespace = "");
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& problem() const { return problem_; }

  // Opens a tab at `url` with a touch screen of `width` by `height` CSS pixels: by default a
  // phone held in landscape.
  bool open(const std::string& url, int width = 800, int height = 380);
  // The tab's screen becomes `width` by `height`, as a phone turned or another device.
  bool resize(int width, int height);
  bool reload();
  // A PNG of what the tab shows, written to `path`.
  bool screenshot(const std::string& path);
  // The value of `expression` in the page, as JSON text; empty on failure.
  std::string evaluate(const std::string& expression);
  // Waits until `expression` is true in the page.
  bool waitUntil(const std::string& expression, std::chrono::milliseconds timeout);
  // The middle of the element with `id`, in CSS pixels.
  bool centre(const std::string& id, double& x, double& y);
  // Input.dispatchTouchEvent: `type` is touchStart, touchMove or touchEnd; `points` the JSON
  // array of the touch points held after it.
  bool touch(const std::string& type, const std::string& points);
  // Input.dispatchMouseEvent with the left button: `type` is mousePressed, mouseMoved or
  // mouseReleased, at (`x`, `y`) in CSS pixels.
  bool mouse(const std::string& type, double x, double y);
  // Closes the tab, as a user closes it.
  bool closeTab();

 private:
  // Sends one command (params as JSON, to the page's session unless `browser`) and waits for
  // its answer; the answer's JSON text, empty on error or timeout.
  std::string command(const std::string& method, const std::string& params, bool browser = false);

  ScratchDirectory profile_;
  std::string networkNamespace_;
  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string received_;
  std::string targetId_;
  std::string sessionId_;
  std::string problem_;
};

// The text of a string field `"name":"..."` in JSON text; nullopt when there is none.
std::optional<std::string> jsonString(const std::string& json, const std::string& name);

}  // namespace vorlap::testing
