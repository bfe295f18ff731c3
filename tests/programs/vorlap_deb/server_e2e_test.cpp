// VorlapDeb and VorlapMac as real processes on a private X server: clicks through xdotool,
// datagrams over UDP to 127.0.0.1, and for VorlapDeb the key events arriving at a focused X
// window of the test, typed through XTest or, when asked for, sent as synthetic events. Each test
// runs in a network namespace of its own (the test program's main), so the fixed ports 2001 and
// 2002 are always free.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/focused_window.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_windows.h"

namespace vorlap::keyboard::testing {
namespace {

using std::chrono::milliseconds;
using vorlap::testing::ChildProcess;
using vorlap::testing::haveTool;
using vorlap::testing::PortHolder;
using vorlap::testing::PrivateXServer;
using vorlap::testing::Protocol;
using vorlap::testing::requestClose;
using vorlap::testing::ShownWindow;
using vorlap::testing::TcpClient;
using vorlap::testing::UdpClient;
using vorlap::testing::waitForWindow;
using vorlap::testing::xdotoolClick;

const char* const kDebTitle = "VorlapDeb 0.4.3 (server)";
const char* const kMacTitle = "VorlapMac 0.4.2 (server)";

// Button centres and counter arrows in window coordinates. An Fl_Counter of 75 x 20 has its
// double arrows in the outer 11 pixels of each end.
struct Point {
  int x;
  int y;
};
constexpr Point kStart{30, 15};
constexpr Point kStop{87, 15};
constexpr Point kStart2{30, 45};
constexpr Point kAbout{57, 85};
// Counters of 75 x 20: the fast arrows in the outer 11 pixels, the slow ones next to them.
constexpr Point kCounterAFastUp{240 + 69, 61 + 10};
constexpr Point kCounterASlowUp{240 + 58, 61 + 10};
constexpr Point kCounterXFastUp{208 + 69, 20 + 10};

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xserver = new PrivateXServer(); }
  static void TearDownTestSuite() {
    delete xserver;
    xserver = nullptr;
  }

  void SetUp() override {
    if (!xserver->running()) {
      FAIL() << xserver->problem();
    }
    if (!haveTool("xdotool")) {
      FAIL() << "xdotool is not installed";
    }
    client = std::make_unique<FocusedWindow>(xserver->displayName());
    ASSERT_TRUE(client->ok());
  }

  void TearDown() override {
    if (server) {
      EXPECT_EQ(server->count("ThreadSanitizer"), 0) << server->errorOutput();
    }
  }

  void launch(const char* program, const char* title,
              const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    server = std::make_unique<ChildProcess>(command, xserver->displayName());
    const std::optional<ShownWindow> shown =
        waitForWindow(client->display(), title, std::chrono::seconds(10));
    ASSERT_TRUE(shown.has_value()) << server->errorOutput();
    window = shown->window;
    windowX = shown->x;
    windowY = shown->y;
  }

  void press(Point point) {
    ASSERT_TRUE(xdotoolClick(xserver->displayName(), windowX + point.x, windowY + point.y));
  }

  void closeWindow() { requestClose(client->display(), window); }

  // Starts player 1 (or 2) and gives the focus back to the test window.
  void startPlayer(Point button, const std::string& prefix, int times = 1) {
    press(button);
    ASSERT_TRUE(server->waitFor(prefix + " server udp [/]\n", times)) << server->errorOutput();
    ASSERT_TRUE(server->waitFor(prefix + " server tcp [/]\n", times)) << server->errorOutput();
    client->focus();
  }

  // Clicks about and waits for its text: every click before it has been handled.
  void barrier(int times) {
    press(kAbout);
    ASSERT_TRUE(server->waitFor("this is virtual keyboard server", times));
  }

  // The next key event of the test window: typed through XTest, or sent by XSendEvent.
  void expectKey(int type, KeySym keysym, bool synthetic = false) {
    const std::optional<KeyRecord> key = client->nextKey();
    ASSERT_TRUE(key.has_value()) << "no event for keysym " << keysym << server->errorOutput();
    EXPECT_EQ(key->type, type) << keysym;
    EXPECT_EQ(key->keycode, client->keycode(keysym)) << keysym;
    EXPECT_EQ(key->sendEvent, synthetic);
    EXPECT_EQ(key->state, 0u);
    EXPECT_EQ(key->window, client->window());
  }

  static PrivateXServer* xserver;
  std::unique_ptr<FocusedWindow> client;
  std::unique_ptr<ChildProcess> server;
  UdpClient controller;
  Window window = 0;
  int windowX = 0;
  int windowY = 0;
};

PrivateXServer* ServerTest::xserver = nullptr;

