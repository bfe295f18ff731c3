/*
 * Drives one running program from tests: it starts the process with its files in place, finds its
 * windows on the X display, and turns control rectangles into pointer clicks and key presses. The
 * finders store each window's inner origin, and the click methods add a control's offset to it, so
 * a window must be found before its controls are used. Most actions end in a marker click whose
 * log text shows that earlier input was handled. The fixture at the end builds the display, then
 * the observing client, then the program, and later steps rely on that order.
 */
#include "tests/programs/vorlap_win/vorlapwin_harness.h"

#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/x_windows.h"

// After Xlib, which x_test_support.h brings in.
#include <X11/extensions/XTest.h>

namespace vorlap::e2e {

namespace {

// The longest wait for one log line that answers a click, used by settle() and startPlayer().
constexpr auto kHandled = std::chrono::seconds(5);

// The directory, once it holds `files`: the program reads them at start-up.
const std::string& holding(const testing::ScratchDirectory& directory,
                           const std::map<std::string, std::string>& files) {
  // Called from the initializer of process_, so the files are on disk before the child starts.
  // This needs directory_ to be declared before process_ in the class, since members are
  // initialized in declaration order.
  for (const auto& [name, text] : files) {
    directory.write(name, text);
  }
  return directory.path();
}

// The program's command, then `arguments`.
std::vector<std::string> command(const std::vector<std::string>& program,
                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> words = program;
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

std::string programPath() {
  const std::string path = VORLAPWIN_PATH;
  // A file that exists but may not be executed counts as not built.
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

VorlapWinProcess::VorlapWinProcess(const std::string& display,
                                   const std::map<std::string, std::string>& files,
                                   const std::vector<std::string>& arguments,
                                   const std::string& configHome,
                                   const std::vector<std::string>& program)
    : directory_("vorlapwin-e2e"),
      ownConfigHome_("vorlapwin-config"),
      display_(display),
      process_(command(program, arguments), display, holding(directory_, files),
               {"XDG_CONFIG_HOME=" + (configHome.empty() ? ownConfigHome_.path() : configHome)}) {}

std::optional<testing::ShownWindow> VorlapWinProcess::findSetupWindow(
    xtest::XClient& client, std::chrono::milliseconds timeout) {
  const std::optional<testing::ShownWindow> shown =
      testing::waitForWindow(client.display(), kSetupWindowTitle, timeout);
  // On a timeout the earlier origin stays as it was, so check the result before clicking in the
  // setup window.
  if (shown) {
    setupX_ = shown->x + frameLeft_;
    setupY_ = shown->y + frameTop_;
  }
  return shown;
}

bool VorlapWinProcess::clickSetup(const Control& control) {
  return clickSetupOnce(control) && settle();
}

bool VorlapWinProcess::clickSetupOnce(const Control& control) {
  // Half the size is added to reach the middle: kSave {345, 357, 160, 28} is clicked at 345 + 80 =
  // 425 and 357 + 14 = 371 from the window's origin.
  return clickAt(setupX_ + control.x + control.width / 2, setupY_ + control.y + control.height / 2);
}

bool VorlapWinProcess::clickSetupAndPress(xtest::XClient& client, const Control& control,
                                          const std::vector<KeySym>& chord) {
  return clickSetupOnce(control) && press(client, chord);
}

bool VorlapWinProcess::press(xtest::XClient& client, const std::vector<KeySym>& chord) {
  Display* display = client.display();
  // One key at a time, each seen by the program before the next.
  const auto key = [display](KeySym keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  for (const KeySym keysym : chord) {
    key(keysym, true);
  }
  // Modifiers come first in a chord and so are released last: Alt, C goes down as Alt, C and up as
  // C, Alt, which keeps Alt held for the whole of C.
  for (auto keysym = chord.rbegin(); keysym != chord.rend(); ++keysym) {
    key(*keysym, false);
  }
  return settle();
}

bool VorlapWinProcess::findWindow(xtest::XClient& client, std::chrono::milliseconds timeout) {
  const std::optional<testing::ShownWindow> shown =
      testing::waitForWindow(client.display(), kWindowTitle, timeout);
  if (!shown) {
    return false;
  }
  window_ = shown->window;
  windowX_ = shown->x + frameLeft_;
  windowY_ = shown->y + frameTop_;
  return true;
}

// Relies on findWindow() for both the window id and the origin. It does not settle, so the caller
// has to wait for the key's effect itself.
bool VorlapWinProcess::pressInMainWindow(const std::string& key) {
  // Without a window manager nothing moves the focus between the program's windows: the keys
  // would go to the setup window's control that had it last.
  return testing::xdotool(display_, {"mousemove", "--sync", std::to_string(windowX_ + 200),
                                     std::to_string(windowY_ + 300), "windowfocus", "--sync",
                                     std::to_string(window_), "key", key});
}

bool VorlapWinProcess::clickIn(const testing::ShownWindow& window, const Control& control) {
  return clickAt(window.x + frameLeft_ + control.x + control.width / 2,
                 window.y + frameTop_ + control.y + control.height / 2);
}

bool VorlapWinProcess::clickAt(int x, int y) {
  return testing::xdotoolClick(display_, x, y);
}

bool VorlapWinProcess::settle() {
  if (!clickAt(windowX_ + kAbout.x + kAbout.width / 2, windowY_ + kAbout.y + kAbout.height / 2)) {
    return false;
  }
  // The count runs over the life of the process: the third call waits for the third occurrence of
  // the text. A click on kAbout made elsewhere would add an occurrence and let a later settle()
  // return too early.
  ++settled_;
  return waitForOutput("This app is used to control WINDOWS", settled_, kHandled);
}

bool VorlapWinProcess::click(const Control& control) {
  return clickAt(windowX_ + control.x + control.width / 2,
                 windowY_ + control.y + control.height / 2) &&
         settle();
}

bool VorlapWinProcess::typePort(int player, const std::string& text) {
  // Every number other than 1 selects player 2.
  const Control& field = player == 1 ? kPort1 : kPort2;
  const int x = windowX_ + field.x + field.width / 2;
  const int y = windowY_ + field.y + field.height / 2;
  // The focus follows the pointer on a display without a window manager, so the keys go
  // to the field under it.
  std::vector<std::string> typing = {
      "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1", "key", "End"};
  // From the end of the field, eight deletions clear up to eight characters, enough for any port,
  // which has at most five digits.
  for (int i = 0; i < 8; ++i) {
    typing.push_back("BackSpace");
  }
  // "type" stays last because xdotool takes the arguments after it as text to type.
  typing.push_back("type");
  typing.push_back(text);
  return testing::xdotool(display_, typing);
}

bool VorlapWinProcess::startPlayer(int player, std::uint16_t port) {
  // The port is typed before the start button is clicked, and a failure in typing skips the click.
  // click() also settles, so the wait below begins after the start was handled.
  if (!typePort(player, std::to_string(port)) || !click(player == 1 ? kStart1 : kStart2)) {
    return false;
  }
  return waitForOutput(std::to_string(port) + " server udp [/]", 1, kHandled);
}

bool VorlapWinProcess::waitForOutput(const std::string& text, int occurrences,
                                     std::chrono::milliseconds timeout) {
  return process_.waitFor(text, occurrences, timeout);
}

std::optional<int> VorlapWinProcess::waitForExit(std::chrono::milliseconds timeout) {
  return process_.waitForExit(timeout);
}

// Each failure returns at once, so nothing later runs without what it needs, and GoogleTest then
// skips the test body.
void VorlapWinOnDisplay::SetUp() {
  if (programPath().empty()) {
    FAIL() << "VorlapWin has not been built";
  }
  if (!testing::haveTool("xdotool")) {
    FAIL() << "xdotool is not installed";
  }
  server_ = std::make_unique<testing::PrivateXServer>(std::vector<std::string>{"-br"});
  if (!server_->running()) {
    FAIL() << server_->problem();
  }
  client_ = std::make_unique<xtest::XClient>(server_->displayName());
  ASSERT_TRUE(client_->connected());
  ASSERT_TRUE(client_->selectRawEvents());
}

void VorlapWinOnDisplay::launch(const std::map<std::string, std::string>& files,
                                const std::vector<std::string>& arguments) {
  // One program at a time: a second window of the same title would confuse the search.
  program_.reset();
  program_ = std::make_unique<VorlapWinProcess>(server_->displayName(), files, arguments,
                                                configHome_.path());
  // A failed assertion only leaves launch(); the calling test goes on unless it checks for the
  // failure.
  ASSERT_TRUE(program_->running());
  ASSERT_TRUE(program_->findWindow(*client_, std::chrono::seconds(10))) << program_->errorOutput();
}

std::uint16_t VorlapWinOnDisplay::startPlayer(int player) {
  const std::uint16_t port = testing::freePort();
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
  // void. The port is therefore returned even when the start failed.
  EXPECT_NE(port, 0);
  EXPECT_TRUE(program_->startPlayer(player, port)) << program_->errorOutput();
  return port;
}

}  // namespace vorlap::e2e
