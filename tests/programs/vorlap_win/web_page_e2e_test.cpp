// The phone page end to end: the real VorlapWin with --web on a private Xvfb, in a network
// namespace of the test's own (the page's port and the players' are fixed), and the page in a
// real headless Chromium that touches it through the DevTools protocol. The X server sees the
// keys; closing the tab lets them go.

#include <gtest/gtest.h>
#include <qrencode.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/chromium.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/websocket_client.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;
using xtest::RawEvent;

constexpr const char* kPageAddress = "http://127.0.0.1:2080/";

std::string touchPoint(double x, double y, int id) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"x\":%.1f,\"y\":%.1f,\"id\":%d}", x, y, id);
  return text;
}

class WebPageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::chromiumPath().empty()) {
      FAIL() << "chromium is not installed (make deps installs it)";
    }
    server_ = std::make_unique<xtest::PrivateXServer>(std::vector<std::string>{"-br"});
    ASSERT_TRUE(server_->running()) << server_->problem();
    client_ = std::make_unique<xtest::XClient>(server_->displayName());
    ASSERT_TRUE(client_->connected());
    ASSERT_TRUE(client_->selectRawEvents());
    program_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{VORLAPWIN_PATH, "--start=1,2", "--web", "--output=x11"},
        server_->displayName(), directory_.path());
    ASSERT_TRUE(program_->waitFor("2001 server udp [/]", 1, 10s)) << program_->errorOutput();
    ASSERT_TRUE(program_->waitFor("2002 server udp [/]", 1, 10s)) << program_->errorOutput();
    ASSERT_TRUE(program_->waitFor("pairing code: ", 1, 10s)) << program_->errorOutput();
    std::smatch found;
    const std::string log = program_->errorOutput();
    ASSERT_TRUE(std::regex_search(log, found, std::regex("pairing code: ([0-9]{6})")));
    code_ = found[1];
    browser_ = std::make_unique<testing::HeadlessChromium>();
    ASSERT_TRUE(browser_->running()) << browser_->problem();
  }

  void openPage(const std::string& code) {
    ASSERT_TRUE(browser_->open(kPageAddress + std::string("?code=") + code)) << browser_->problem();
  }

  bool connected() {
    return browser_->waitUntil("document.getElementById('status').dataset.state === 'open'", 10s);
  }

  // The keysyms of the key presses (or releases) among `events`.
  std::vector<KeySym> keys(const std::vector<RawEvent>& events, int type) {
    std::vector<KeySym> found;
    for (const RawEvent& e : events) {
      if (e.type == type) {
        found.push_back(client_->keysymOf(e.detail));
      }
    }
    return found;
  }

  std::vector<RawEvent> eventsUntil(int type, std::size_t count) {
    return client_->rawEvents(10s, [&](const std::vector<RawEvent>& events) {
      return static_cast<std::size_t>(
                 std::count_if(events.begin(), events.end(),
                               [&](const RawEvent& e) { return e.type == type; })) >= count;
    });
  }

  // Whether the window shows the QR code of `paired`: each module, read back from the screen
  // at its middle, is as libqrencode encodes that text. Waits for the window to draw it.
  ::testing::AssertionResult windowShowsQrCodeOf(const std::string& paired) {
    const std::optional<testing::ShownWindow> shown =
        testing::waitForWindow(client_->display(), "VorlapWin 0.7 (server)", 10s);
    if (!shown) {
      return ::testing::AssertionFailure() << "no window";
    }
    QRcode* code = QRcode_encodeString(paired.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) {
      return ::testing::AssertionFailure() << "libqrencode did not encode " << paired;
    }
    // Where the window draws it: a 145-pixel square right of the controls, 2 modules of quiet
    // zone, whole pixels a module.
    const int side = code->width + 4;
    const int scale = std::max(1, 145 / side);
    const int left = shown->x + 428 + (145 - side * scale) / 2 + 2 * scale;
    const int top = shown->y + 5 + (145 - side * scale) / 2 + 2 * scale;
    int wrong = -1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
      XImage* image = XGetImage(client_->display(), client_->root(), left, top,
                                static_cast<unsigned>(code->width * scale),
                                static_cast<unsigned>(code->width * scale), AllPlanes, ZPixmap);
      if (image == nullptr) {
        break;
      }
      wrong = 0;
      for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
          const unsigned long pixel =
              XGetPixel(image, column * scale + scale / 2, row * scale + scale / 2) & 0xFFFFFF;
          const bool dark = (code->data[row * code->width + column] & 1) != 0;
          wrong += dark ? pixel != 0 : pixel != 0xFFFFFF;
        }
      }
      XDestroyImage(image);
      if (wrong != 0) {
        std::this_thread::sleep_for(100ms);
      }
    }
    QRcode_free(code);
    if (wrong != 0) {
      return ::testing::AssertionFailure() << wrong << " modules differ from " << paired;
    }
    return ::testing::AssertionSuccess();
  }

  // The page's address the log gives first, which the QR code carries.
  std::string pageAddress() {
    std::smatch found;
    const std::string log = program_->errorOutput();
    return std::regex_search(log, found, std::regex("web page: (http://[0-9.]+:2080/)"))
               ? found[1].str()
               : std::string();
  }

  testing::ScratchDirectory directory_{"vorlap-web-e2e"};
  std::unique_ptr<xtest::PrivateXServer> server_;
  std::unique_ptr<xtest::XClient> client_;
  std::unique_ptr<testing::ChildProcess> program_;
  std::unique_ptr<testing::HeadlessChromium> browser_;
  std::string code_;
};

