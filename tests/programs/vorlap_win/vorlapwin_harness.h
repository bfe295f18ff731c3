#pragma once
// The real VorlapWin program on a private X display: started as a process in a working
// directory of its own, driven by clicks on its window (xdotool), observed through its log on
// standard error.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {

// A control of the main window: x, y, width and height inside the window.
struct Control {
  int x, y, width, height;
};

inline constexpr Control kStart1{3, 8, 60, 25};
inline constexpr Control kStop1{64, 8, 55, 25};
inline constexpr Control kPort1{125, 16, 45, 18};
inline constexpr Control kStart2{2, 47, 60, 23};
inline constexpr Control kStop2{63, 47, 55, 23};
inline constexpr Control kPort2{123, 52, 45, 18};
inline constexpr Control kAbout{0, 82, 115, 28};
inline constexpr Control kUdlrToMouse{270, 32, 76, 19};
inline constexpr Control kPadToMouse{267, 189, 103, 19};
inline constexpr Control kPadDetectColor{267, 206, 90, 14};
inline constexpr Control kYbxaCombine{265, 105, 140, 15};
// The fast up arrows (the outer 11 pixels) of the turbo counters Y and B.
inline constexpr Control kTurboYFastUp{285 + 64, 264, 11, 20};
inline constexpr Control kTurboBFastUp{310 + 64, 306, 11, 20};

inline constexpr Control kSetup{212, 83, 48, 27};

inline constexpr const char* kWindowTitle = "VorlapWin 0.7 (server)";

// Controls of the setup window, inside it: the first line of a key editor's entry list (entry
// 0, Up), its Save button, and the release button of the first client row of player 1 in the
// clients tab (Alt+C).
inline constexpr const char* kSetupWindowTitle = "VorlapWin setup";
inline constexpr Control kFirstEntry{17, 60, 300, 12};
inline constexpr Control kSave{345, 357, 160, 28};
inline constexpr Control kFirstClientRelease{426, 103, 60, 20};
// The profiles tab (Alt+P): a line of its list (1 is "default", then the profiles by name),
// `new from a window`, `delete` and the "follow the focused window" switch.
constexpr Control profileLine(int line) {
  return {17, 60 + 15 * (line - 1), 300, 12};
}
inline constexpr Control kNewFromAWindow{345, 100, 160, 25};
inline constexpr Control kDeleteProfile{345, 131, 160, 25};
inline constexpr Control kFollowFocus{15, 349, 320, 22};

// The question the main window's close asks while the setup window holds unsaved keys, and
// its buttons inside it.
inline constexpr const char* kUnsavedQuestionTitle = "VorlapWin: keys not saved";
inline constexpr Control kQuestionSave{12, 72, 100, 28};
inline constexpr Control kQuestionDiscard{122, 72, 100, 28};
inline constexpr Control kQuestionCancel{232, 72, 100, 28};
// The question before a profile is deleted; Return answers Delete.
inline constexpr const char* kDeleteQuestionTitle = "VorlapWin: delete profile";

// The program built beside the tests; empty when it has not been built.
std::string programPath();

class VorlapWinProcess {
 public:
  // Starts the program on `display` in a new working directory holding `files` (name → text),
  // with `arguments` after its name. An empty `display` starts it with DISPLAY unset. Its
  // XDG_CONFIG_HOME is `configHome`, or a new folder of its own when that is empty, so that
  // the user's own configuration stays out of the test. `program` is the command that runs
  // it: the native build's by default, or a build for another system after the command that
  // runs that (Wine).
  VorlapWinProcess(const std::string& display, const std::map<std::string, std::string>& files,
                   const std::vector<std::string>& arguments = {},
                   const std::string& configHome = "",
                   const std::vector<std::string>& program = {programPath()});
  VorlapWinProcess(const VorlapWinProcess&) = delete;
  VorlapWinProcess& operator=(const VorlapWinProcess&) = delete;

