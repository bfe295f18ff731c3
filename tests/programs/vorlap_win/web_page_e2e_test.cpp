// The phone page end to end: the real VorlapWin with the page on, on a private Xvfb, in a
// network namespace of the test's own (the page's port and the players' are fixed), and the
// page in a real headless Chromium, the phone, on a second namespace joined to the first by a
// veth pair; it touches the page through the DevTools protocol. The X server sees the keys.
// The times the page takes to tell a change are printed, not asserted; screenshots of each
// screen size are kept in the build folder.

#include <gtest/gtest.h>
#include <qrencode.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/chromium.h"
#include "tests/support/private_network.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/websocket_client.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;
using testing::PhoneNetwork;
using xtest::RawEvent;

// The phone page's switch, and the forget button of the first paired phone in the setup
// window's clients tab.
constexpr Control kPhonePageSwitch{433, 4, 140, 20};
constexpr Control kFirstPhoneForget{431, 326, 60, 20};

std::string touchPoint(double x, double y, int id) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"x\":%.1f,\"y\":%.1f,\"id\":%d}", x, y, id);
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What the page says, by its status light's state and its text.
std::string showing(const std::string& state, const std::string& text = "") {
  return "document.getElementById('status').dataset.state === '" + state + "'" +
         (text.empty()
              ? ""
              : " && document.getElementById('status-text').textContent === '" + text + "'");
}

// Every control of the page, and every key and button in them, inside the screen with its
// label whole, and no two of them overlapping: what is wrong, or nothing.
constexpr const char* kLayoutProblems = R"((() => {
  const w = innerWidth, h = innerHeight, problems = [];
  const shown = e => e.getClientRects().length > 0;
  const name = e => e.id || e.textContent.trim() || e.className;
  const overlaps = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
                             Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  const check = selector => {
    const found = [...document.querySelectorAll(selector)].filter(shown)
                      .map(e => [e, e.getBoundingClientRect()]);
    for (const [e, r] of found) {
      if (r.left < 0 || r.top < 0 || r.right > w + 0.5 || r.bottom > h + 0.5 || r.width < 12 ||
          r.height < 12) problems.push(name(e) + ' is not on the screen');
      if (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
        problems.push(name(e) + ' has its label cut');
    }
    for (let i = 0; i < found.length; ++i)
      for (let j = i + 1; j < found.length; ++j)
        if (overlaps(found[i][1], found[j][1]))
          problems.push(name(found[i][0]) + ' overlaps ' + name(found[j][0]));
  };
  check('.control');
  check('.key:not(.corner):not(.hub), #stick, #status-text, .row:not([hidden]) button');
  return problems.join(', ');
})())";

class WebPageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::chromiumPath().empty()) << "chromium is not installed (make deps)";
    ASSERT_TRUE(phone_.problem().empty()) << phone_.problem();
    server_ = std::make_unique<xtest::PrivateXServer>(std::vector<std::string>{"-br"});
    ASSERT_TRUE(server_->running()) << server_->problem();
    client_ = std::make_unique<xtest::XClient>(server_->displayName());
    ASSERT_TRUE(client_->connected());
    ASSERT_TRUE(client_->selectRawEvents());
    launch({"--web"});
    browser_ = std::make_unique<testing::HeadlessChromium>(phone_.namespacePath());
    ASSERT_TRUE(browser_->running()) << browser_->problem();
  }

  // Starts VorlapWin with both players and `more`, always with the same configuration folder,
  // and waits for its window and for the page's server when it should serve. The latest
  // pairing code is in code_.
  void launch(const std::vector<std::string>& more, bool serving = true) {
    program_.reset();
    std::vector<std::string> arguments = {"--start=1,2", "--output=x11"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    program_ = std::make_unique<VorlapWinProcess>(server_->displayName(),
                                                  std::map<std::string, std::string>{}, arguments,
                                                  configHome_.path());
    ASSERT_TRUE(program_->findWindow(*client_, 10s)) << program_->errorOutput();
    ASSERT_TRUE(program_->waitForOutput("2002 server udp [/]", 1, 10s)) << program_->errorOutput();
    if (serving) {
      ASSERT_TRUE(program_->waitForOutput("pairing code: ", 1, 10s)) << program_->errorOutput();
      readCode();
    }
  }

  void readCode() {
    const std::string log = program_->errorOutput();
    const std::regex line("pairing code: ([0-9]{6})");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
      code_ = (*it)[1];
    }
  }

  std::string wrongCode() const { return code_ == "000000" ? "000001" : "000000"; }

  void openPage(const std::string& code, int width = 800, int height = 380) {
    ASSERT_TRUE(browser_->open(std::string("http://") + PhoneNetwork::kDesktop + ":2080/" +
                                   (code.empty() ? "" : "?code=" + code),
                               width, height))
        << browser_->problem();
  }

  bool waitFor(const std::string& condition, std::chrono::milliseconds timeout = 10s) {
    return browser_->waitUntil(condition, timeout);
  }

  std::string statusText() {
    return browser_->evaluate("document.getElementById('status-text').textContent");
  }

  bool touch(const std::string& id, int finger = 1) {
    double x = 0;
    double y = 0;
    return browser_->centre(id, x, y) &&
           browser_->touch("touchStart", "[" + touchPoint(x, y, finger) + "]");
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

  std::vector<KeySym> keysUntil(int type, std::size_t count,
                                std::chrono::milliseconds timeout = 10s) {
    return keys(
        client_->rawEvents(timeout,
                           [&](const std::vector<RawEvent>& events) {
                             return static_cast<std::size_t>(std::count_if(
                                        events.begin(), events.end(), [&](const RawEvent& e) {
                                          return e.type == type;
                                        })) >= count;
                           }),
        type);
  }

  // Whether the window shows the QR code of `paired`: each module, read back from the screen
  // at its middle, is as libqrencode encodes that text. Waits for the window to draw it.
  ::testing::AssertionResult windowShowsQrCodeOf(const std::string& paired) {
    QRcode* code = QRcode_encodeString(paired.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) {
      return ::testing::AssertionFailure() << "libqrencode did not encode " << paired;
    }
    // Where the window draws it: a 140-pixel square under the switch, 2 modules of quiet zone,
    // whole pixels a module.
    constexpr int kLeft = 433, kTop = 28, kSide = 140;
    const int side = code->width + 4;
    const int scale = std::max(1, kSide / side);
    const int left = program_->windowX() + kLeft + (kSide - side * scale) / 2 + 2 * scale;
    const int top = program_->windowY() + kTop + (kSide - side * scale) / 2 + 2 * scale;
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

  PhoneNetwork phone_;
  testing::ScratchDirectory configHome_{"vorlap-web-e2e"};
  std::unique_ptr<xtest::PrivateXServer> server_;
  std::unique_ptr<xtest::XClient> client_;
  std::unique_ptr<VorlapWinProcess> program_;
  std::unique_ptr<testing::HeadlessChromium> browser_;
  std::string code_;
};

// A and Up held by two fingers reach the X server as player 1's keys (C and W); closing the
// tab ends the page's socket, which lets both go. The log says who came and what its going let
// go of.
TEST_F(WebPageEndToEnd, TouchesTypeAndClosingTheTabLetsGo) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open", "connected: player 1"))) << program_->errorOutput();
  double ax = 0, ay = 0, ux = 0, uy = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  ASSERT_TRUE(browser_->centre("key-up", ux, uy));
  client_->discardEvents();

  ASSERT_TRUE(browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]"));
  ASSERT_TRUE(browser_->touch("touchStart",
                              "[" + touchPoint(ax, ay, 1) + "," + touchPoint(ux, uy, 2) + "]"));
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 2), (std::vector<KeySym>{XK_c, XK_w}));

  ASSERT_TRUE(browser_->closeTab());
  std::vector<KeySym> released = keysUntil(XI_RawKeyRelease, 2);
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<KeySym>{XK_c, XK_w}));
  EXPECT_TRUE(program_->waitForOutput(
      std::string("web player 1: page of ") + PhoneNetwork::kPhone + " connected\n", 1, 5s));
  EXPECT_TRUE(program_->waitForOutput(
      std::string("web player 1: page of ") + PhoneNetwork::kPhone + " left (released 2 keys)\n", 1,
      5s))
      << program_->errorOutput();
}

