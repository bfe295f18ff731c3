// VorlapDeb and VorlapMac as real processes on a private X server: clicks through xdotool,
// datagrams over UDP to 127.0.0.1, and for VorlapDeb the synthetic key events arriving at a
// focused X window of the test.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_windows.h"
#include "tests/unix/focused_window.h"

namespace vorlap::keyboard::testing {
namespace {

using std::chrono::milliseconds;
using vorlap::testing::ChildProcess;
using vorlap::testing::haveTool;
using vorlap::testing::PortHolder;
using vorlap::testing::portIsFree;
using vorlap::testing::PrivateXServer;
using vorlap::testing::Protocol;
using vorlap::testing::requestClose;
using vorlap::testing::ShownWindow;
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
constexpr Point kCounterAFastUp{240 + 69, 61 + 10};

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xserver = new PrivateXServer(); }
  static void TearDownTestSuite() {
    delete xserver;
    xserver = nullptr;
  }

  void SetUp() override {
    if (!xserver->running()) {
      GTEST_SKIP() << xserver->problem();
    }
    if (!haveTool("xdotool")) {
      GTEST_SKIP() << "xdotool is not installed";
    }
    if (!portIsFree(2001, std::chrono::seconds(10)) ||
        !portIsFree(2002, std::chrono::seconds(10))) {
      GTEST_SKIP() << "ports 2001/2002 are held by another program";
    }
    client = std::make_unique<FocusedWindow>(xserver->displayName());
    ASSERT_TRUE(client->ok());
  }

  void TearDown() override {
    if (server) {
      EXPECT_EQ(server->count("ThreadSanitizer"), 0) << server->errorOutput();
    }
  }

  void launch(const char* program, const char* title) {
    server =
        std::make_unique<ChildProcess>(std::vector<std::string>{program}, xserver->displayName());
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

  void expectKey(int type, KeySym keysym) {
    const std::optional<KeyRecord> key = client->nextKey();
    ASSERT_TRUE(key.has_value()) << "no event for keysym " << keysym;
    EXPECT_EQ(key->type, type) << keysym;
    EXPECT_EQ(key->keycode, client->keycode(keysym)) << keysym;
    EXPECT_TRUE(key->sendEvent);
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

TEST_F(ServerTest, DebTypesIntoTheFocusedWindowAndReleasesHeldKeysOnClose) {
  launch(VORLAP_DEB_PATH, kDebTitle);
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

TEST_F(ServerTest, DebTurboAtRateFourGivesATrainOfPressesWhileHeld) {
  launch(VORLAP_DEB_PATH, kDebTitle);
  // Five clicks on counter A's fast arrow: 0 up to 4, the last one held at the top.
  for (int i = 0; i < 5; ++i) {
    press(kCounterAFastUp);
  }
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x01, 0x00});
  const std::vector<KeyRecord> held = client->keysDuring(milliseconds(1500));
  controller.send(2001, {'a', 0x00, 0x00});
  int presses = 0;
  for (const KeyRecord& key : held) {
    EXPECT_EQ(key.keycode, client->keycode(XK_z));
    presses += key.type == KeyPress ? 1 : 0;
  }
  // At rate 4 every pass of about 60 ms pulses; rate 1 would give about six in this time.
  EXPECT_GE(presses, 10);
  const std::vector<KeyRecord> after = client->keysDuring(milliseconds(300));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().type, KeyRelease);
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
}

TEST_F(ServerTest, DebStartTwiceAndStopTwiceActOnceAndStopReleasesHeldKeys) {
  launch(VORLAP_DEB_PATH, kDebTitle);
  startPlayer(kStart, "2001");
  press(kStart);
  barrier(1);
  client->focus();
  controller.send(2001, {'a', 0x80, 0x00});
  expectKey(KeyPress, XK_Up);
  press(kStop);
  expectKey(KeyRelease, XK_Up);
  press(kStop);
  barrier(2);
  EXPECT_EQ(server->count("2001 server udp [/]\n"), 1);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);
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

TEST_F(ServerTest, DebWithoutAnXDisplayExitsWithStatusOne) {
  server = std::make_unique<ChildProcess>(std::vector<std::string>{VORLAP_DEB_PATH}, ":4095");
  EXPECT_EQ(server->waitForExit(), 1);
  EXPECT_NE(server->errorOutput().find("cannot open the X display"), std::string::npos);
}

TEST_F(ServerTest, MacServesAPlayerAndClosesWithStatusZero) {
  launch(VORLAP_MAC_PATH, kMacTitle);
  startPlayer(kStart, "2001");
  controller.send(2001, {'a', 0x09, 0x00});
  barrier(1);
  EXPECT_NE(server->errorOutput().find("\nVorlapMac\n"), std::string::npos);
  closeWindow();
  EXPECT_EQ(server->waitForExit(), 0);
  EXPECT_EQ(server->count("2001 server close.\n"), 1);
}

}  // namespace
}  // namespace vorlap::keyboard::testing
