// VorlapWin as a user runs it: the program started as a process on a private X display,
// clicked and typed into with xdotool at its controls' coordinates, fed by a real controller
// client on loopback, and watched through its log (echoed on standard error) and the
// display's key state.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_windows.h"

namespace vorlap {
namespace {

using testing::ChildProcess;
using testing::KeyState;
using testing::ShownWindow;

constexpr const char* kWindowTitle = "VorlapWin 0.7 (server)";

// Control centres, from the controls' geometry in the window.
constexpr int kStart1X = 3 + 60 / 2, kStart1Y = 8 + 25 / 2;
constexpr int kStop1X = 64 + 55 / 2, kStop1Y = 8 + 25 / 2;
constexpr int kPort1X = 125 + 45 / 2, kPort1Y = 16 + 18 / 2;

class VorlapWinProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    xserver_ = std::make_unique<testing::PrivateXServer>();
    if (!xserver_->running()) {
      FAIL() << xserver_->problem();
    }
    if (!testing::haveTool("xdotool")) {
      FAIL() << "xdotool is not installed";
    }
    display_ = XOpenDisplay(xserver_->displayName().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
    xserver_.reset();
  }

  // The main window, once it is shown.
  std::optional<ShownWindow> findWindow() {
    return testing::waitForWindow(display_, kWindowTitle, std::chrono::seconds(10));
  }

  // Clicks the window at window coordinates.
  void clickAt(const ShownWindow& window, int x, int y) {
    testing::xdotoolClick(xserver_->displayName(), window.x + x, window.y + y);
  }

  void typeIntoPort1(const ShownWindow& window, const std::string& text) {
    clickAt(window, kPort1X, kPort1Y);
    testing::xdotool(xserver_->displayName(),
                     {"key", "--clearmodifiers", "ctrl+a", "type", "--delay", "20", text});
  }

  // Types a free port into player 1's field and starts the player: the port once it serves
  // UDP, 0 (and a failure) when it did not.
  std::uint16_t startPlayer1(const ShownWindow& window, const ChildProcess& program) {
    const std::uint16_t port = testing::freePort();
    typeIntoPort1(window, std::to_string(port));
    clickAt(window, kStart1X, kStart1Y);
    if (!program.waitFor(std::to_string(port) + " server udp [/]\n")) {
      ADD_FAILURE() << "player 1 did not start\n" << program.errorOutput();
      return 0;
    }
    return port;
  }

  void closeWindow(const ShownWindow& window) { testing::requestClose(display_, window.window); }

  // Ends the X server under the program, as the end of a desktop session does.
  void loseDisplay() {
    XCloseDisplay(display_);
    display_ = nullptr;
    xserver_.reset();
  }

  Display* display() const { return display_; }
  const std::string& displayName() const { return xserver_->displayName(); }
  // VorlapWin's working directory, fresh for each test.
  const std::string& directory() const { return directory_.path(); }