// Player 2 chosen on the page while it is stopped on the desktop: the page says so and types
// nothing. Started, it plays with its own keys (its A is the full stop), the finger still down
// included; stopped again, the page says so.
TEST_F(WebPageEndToEnd, ThePageSaysWhenItsPlayerIsStopped) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open", "connected: player 1"))) << program_->errorOutput();
  ASSERT_TRUE(program_->click(kStop2));
  ASSERT_TRUE(program_->waitForOutput("2002 server close.\n", 1, 5s)) << program_->errorOutput();
  browser_->evaluate("document.getElementById('player-2').click()");
  ASSERT_TRUE(waitFor(showing("stopped", "player 2 is stopped on the desktop"))) << statusText();
  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  EXPECT_TRUE(client_->rawEvents(1s, nullptr).empty()) << "a stopped player typed";

  ASSERT_TRUE(program_->click(kStart2));
  ASSERT_TRUE(waitFor(showing("open", "connected: player 2"))) << statusText();
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_period});
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
  EXPECT_EQ(keysUntil(XI_RawKeyRelease, 1), std::vector<KeySym>{XK_period});

  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(program_->click(kStop2));
  ASSERT_TRUE(waitFor(showing("stopped", "player 2 is stopped on the desktop"))) << statusText();
  std::printf("the page said its player stopped %.2f s after the click on stop2\n",
              secondsSince(clicked));
}

// A wrong code says so at once, and the fifth that the address is refused for a while; neither
// plays.
TEST_F(WebPageEndToEnd, AWrongCodeAndALockoutSaySo) {
  const auto opened = std::chrono::steady_clock::now();
  openPage(wrongCode());
  ASSERT_TRUE(waitFor(showing("closed", "wrong pairing code"))) << statusText();
  std::printf("the page said \"wrong pairing code\" %.2f s after it was opened\n",
              secondsSince(opened));
  EXPECT_EQ(browser_->evaluate("document.getElementById('pair').hidden"), "false");
  for (int attempt = 2; attempt <= 5; ++attempt) {
    browser_->evaluate("document.getElementById('code').value = '" + wrongCode() +
                       "'; document.getElementById('pair-button').click()");
    ASSERT_TRUE(
        waitFor("document.getElementById('status').dataset.state === 'closed' && "
                "document.getElementById('code').value === ''"))
        << attempt;
  }
  EXPECT_EQ(statusText(), "\"too many wrong codes: wait a minute\"");
  browser_->evaluate("document.getElementById('code').value = '" + code_ +
                     "'; document.getElementById('pair-button').click()");
  ASSERT_TRUE(waitFor(showing("closed", "too many wrong codes: wait a minute"))) << statusText();
  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  EXPECT_TRUE(client_->rawEvents(1s, nullptr).empty());
}

// The phone's link goes down: the page says so once the heartbeat is 3 s late, the server lets
// go of what it held once the page stops answering, and when the link is back the page plays
// again by itself, with the finger still down.
TEST_F(WebPageEndToEnd, ALostLinkIsToldAndMended) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  ASSERT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_c});

  const auto cut = std::chrono::steady_clock::now();
  ASSERT_TRUE(phone_.cut());
  ASSERT_TRUE(waitFor(showing("lost", "no connection: trying again"), 10s)) << statusText();
  std::printf("the page said \"no connection\" %.2f s after its link went down\n",
              secondsSince(cut));
  EXPECT_EQ(keysUntil(XI_RawKeyRelease, 1, 20s), std::vector<KeySym>{XK_c});
  std::printf("the server let go of the page's key %.2f s after its link went down\n",
              secondsSince(cut));

  const auto mended = std::chrono::steady_clock::now();
  ASSERT_TRUE(phone_.mend());
  ASSERT_TRUE(waitFor(showing("open"), 20s)) << statusText();
  std::printf("the page played again %.2f s after its link came back\n", secondsSince(mended));
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_c});
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
  EXPECT_EQ(keysUntil(XI_RawKeyRelease, 1), std::vector<KeySym>{XK_c});
}

