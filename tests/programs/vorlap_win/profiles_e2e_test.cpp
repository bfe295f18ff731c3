// Profiles in the real VorlapWin on a private X display: real windows with their own classes,
// the test setting the root window's _NET_ACTIVE_WINDOW as a window manager would, and the
// keys of a press of A (or Up) seen as raw events of the display; the setup window's profiles
// tab clicked and typed into with XTest.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
// A spot of the setup window with no control on any tab, where a click gives it the focus.
constexpr Control kBlank{470, 240, 20, 20};

const std::vector<std::uint8_t> kPressUp = {kButtonPacket, 0x80, 0, 0, 0};
const std::vector<std::uint8_t> kNothing = {kButtonPacket, 0, 0, 0, 0};

class ProfilesOnDisplay : public VorlapWinOnDisplay {
 protected:
  void SetUp() override {
    VorlapWinOnDisplay::SetUp();
    if (HasFatalFailure()) {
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

  // A window at (20, 300), 200 x 100, above those made before.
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

  // What one press of `datagram` types, then what its release lets go of.
  std::vector<std::string> typedBy(const std::vector<std::uint8_t>& datagram) {
    client().discardEvents();
    std::vector<std::string> keys = keysAfter(datagram, 1);
    const std::vector<std::string> up = keysAfter(kNothing, 1);
    keys.insert(keys.end(), up.begin(), up.end());
    return keys;
  }

  bool titled(const std::string& title) {
    return testing::waitForWindow(client().display(), title, 5s).has_value();
  }

  // Picks a tab of the setup window: Alt and its key, after a click that gives the window the
  // focus.
  void tab(KeySym key) {
    ASSERT_TRUE(program().clickSetupAndPress(client(), kBlank, {XK_Alt_L, key}));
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

// `new from a window`, then a click on a window of class "Gamma": a profile of that name for
// it, which the key editors then edit. The space bar saved for Up goes into the profile's
// folder (a key typed after it and discarded when the default is chosen does not), and Up types
// it while that window is active; the title shows the profile. Deleted (the question answered
// with Return), the profile's folder goes and the default is used again.
TEST_F(ProfilesOnDisplay, ANewProfileFromAWindowTakesItsKeysAndGoesWhenDeleted) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  port_ = startPlayer(1);
  const Window gamma = classedWindow("gamma-app", "Gamma");
  tab(XK_p);
  ASSERT_TRUE(program().clickSetupOnce(kNewFromAWindow));
  ASSERT_TRUE(client().waitForPointerGrab(5s)) << program().errorOutput();
  client().click(120, 350);
  const std::string folder = configHome_.path() + "/vorlap/profiles/Gamma";
  ASSERT_TRUE(program().waitForOutput(
      "setup: new profile Gamma for window class \"Gamma\": " + folder + "/match.txt\n", 1, 5s))
      << program().errorOutput();
  const std::string match = configHome_.read("vorlap/profiles/Gamma/match.txt");
  EXPECT_NE(("\n" + match).find("\nGamma\n"), std::string::npos) << match;

  tab(XK_1);
  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
  ASSERT_TRUE(program().clickSetup(kSave));
  EXPECT_TRUE(program().waitForOutput(
      "setup: wrote player 1's 60 entries to " + folder + "/config_press1.txt: Up space\n", 1, 5s))
      << program().errorOutput();
  EXPECT_EQ(configHome_.read("vorlap/config_press1.txt"), "");
  // Another key, not saved: choosing the default asks first, and Discard lets it go.
  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_x}));
  tab(XK_p);
  ASSERT_TRUE(program().clickSetupOnce(profileLine(1)));
  const std::optional<testing::ShownWindow> question =
      testing::waitForWindow(client().display(), kUnsavedQuestionTitle, 5s);
  ASSERT_TRUE(question) << program().errorOutput();
  ASSERT_TRUE(program().clickIn(*question, kQuestionDiscard));
  activate(gamma);
  expectSwitch("profile: Gamma (window class \"Gamma\")", 1);
  EXPECT_EQ(typedBy(kPressUp), (std::vector<std::string>{"down space", "up space"}));
  EXPECT_TRUE(titled(std::string(kWindowTitle) + " - profile Gamma"));
  activate(other_);
  expectSwitch("profile: default", 1);
  EXPECT_EQ(typedBy(kPressUp), (std::vector<std::string>{"down w", "up w"}));
  EXPECT_TRUE(titled(kWindowTitle));