// Started with no options, it types through XTest, which every program takes as typed.
TEST_F(ServerTest, DebTypesIntoTheFocusedWindowAndReleasesHeldKeysOnClose) {
  launch(VORLAP_DEB_PATH, kDebTitle);
  ASSERT_TRUE(server->waitFor("keys: XTest on X display \"" + xserver->displayName() + "\"\n"))
      << server->errorOutput();
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x09, 0x00, 0x00, 0x00});
  expectKey(KeyPress, XK_s);
  expectKey(KeyPress, XK_z);
  controller.send(2001, {'a', 0x00, 0x00, 0x00, 0x00});
  expectKey(KeyRelease, XK_s);
  expectKey(KeyRelease, XK_z);

  startPlayer(kStart2, "2002");
  controller.send(2002, {'a', 0x80, 0x00});
  expectKey(KeyPress, XK_t);
  // Closing the window while player 2 holds Up lets go of its key.
  closeWindow();
  expectKey(KeyRelease, XK_t);
  EXPECT_EQ(server->waitForExit(), 0);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);
}

// Counter X at 4 pulses X in every pass, the clock; counter A's rate pulses A in the passes
// its rule gives: 4 of 19 at rate 1, 7 at rate 2, 10 at rate 3.
class DebTurboRateTest : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebTurboRateTest, PulsesAtTheRateOfItsCounter) {
  const int rate = GetParam();
  launch(VORLAP_DEB_PATH, kDebTitle);
  for (int i = 0; i < 5; ++i) {
    press(kCounterXFastUp);
  }
  for (int i = 0; i < rate; ++i) {
    press(kCounterASlowUp);
  }
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x03, 0x00});
  const std::vector<KeyRecord> held = client->keysDuring(milliseconds(2500));
  controller.send(2001, {'a', 0x00, 0x00});
  int clock = 0;
  int pulses = 0;
  for (const KeyRecord& key : held) {
    if (key.type == KeyPress) {
      clock += key.keycode == client->keycode(XK_a) ? 1 : 0;
      pulses += key.keycode == client->keycode(XK_z) ? 1 : 0;
    }
  }
  const int due[] = {0, 4, 7, 10};
  ASSERT_GE(clock, 19) << "a whole cycle of ticks";
  // One press of each comes from the press edge, and the tick phase may add one more.
  EXPECT_NEAR(pulses, clock * due[rate] / 19.0, 2.5) << clock << " passes";
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, DebTurboRateTest, ::testing::Values(1, 2, 3));

// With synthetic events, the key up of a held key goes where its key down went, although
// another window has the focus by the time the player stops.
TEST_F(ServerTest, DebStartTwiceAndStopTwiceActOnceAndStopReleasesHeldKeys) {
  launch(VORLAP_DEB_PATH, kDebTitle, {"--output=xsendevent"});
  startPlayer(kStart, "2001");
  press(kStart);
  barrier(1);
  client->focus();
  controller.send(2001, {'a', 0x80, 0x00});
  expectKey(KeyPress, XK_Up, true);
  FocusedWindow other(xserver->displayName());
  ASSERT_TRUE(other.ok());
  other.focus();
  press(kStop);
  expectKey(KeyRelease, XK_Up, true);
  EXPECT_FALSE(other.nextKey(milliseconds(200)).has_value()) << "a stray key up";
  press(kStop);
  barrier(2);
  EXPECT_EQ(server->count("2001 server udp [/]\n"), 1);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

// A client's presence connection ends, by a close and then by a reset: each time the key it
// held comes up in the focused window, and the log says so on the closing line.
TEST_F(ServerTest, DebPresenceEndReleasesTheClientsKey) {
  launch(VORLAP_DEB_PATH, kDebTitle);
  startPlayer(kStart, "2001");
  const std::string closed = "2001 connection closed from 127.0.0.1 (released 1 key)\n";
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    TcpClient presence(2001);
    ASSERT_TRUE(presence.connected());
    ASSERT_TRUE(server->waitFor("2001 accept connection from 127.0.0.1\n", reset ? 2 : 1));
    controller.send(2001, {'a', 0x80, 0x00});
    expectKey(KeyPress, XK_Up);
    if (reset) {
      presence.reset();
    } else {
      presence.close();
    }
    expectKey(KeyRelease, XK_Up);
    EXPECT_TRUE(server->waitFor(closed, reset ? 2 : 1)) << server->errorOutput();
  }
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

// With --release-after=1 a client that holds a key and falls silent is let go: its key comes
// up in the focused window, and the log names the client.
TEST_F(ServerTest, DebReleasesASilentClientWhenAsked) {
  launch(VORLAP_DEB_PATH, kDebTitle, {"--release-after=1"});
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x80, 0x00});
  expectKey(KeyPress, XK_Up);
  expectKey(KeyRelease, XK_Up);
  EXPECT_TRUE(server->waitFor("2001 released 1 key of 127.0.0.1:" +
                              std::to_string(controller.port()) + ", silent for 1 s\n"))
      << server->errorOutput();
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