// Paired once with the code, the phone is remembered: the window's switch turns the page off
// and on, a killed program started again serves the page because the switch was left on, and
// the page plays again by itself, without a code. Forgotten in the clients tab, it is refused
// and says it needs the code.
TEST_F(WebPageEndToEnd, APairedPhoneOutlivesTheSwitchAndARestartUntilItIsForgotten) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  EXPECT_EQ(browser_->evaluate("location.search"), "\"\"") << "the code stays in the address";
  EXPECT_EQ(browser_->evaluate("String(localStorage.getItem('vorlap-token').length)"), "\"32\"");
  const std::string firstCode = code_;

  ASSERT_TRUE(program_->click(kPhonePageSwitch));
  ASSERT_TRUE(program_->waitForOutput("web: the phone page is off\n", 1, 5s));
  ASSERT_TRUE(waitFor(showing("lost", "no connection: trying again"))) << statusText();
  ASSERT_TRUE(program_->click(kPhonePageSwitch));
  ASSERT_TRUE(program_->waitForOutput("pairing code: ", 2, 5s));
  ASSERT_TRUE(waitFor(showing("open"))) << statusText();

  ASSERT_TRUE(program_->signal(SIGKILL));
  ASSERT_TRUE(waitFor(showing("lost", "no connection: trying again"))) << statusText();
  // Without --web: the switch was left on.
  launch({}, false);
  ASSERT_TRUE(program_->waitForOutput("2080 server web [/]", 1, 10s)) << program_->errorOutput();
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor(showing("open", "connected: player 1"))) << statusText();
  std::printf("the paired page played again %.2f s after the restarted server was back\n",
              secondsSince(back));
  readCode();
  EXPECT_NE(code_, firstCode);
  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_c});
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));

  // The setup window's clients tab (Alt+C) lists the phone; forget it.
  ASSERT_TRUE(program_->click(kSetup));
  ASSERT_TRUE(program_->findSetupWindow(*client_, 10s));
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_Alt_L, XK_c}));
  ASSERT_TRUE(program_->clickSetup(kFirstPhoneForget));
  ASSERT_TRUE(program_->waitForOutput(" is forgotten; it pairs again with the code\n", 1, 5s))
      << program_->errorOutput();
  ASSERT_TRUE(
      waitFor(showing("closed", "this phone is not paired any more: type the pairing code")))
      << statusText();
  EXPECT_EQ(browser_->evaluate("localStorage.getItem('vorlap-token')"), "null");
  browser_->reload();
  ASSERT_TRUE(waitFor(showing("closed", "type the pairing code"))) << statusText();
}

// The screens the page must fit, portrait, landscape and a tablet: every control and every key
// and button in them inside the screen, no two overlapping. Screenshots go to the build folder.
TEST_F(WebPageEndToEnd, EveryControlFitsEveryScreen) {
  struct Screen {
    const char* name;
    int width, height;
  };
  const Screen screens[] = {
      {"portrait-390x844", 390, 844},  {"portrait-360x740", 360, 740},
      {"landscape-844x390", 844, 390}, {"landscape-740x360", 740, 360},
      {"tablet-1024x768", 1024, 768},
  };
  const std::string folder = VORLAP_SCREENSHOTS;
  std::filesystem::create_directories(folder);
  openPage(code_, screens[0].width, screens[0].height);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ASSERT_TRUE(browser_->resize(screen.width, screen.height));
    const std::string size =
        std::to_string(screen.width) + " && innerHeight === " + std::to_string(screen.height);
    ASSERT_TRUE(waitFor("innerWidth === " + size));
    // Two frames: the page has laid itself out for the new size.
    browser_->evaluate(
        "window.laidOut = false; requestAnimationFrame(() => requestAnimationFrame(() => "
        "window.laidOut = true))");
    ASSERT_TRUE(waitFor("window.laidOut"));
    EXPECT_EQ(browser_->evaluate(kLayoutProblems), "\"\"");
    EXPECT_TRUE(browser_->screenshot(folder + "/" + screen.name + ".png"));
  }
}