  activate(gamma);
  expectSwitch("profile: Gamma (window class \"Gamma\")", 2);
  tab(XK_p);
  // Gamma comes after beta, case aside.
  ASSERT_TRUE(program().clickSetup(profileLine(3)));
  ASSERT_TRUE(program().clickSetupOnce(kDeleteProfile));
  ASSERT_TRUE(testing::waitForWindow(client().display(), kDeleteQuestionTitle, 5s));
  client().tap(XK_Return);
  EXPECT_TRUE(program().waitForOutput("setup: deleted profile Gamma\n", 1, 5s))
      << program().errorOutput();
  EXPECT_FALSE(std::filesystem::exists(folder));
  expectSwitch("profile: default", 2);
  EXPECT_EQ(typedBy(kPressUp), (std::vector<std::string>{"down w", "up w"}));
  EXPECT_TRUE(titled(kWindowTitle));
}

// An exit signal while the key editors hold unsaved keys of a profile keeps them in its folder,
// beside the file its Save writes; the setup window of the next start edits that profile's
// keys with them, and its Save writes them there.
TEST_F(ProfilesOnDisplay, AProfilesUnsavedKeysAreKeptInItsFolderForTheNextStart) {
  const std::string beta = configHome_.path() + "/vorlap/profiles/beta/config_press1.txt";
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  tab(XK_p);
  ASSERT_TRUE(program().clickSetup(profileLine(2)));
  tab(XK_1);
  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
  ASSERT_TRUE(program().signal(SIGTERM));
  EXPECT_EQ(program().waitForExit(5s), 0) << program().errorOutput();
  EXPECT_NE(program().errorOutput().find("setup: player 1's keys were not saved; kept in " + beta +
                                         ".unsaved"),
            std::string::npos)
      << program().errorOutput();
  EXPECT_FALSE(std::filesystem::exists(configHome_.path() + "/vorlap/config_press1.txt.unsaved"));

  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  ASSERT_TRUE(program().clickSetup(kSave));
  EXPECT_TRUE(program().waitForOutput(
      "setup: wrote player 1's 60 entries to " + beta + ": Up space, A k\n", 1, 5s))
      << program().errorOutput();
  EXPECT_FALSE(std::filesystem::exists(beta + ".unsaved"));
}

// The switch turned off is remembered: after a restart beta's window gets the default's keys
// until it is turned on again.
TEST_F(ProfilesOnDisplay, FollowingTheFocusTurnedOffIsRememberedAcrossARestart) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  tab(XK_p);
  ASSERT_TRUE(program().clickSetup(kFollowFocus));
  EXPECT_NE(configHome_.read("vorlap/settings.txt").find("\nfollow the focused window: off\n"),
            std::string::npos)
      << configHome_.read("vorlap/settings.txt");

  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  port_ = startPlayer(1);
  activate(beta_);
  EXPECT_EQ(typedBy(kPressA), (std::vector<std::string>{"down c", "up c"}));
  tab(XK_p);
  ASSERT_TRUE(program().clickSetup(kFollowFocus));
  expectSwitch("profile: beta (window class \"beta-app\")", 1);
  EXPECT_EQ(typedBy(kPressA), (std::vector<std::string>{"down k", "up k"}));
  EXPECT_NE(configHome_.read("vorlap/settings.txt").find("\nfollow the focused window: on\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlap::e2e