// A and Up held by two fingers reach the X server as player 1's keys (C and W); closing the
// tab ends the page's socket, which lets both go.
TEST_F(WebPageEndToEnd, TouchesTypeAndClosingTheTabLetsGo) {
  openPage(code_);
  ASSERT_TRUE(connected()) << program_->errorOutput();
  double ax = 0, ay = 0, ux = 0, uy = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  ASSERT_TRUE(browser_->centre("key-up", ux, uy));
  client_->discardEvents();

  ASSERT_TRUE(browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]"));
  ASSERT_TRUE(browser_->touch("touchStart",
                              "[" + touchPoint(ax, ay, 1) + "," + touchPoint(ux, uy, 2) + "]"));
  const std::vector<KeySym> pressed = keys(eventsUntil(XI_RawKeyPress, 2), XI_RawKeyPress);
  EXPECT_EQ(pressed, (std::vector<KeySym>{XK_c, XK_w}));

  ASSERT_TRUE(browser_->closeTab());
  std::vector<KeySym> released = keys(eventsUntil(XI_RawKeyRelease, 2), XI_RawKeyRelease);
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<KeySym>{XK_c, XK_w}));
}

// Chosen on the page, player 2 plays with its own keys: its A is the full stop.
TEST_F(WebPageEndToEnd, ThePageCanPlayPlayer2) {
  openPage(code_);
  ASSERT_TRUE(connected()) << program_->errorOutput();
  browser_->evaluate("document.getElementById('player-2').click()");
  ASSERT_TRUE(browser_->waitUntil(
      "document.getElementById('status-text').textContent === 'connected: player 2'", 10s));
  double ax = 0, ay = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  client_->discardEvents();
  ASSERT_TRUE(browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]"));
  EXPECT_EQ(keys(eventsUntil(XI_RawKeyPress, 1), XI_RawKeyPress), std::vector<KeySym>{XK_period})
      << program_->errorOutput();
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
  EXPECT_EQ(keys(eventsUntil(XI_RawKeyRelease, 1), XI_RawKeyRelease),
            std::vector<KeySym>{XK_period});
}

TEST_F(WebPageEndToEnd, WithoutTheCodeThePageDoesNotPlay) {
  openPage(code_ == "000000" ? "000001" : "000000");
  ASSERT_TRUE(browser_->waitUntil(
      "document.getElementById('status-text').textContent.includes('check the pairing code')",
      20s));
  double ax = 0, ay = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  client_->discardEvents();
  browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]");
  EXPECT_TRUE(client_->rawEvents(1s, nullptr).empty());
}

// The window shows the QR code of the page's address with the code in it.
TEST_F(WebPageEndToEnd, TheWindowShowsTheQrCodeOfThePairedPage) {
  EXPECT_TRUE(windowShowsQrCodeOf(pageAddress() + "?code=" + code_));
}

// Twenty wrong codes, from four addresses as a guesser would, replace the code: the log and
// the window's QR code show the new one, and the page already paired plays on.
TEST_F(WebPageEndToEnd, GuessedCodesReplaceTheCodeInTheWindowAndThePagePlaysOn) {
  openPage(code_);
  ASSERT_TRUE(connected()) << program_->errorOutput();
  const std::string wrong = code_ == "000000" ? "000001" : "000000";
  for (std::uint32_t host = 0x7F000002; host < 0x7F000006; ++host) {
    for (int i = 0; i < 5; ++i) {
      testing::WebSocketClient guess;
      guess.setSource(host);
      EXPECT_EQ(guess.open(2080, "/ws/1?code=" + wrong), 403);
    }
  }
  ASSERT_TRUE(program_->waitFor("pairing code: ", 2, 10s)) << program_->errorOutput();
  const std::string log = program_->errorOutput();
  const std::regex line("pairing code: ([0-9]{6})");
  std::string fresh;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    fresh = (*it)[1];
  }
  EXPECT_NE(fresh, code_);
  EXPECT_TRUE(windowShowsQrCodeOf(pageAddress() + "?code=" + fresh));

  double ax = 0, ay = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  client_->discardEvents();
  ASSERT_TRUE(browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]"));
  EXPECT_EQ(keys(eventsUntil(XI_RawKeyPress, 1), XI_RawKeyPress), std::vector<KeySym>{XK_c});
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
}

// Not asserted: the time from a touch to its key at the X server, over taps of A.
TEST_F(WebPageEndToEnd, TouchToKeyLatency) {
  openPage(code_);
  ASSERT_TRUE(connected()) << program_->errorOutput();
  double ax = 0, ay = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  std::vector<double> milliseconds;
  for (int tap = 0; tap < 40; ++tap) {
    client_->discardEvents();
    const auto touched = std::chrono::steady_clock::now();
    browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]");
    const std::vector<RawEvent> down = eventsUntil(XI_RawKeyPress, 1);
    const auto arrived = std::chrono::steady_clock::now();
    ASSERT_FALSE(keys(down, XI_RawKeyPress).empty()) << "tap " << tap << program_->errorOutput();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(arrived - touched).count());
    browser_->touch("touchEnd", "[]");
    eventsUntil(XI_RawKeyRelease, 1);
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = milliseconds[milliseconds.size() / 2];
  const double p90 = milliseconds[milliseconds.size() * 9 / 10];
  std::printf("touch to key at the X server: p50 %.2f ms, p90 %.2f ms over %zu taps\n", p50, p90,
              milliseconds.size());
  RecordProperty("touch_to_key_p50_ms", std::to_string(p50));
}

}  // namespace
}  // namespace vorlap::e2e