// The player's own layout: while laying out, touches press nothing; a drag moves a control,
// its corner makes it larger, its toggle hides another. The layout is kept in that browser
// over a reload, and "reset layout" brings the default back.
TEST_F(WebPageEndToEnd, ThePlayersOwnLayoutIsKeptAndReset) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  const auto rect = [&](const std::string& id) {
    return browser_->evaluate("(() => { const r = document.getElementById('" + id +
                              "').getBoundingClientRect(); return [Math.round(r.left), "
                              "Math.round(r.top), Math.round(r.width)].join(' '); })()");
  };
  const std::string face = rect("face");
  double x = 0, y = 0;
  ASSERT_TRUE(browser_->centre("face", x, y));

  browser_->evaluate("document.getElementById('layout').click()");
  ASSERT_TRUE(waitFor("document.body.classList.contains('editing')"));
  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
  EXPECT_TRUE(client_->rawEvents(500ms, nullptr).empty()) << "a touch pressed while laying out";
  // A drag 100 pixels left, in steps; then the corner 20 pixels out.
  ASSERT_TRUE(browser_->mouse("mousePressed", x, y));
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(browser_->mouse("mouseMoved", x - 20 * step, y));
  }
  ASSERT_TRUE(browser_->mouse("mouseReleased", x - 100, y));
  const std::string corner = browser_->evaluate(
      "(() => { const r = document.getElementById('face').getBoundingClientRect(); "
      "return (r.right - 3) + ' ' + (r.bottom - 3); })()");
  double cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(corner.c_str(), "\"%lf %lf\"", &cx, &cy), 2) << corner;
  ASSERT_TRUE(browser_->mouse("mousePressed", cx, cy));
  ASSERT_TRUE(browser_->mouse("mouseMoved", cx + 20, cy + 20));
  ASSERT_TRUE(browser_->mouse("mouseReleased", cx + 20, cy + 20));
  browser_->evaluate("document.querySelector('[data-toggle=stick]').click()");
  browser_->evaluate("document.getElementById('done').click()");

  int left = 0, top = 0, width = 0, movedLeft = 0, movedTop = 0, movedWidth = 0;
  ASSERT_EQ(std::sscanf(face.c_str(), "\"%d %d %d\"", &left, &top, &width), 3) << face;
  const auto movedFace = [&] {
    const std::string moved = rect("face");
    return std::sscanf(moved.c_str(), "\"%d %d %d\"", &movedLeft, &movedTop, &movedWidth) == 3;
  };
  const auto checkMoved = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(movedFace());
    // Larger about its middle: 40 pixels wider, 20 further left.
    EXPECT_NEAR(movedWidth, width + 40, 3);
    EXPECT_NEAR(movedLeft, left - 100 - 20, 3);
    EXPECT_NEAR(movedTop, top - 20, 3);
    EXPECT_EQ(
        browser_->evaluate("String(document.getElementById('stick').getClientRects().length)"),
        "\"0\"");
  };
  checkMoved("laid out");
  ASSERT_TRUE(browser_->reload());
  ASSERT_TRUE(waitFor(showing("open"))) << statusText();
  checkMoved("after a reload");

  browser_->evaluate("document.getElementById('layout').click()");
  browser_->evaluate("document.getElementById('reset-layout').click()");
  browser_->evaluate("document.getElementById('done').click()");
  EXPECT_EQ(rect("face"), face);
  EXPECT_EQ(browser_->evaluate("String(document.getElementById('stick').getClientRects().length)"),
            "\"1\"");
}