TEST_F(ServerTest, DebPortInUseShowsTheFailureAndLeavesThePlayerStopped) {
  PortHolder taken(Protocol::kUdp, 2001);
  ASSERT_TRUE(taken.holding());

  launch(VORLAP_DEB_PATH, kDebTitle);
  press(kStart);
  ASSERT_TRUE(server->waitFor("2001 server udp [X]\n")) << server->errorOutput();
  ASSERT_TRUE(server->waitFor("2001 server close.\n"));
  // The log tells what is true: the listener came up before the close, and nothing listens
  // after it.
  const std::string log = server->errorOutput();
  EXPECT_LT(log.find("2001 server tcp [/]\n"), log.find("2001 server close.\n")) << log;
  EXPECT_FALSE(TcpClient(2001).connected());
  // Stop is still down: pressing it does nothing.
  press(kStop);
  barrier(1);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);

  // Start is still up, and the failed start kept neither port.
  taken.release();
  startPlayer(kStart, "2001");
  EXPECT_EQ(server->count("2001 server tcp [X]\n"), 0);
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

// --output=xsendevent: synthetic events sent to the focused window, and the log says so.
TEST_F(ServerTest, DebSendsSyntheticEventsWhenAskedTo) {
  launch(VORLAP_DEB_PATH, kDebTitle, {"--output=xsendevent"});
  ASSERT_TRUE(server->waitFor("keys: X key events sent to the focused window on X display \"" +
                              xserver->displayName() + "\"\n"))
      << server->errorOutput();
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x08, 0x00, 0x00, 0x00});
  controller.send(2001, {'a', 0x00, 0x00, 0x00, 0x00});
  expectKey(KeyPress, XK_s, true);
  expectKey(KeyRelease, XK_s, true);
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

// --minimized asks the window manager to iconify the window, as ICCCM has it: a
// WM_CHANGE_STATE message for the window, sent to the root window.
TEST_F(ServerTest, DebMinimizedAsksForItsWindowToBeIconified) {
  Display* watcher = XOpenDisplay(xserver->displayName().c_str());
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
  XSync(watcher, False);
  launch(VORLAP_DEB_PATH, kDebTitle, {"--minimized"});
  const Atom changeState = XInternAtom(watcher, "WM_CHANGE_STATE", False);
  const bool asked = vorlap::testing::eventually([&] {
    while (XPending(watcher) > 0) {
      XEvent event;
      XNextEvent(watcher, &event);
      if (event.type == ClientMessage && event.xclient.message_type == changeState &&
          event.xclient.window == window && event.xclient.data.l[0] == IconicState) {
        return true;
      }
    }
    return false;
  });
  XCloseDisplay(watcher);
  EXPECT_TRUE(asked) << server->errorOutput();
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

TEST_F(ServerTest, DebWithoutAnXDisplayExitsWithStatusOne) {
  server = std::make_unique<ChildProcess>(std::vector<std::string>{VORLAP_DEB_PATH}, ":4095");
  EXPECT_EQ(server->waitForExit(), 1);
  EXPECT_NE(server->errorOutput().find("cannot open the X display"), std::string::npos);
}

// Off macOS the recording Quartz layer echoes every posted key: Y (key code 1) and then A
// (key code 6), each with Shift added to the new event's flags, posted at the HID tap.
TEST_F(ServerTest, MacServesAPlayerAndClosesWithStatusZero) {
  setenv("VORLAP_QUARTZ_ECHO", "1", 1);
  launch(VORLAP_MAC_PATH, kMacTitle);
  unsetenv("VORLAP_QUARTZ_ECHO");
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x09, 0x00});
  ASSERT_TRUE(server->waitFor("posted key 6 down flags 0x20100 tap 0\n")) << server->errorOutput();
  controller.send(2001, {'a', 0x08, 0x00});
  ASSERT_TRUE(server->waitFor("posted key 6 up flags 0x20100 tap 0\n")) << server->errorOutput();
  const std::string log = server->errorOutput();
  EXPECT_LT(log.find("posted key 1 down"), log.find("posted key 6 down"));
  barrier(1);
  EXPECT_NE(server->errorOutput().find("\nVorlapMac\n"), std::string::npos);
  // Closing lets go of the Y still held.
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);
  EXPECT_EQ(server->count("posted key 1 up"), 1);
}

}  // namespace
}  // namespace vorlap::keyboard::testing
