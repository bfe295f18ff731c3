// Profiles in the real VorlapWin on a private X display: two real windows with their own
// classes, the test setting the root window's _NET_ACTIVE_WINDOW as a window manager would,
// and the keys of a press of A seen as raw events of the display.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/pad_packet.h"
#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;
using xtest::RawEvent;

const std::vector<std::uint8_t> kPressA = {kButtonPacket, 0x01, 0, 0, 0};
const std::vector<std::uint8_t> kNothing = {kButtonPacket, 0, 0, 0, 0};

class ProfilesOnDisplay : public VorlapWinOnDisplay {
 protected:
  void SetUp() override {
    VorlapWinOnDisplay::SetUp();
    if (IsSkipped()) {
      return;
    }
    // Profile "beta" gives player 1's A the key k; the default's A is c.
    write("profiles/beta/match.txt", "# the beta program\nbeta-app\n");
    write("profiles/beta/config_press1.txt", "0\n0\n0\n0\n0\n0\n0\nk\n");
    beta_ = classedWindow("beta-app", "Beta");
    other_ = classedWindow("other", "Other");
  }

  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = std::filesystem::path(configHome_.path()) / "vorlap" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  Window classedWindow(const char* instance, const char* windowClass) {
    const Window window = client().createWindow(20, 300, 200, 100, 0x303030);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
    XSetClassHint(client().display(), window, &hint);
    client().sync();
    return window;
  }

  void activate(Window window) {
    client().setProperty(client().root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {long(window)});
  }

  // Waits for the switch's line in the log: the `times`-th of it since the start.
  void expectSwitch(const std::string& line, int times) {
    EXPECT_TRUE(program().waitForOutput(line + "\n", times, 5s)) << program().errorOutput();
  }

  // The keys of the raw events that follow a datagram, until `count` came or none for 1.5 s.
  std::vector<std::string> keysAfter(const std::vector<std::uint8_t>& datagram, std::size_t count) {
    EXPECT_TRUE(sender_.send(port_, datagram));
    const std::vector<RawEvent> events = client().rawEvents(
        1500ms, [count](const std::vector<RawEvent>& seen) { return seen.size() >= count; });
    std::vector<std::string> keys;
    for (const RawEvent& e : events) {
      const char* name = XKeysymToString(client().keysymOf(e.detail));
      keys.push_back(std::string(e.type == XI_RawKeyPress ? "down " : "up ") +
                     (name != nullptr ? name : "?"));
    }
    return keys;
  }

  std::uint16_t port_ = 0;
  Window beta_ = None;
  Window other_ = None;
  testing::UdpClient sender_;
};

TEST_F(ProfilesOnDisplay, APressTypesTheKeyOfTheProfileOfTheActiveWindow) {
  launch();
  port_ = startPlayer(1);
  Window mainWindow = None;
  struct Step {
    const char* what;
    std::function<void()> act;
    // The switch's line and how many of it the log holds by then.
    std::string line;
    int times;
    // What a press of A types, and what goes up after its release.
    std::vector<std::string> keys;
  };
  const std::vector<Step> steps = {
      {"beta's window active",
       [&] { activate(beta_); },
       "profile: beta (window class \"beta-app\")",
       1,
       {"down k", "up k"}},
      {"another window", [&] { activate(other_); }, "profile: default", 1, {"down c", "up c"}},
      {"beta's again",
       [&] { activate(beta_); },
       "profile: beta (window class \"beta-app\")",
       2,
       {"down k", "up k"}},
      {"beta's window closes, the property still names it",
       [&] {
         XDestroyWindow(client().display(), beta_);
         client().sync();
       },
       "profile: default",
       2,
       {"down c", "up c"}},
      {"the program minimized, as a window manager hides it",
       [&] {
         const std::optional<testing::ShownWindow> shown =
             testing::waitForWindow(client().display(), kWindowTitle, 5s);
         ASSERT_TRUE(shown);
         mainWindow = shown->window;
         XUnmapWindow(client().display(), mainWindow);
         beta_ = classedWindow("beta-app", "Beta");
         activate(beta_);
       },
       "profile: beta (window class \"beta-app\")",
       3,
       {"down k", "up k"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    client().discardEvents();
    step.act();
    expectSwitch(step.line, step.times);
    EXPECT_EQ(keysAfter(kPressA, 1), std::vector<std::string>{step.keys[0]});
    EXPECT_EQ(keysAfter(kNothing, 1), std::vector<std::string>{step.keys[1]});
  }
  EXPECT_TRUE(program().running());
}

TEST_F(ProfilesOnDisplay, AKeyHeldAcrossASwitchGoesUpOnceAndNothingElseDoes) {
  launch();
  port_ = startPlayer(1);
  activate(beta_);
  expectSwitch("profile: beta (window class \"beta-app\")", 1);
  client().discardEvents();
  EXPECT_EQ(keysAfter(kPressA, 1), std::vector<std::string>{"down k"});
  activate(other_);
  expectSwitch("profile: default", 1);
  // Everything that follows the release, for as long as more could come.
  EXPECT_EQ(keysAfter(kNothing, 100), std::vector<std::string>{"up k"});
  const testing::KeyState keys(client().display());
  EXPECT_FALSE(keys.down(XK_k));
  EXPECT_FALSE(keys.down(XK_c));
}

}  // namespace
}  // namespace vorlap::e2e