  bool running() const { return process_.running(); }
  // Where a window's inside lies in its X window, whose frame a program under Wine draws
  // itself: the windows found from now on are placed by it.
  void setFrame(int left, int top) {
    frameLeft_ = left;
    frameTop_ = top;
  }
  // Waits for the main window to be shown and notes where it is.
  bool findWindow(xtest::XClient& client, std::chrono::milliseconds timeout);
  int windowX() const { return windowX_; }
  int windowY() const { return windowY_; }
  // Waits for the setup window and notes where it is.
  std::optional<testing::ShownWindow> findSetupWindow(xtest::XClient& client,
                                                      std::chrono::milliseconds timeout);
  // Clicks the middle of a control of the setup window, then waits until it was handled.
  bool clickSetup(const Control& control);
  // Clicks it and returns at once, for a click whose handling waits for the next one (`new
  // from a window`) or shows a dialog.
  bool clickSetupOnce(const Control& control);
  // Clicks a control of the setup window, then presses the keys of `chord` in order and
  // releases them in reverse with XTest from `client`, and waits until that was handled. The
  // focus follows the pointer on a display without a window manager, so the keys go to the
  // setup window.
  bool clickSetupAndPress(xtest::XClient& client, const Control& control,
                          const std::vector<KeySym>& chord);
  // Presses and releases the keys of `chord` as clickSetupAndPress does, wherever the pointer
  // is, and waits until that was handled.
  bool press(xtest::XClient& client, const std::vector<KeySym>& chord);
  // Gives the main window the focus with the pointer over its log, as a click on its frame
  // would, and presses `key` (an xdotool key name) there.
  bool pressInMainWindow(const std::string& key);
  // Clicks the middle of a control of another shown window of the program, at once.
  bool clickIn(const testing::ShownWindow& window, const Control& control);
  // A file of the working directory.
  std::string readFile(const std::string& name) const { return directory_.read(name); }
  const std::string& workingDirectory() const { return directory_.path(); }

  // Clicks the middle of a control, then waits until the program has handled the click.
  bool click(const Control& control);
  // Replaces the text of the player's port field with `text`.
  bool typePort(int player, const std::string& text);
  // Types `port` into the player's port field and starts the player; true once the receive
  // socket is set up.
  bool startPlayer(int player, std::uint16_t port);

  // What the program wrote to standard error so far (its log is echoed there).
  std::string errorOutput() const { return process_.errorOutput(); }
  bool waitForOutput(const std::string& text, int occurrences, std::chrono::milliseconds timeout);
  // The exit status once the process ended within `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // Sends `signal` to the program; false once it has ended.
  bool signal(int signal) const { return process_.signal(signal); }

 private:
  // Clicking "about" appends its text to the log after every earlier click was handled.
  bool settle();
  bool clickAt(int x, int y);

  testing::ScratchDirectory directory_;
  testing::ScratchDirectory ownConfigHome_;
  std::string display_;
  testing::ChildProcess process_;
  Window window_ = 0;
  int windowX_ = 0;
  int windowY_ = 0;
  int frameLeft_ = 0;
  int frameTop_ = 0;
  int settled_ = 0;
  int setupX_ = 0;
  int setupY_ = 0;
};

// A test of the program on a private X display, watched by a client that sees its raw events.
// It fails when the program, xdotool or the display is missing.
class VorlapWinOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override;
  // Starts the program with these configuration files in its working directory and these
  // arguments, and waits for its window. Every program of the test has configHome_ for its
  // XDG_CONFIG_HOME.
  void launch(const std::map<std::string, std::string>& files = {},
              const std::vector<std::string>& arguments = {});
  // Starts the player on a free port and returns the port.
  std::uint16_t startPlayer(int player = 1);

  xtest::XClient& client() { return *client_; }
  VorlapWinProcess& program() { return *program_; }

  std::unique_ptr<testing::PrivateXServer> server_;
  std::unique_ptr<xtest::XClient> client_;
  std::unique_ptr<VorlapWinProcess> program_;
  testing::ScratchDirectory configHome_{"vorlapwin-config"};
};

}  // namespace vorlap::e2e