// The phone's own gamepad, the browser's standard mapping, here a stand-in for
// navigator.getGamepads: its right face button is A, its d-pad's up Up, its left stick the
// circle pad; a button let go lets go, and the tab's close lets go of what it holds.
TEST_F(WebPageEndToEnd, ThePhonesGamepadPlaysAsTheControlsDo) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  browser_->evaluate(
      "window.stub = {connected: true, mapping: 'standard', axes: [0, 0, 0, 0], "
      "buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))}; "
      "navigator.getGamepads = () => [window.stub]; "
      "dispatchEvent(new Event('gamepadconnected'))");
  client_->discardEvents();
  browser_->evaluate("stub.buttons[1].pressed = true");
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_c});
  browser_->evaluate("stub.buttons[12].pressed = true; stub.axes[0] = 1");
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_w});
  EXPECT_TRUE(waitFor("state.stick.join(' ') === '0 156 0'"))
      << browser_->evaluate("state.stick.join(' ')");
  browser_->evaluate("stub.buttons[1].pressed = false");
  EXPECT_EQ(keysUntil(XI_RawKeyRelease, 1), std::vector<KeySym>{XK_c});
  client_->discardEvents();
  ASSERT_TRUE(browser_->closeTab());
  EXPECT_EQ(keysUntil(XI_RawKeyRelease, 1), std::vector<KeySym>{XK_w});
}

// The window shows the QR code of the page's address with the code in it. At start the page's
// address and code are the log's last lines, after the players' own, where the log's view is.
TEST_F(WebPageEndToEnd, TheWindowShowsTheQrCodeOfThePairedPage) {
  EXPECT_TRUE(windowShowsQrCodeOf(pageAddress() + "?code=" + code_));
  const std::string log = program_->errorOutput();
  EXPECT_GT(log.find("web page: http://"), log.rfind(" server udp [/]\n")) << log;
  EXPECT_EQ(log.substr(log.rfind("\n", log.size() - 2) + 1), "pairing code: " + code_ + "\n")
      << log;
}

// Twenty wrong codes, from four addresses as a guesser would, replace the code: the log and
// the window's QR code show the new one, and the page already paired plays on.
TEST_F(WebPageEndToEnd, GuessedCodesReplaceTheCodeInTheWindowAndThePagePlaysOn) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  for (std::uint32_t host = 0x7F000002; host < 0x7F000006; ++host) {
    for (int i = 0; i < 5; ++i) {
      testing::WebSocketClient guess;
      guess.setSource(host);
      ASSERT_EQ(guess.open(2080, "/ws/1?code=" + wrongCode()), 101);
      EXPECT_GT(guess.answer(), 4000);
    }
  }
  ASSERT_TRUE(program_->waitForOutput("pairing code: ", 2, 10s)) << program_->errorOutput();
  const std::string first = code_;
  readCode();
  EXPECT_NE(code_, first);
  EXPECT_TRUE(windowShowsQrCodeOf(pageAddress() + "?code=" + code_));

  client_->discardEvents();
  ASSERT_TRUE(touch("key-a"));
  EXPECT_EQ(keysUntil(XI_RawKeyPress, 1), std::vector<KeySym>{XK_c});
  ASSERT_TRUE(browser_->touch("touchEnd", "[]"));
}

// Not asserted: the time from a touch to its key at the X server, over taps of A.
TEST_F(WebPageEndToEnd, TouchToKeyLatency) {
  openPage(code_);
  ASSERT_TRUE(waitFor(showing("open"))) << program_->errorOutput();
  double ax = 0, ay = 0;
  ASSERT_TRUE(browser_->centre("key-a", ax, ay));
  std::vector<double> milliseconds;
  for (int tap = 0; tap < 40; ++tap) {
    client_->discardEvents();
    const auto touched = std::chrono::steady_clock::now();
    browser_->touch("touchStart", "[" + touchPoint(ax, ay, 1) + "]");
    const std::vector<KeySym> down = keysUntil(XI_RawKeyPress, 1);
    const auto arrived = std::chrono::steady_clock::now();
    ASSERT_FALSE(down.empty()) << "tap " << tap << program_->errorOutput();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(arrived - touched).count());
    browser_->touch("touchEnd", "[]");
    keysUntil(XI_RawKeyRelease, 1);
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