 private:
  std::unique_ptr<testing::PrivateXServer> xserver_;
  Display* display_ = nullptr;
  testing::ScratchDirectory directory_{"vorlapwin-test"};
};

TEST_F(VorlapWinProgram, StartedByClicksItServesAClientAndStopReleasesItsKeys) {
  ChildProcess program({VORLAPWIN_PATH}, displayName(), directory());
  const std::optional<ShownWindow> window = findWindow();
  ASSERT_TRUE(window.has_value()) << program.errorOutput();

  const std::uint16_t port = testing::freePort();
  const std::string prefix = std::to_string(port);
  typeIntoPort1(*window, prefix);
  clickAt(*window, kStart1X, kStart1Y);
  ASSERT_TRUE(program.waitFor(prefix + " server tcp [/]\n" + prefix + " server udp [/]\n"))
      << program.errorOutput();

  testing::TcpClient presence(port);
  ASSERT_TRUE(presence.connected());
  EXPECT_TRUE(program.waitFor(prefix + " accept connection from 127.0.0.1\n"))
      << program.errorOutput();

  const KeyState keys(display());
  testing::UdpClient client;
  client.send(port, {'a', 0x80, 0, 0, 0});
  EXPECT_TRUE(keys.becomes(XK_w, true)) << "Up did not press W";

  clickAt(*window, kStop1X, kStop1Y);
  EXPECT_TRUE(program.waitFor(prefix + " server close.\n")) << program.errorOutput();
  EXPECT_TRUE(keys.becomes(XK_w, false)) << "W stayed down after stop";

  closeWindow(*window);
  EXPECT_EQ(program.waitForExit(), 0) << program.errorOutput();
  const std::string log = program.errorOutput();
  EXPECT_EQ(log.find("ThreadSanitizer"), std::string::npos) << log;
  const std::string tail = prefix + " server close.\n server close.\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail);
}

// The client's presence close lets its key go; then, with --release-after=2, its silence does.
TEST_F(VorlapWinProgram, APresenceCloseAndSilenceLetAClientsKeyGo) {
  ChildProcess program({VORLAPWIN_PATH, "--release-after=2"}, displayName(), directory());
  const std::optional<ShownWindow> window = findWindow();
  ASSERT_TRUE(window.has_value()) << program.errorOutput();
  const std::uint16_t port = startPlayer1(*window, program);
  ASSERT_NE(port, 0);
  const std::string prefix = std::to_string(port);

  testing::TcpClient presence(port);
  ASSERT_TRUE(program.waitFor(prefix + " accept connection from 127.0.0.1\n"))
      << program.errorOutput();
  const KeyState keys(display());
  testing::UdpClient client;
  client.send(port, {'a', 0x80, 0, 0, 0});
  EXPECT_TRUE(keys.becomes(XK_w, true)) << "Up did not press W";
  presence.close();
  EXPECT_TRUE(keys.becomes(XK_w, false)) << "W stayed down after the presence close";
  EXPECT_TRUE(program.waitFor(prefix + " connection closed from 127.0.0.1 (released 1 key)\n"))
      << program.errorOutput();

  client.send(port, {'a', 0x80, 0, 0, 0});
  EXPECT_TRUE(keys.becomes(XK_w, true)) << "Up did not press W again";
  EXPECT_TRUE(keys.becomes(XK_w, false)) << "W stayed down after two seconds of silence";
  EXPECT_TRUE(program.waitFor(prefix + " released 1 key of 127.0.0.1:" +
                              std::to_string(client.port()) + ", silent for 2 s\n"))
      << program.errorOutput();
  closeWindow(*window);
  EXPECT_EQ(program.waitForExit(), 0) << program.errorOutput();
}

TEST_F(VorlapWinProgram, DisconnectDatagramIsLogged) {
  ChildProcess program({VORLAPWIN_PATH}, displayName(), directory());
  const std::optional<ShownWindow> window = findWindow();
  ASSERT_TRUE(window.has_value()) << program.errorOutput();
  const std::uint16_t port = startPlayer1(*window, program);
  ASSERT_NE(port, 0);
  const std::string prefix = std::to_string(port);

  testing::UdpClient client;
  client.send(port, {'z', 0, 0, 0, 0});
  EXPECT_TRUE(program.waitFor(prefix + " disconnection.\n")) << program.errorOutput();
  closeWindow(*window);
  EXPECT_EQ(program.waitForExit(), 0) << program.errorOutput();
}

TEST_F(VorlapWinProgram, EscapeEndsTheProgramLikeClosingIt) {
  ChildProcess program({VORLAPWIN_PATH}, displayName(), directory());
  const std::optional<ShownWindow> window = findWindow();
  ASSERT_TRUE(window.has_value()) << program.errorOutput();
  const std::string id = std::to_string(window->window);
  testing::xdotool(displayName(),
                   {"mousemove", "--sync", std::to_string(window->x + 200),
                    std::to_string(window->y + 300), "windowfocus", "--sync", id, "key", "Escape"});
  EXPECT_EQ(program.waitForExit(), 0) << program.errorOutput();
  EXPECT_NE(program.errorOutput().find(" server close.\n server close.\n"), std::string::npos)
      << program.errorOutput();
}

// With a player running and the mouse mover waiting, the end of the X server must end the
// program; it once hung in its exit, tearing down records its threads still waited on.
TEST_F(VorlapWinProgram, LosingTheDisplayEndsTheProgram) {
  ChildProcess program({VORLAPWIN_PATH}, displayName(), directory());
  const std::optional<ShownWindow> window = findWindow();
  ASSERT_TRUE(window.has_value()) << program.errorOutput();
  ASSERT_NE(startPlayer1(*window, program), 0);

  loseDisplay();
  EXPECT_EQ(program.waitForExit(), 1) << program.errorOutput();
}

TEST_F(VorlapWinProgram, WithoutADisplayItSaysSoAndExitsWithOne) {
  ChildProcess program({VORLAPWIN_PATH}, ":65000", directory());
  EXPECT_EQ(program.waitForExit(), 1);
  EXPECT_FALSE(program.errorOutput().empty());
}

}  // namespace
}  // namespace vorlap
