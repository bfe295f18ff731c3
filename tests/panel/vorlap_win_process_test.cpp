// VorlapWin as a user runs it: the program started as a process on a private X display,
// clicked and typed into with xdotool at its controls' coordinates, fed by a real controller
// client on loopback, and watched through its log (echoed on standard error) and the
// display's key state.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/panel/loopback.h"
#include "tests/panel/private_display.h"

namespace vorlap {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the program as a child with its standard error on a pipe. The pipe is read only inside
// logShows and exitStatus, so log() holds what those calls have collected so far, not necessarily
// all that was written.
class VorlapWinProcess {
 public:
  explicit VorlapWinProcess(const char* display = nullptr) {
    char dir[] = "/tmp/vorlapwin-test-XXXXXX";
    workDir_ = mkdtemp(dir) != nullptr ? dir : "/tmp";
    int fds[2];
    if (pipe(fds) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (display != nullptr) {
        setenv("DISPLAY", display, 1);
      }
      // The codes 126 and 127 come back through exitStatus, so a failed chdir or exec can be told
      // from an exit of the program itself.
      if (chdir(workDir_.c_str()) != 0) {
        _exit(126);
      }
      execl(VORLAPWIN_PATH, "VorlapWin", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must give up its write end: while any copy is open, the pipe does not report end
    // of file after the child has gone.
    close(fds[1]);
    stderr_ = fds[0];
  }
  ~VorlapWinProcess() {
    // Once exitStatus has reaped the child, its pid may belong to another process, so it must not
    // be signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stderr_ >= 0) {
      close(stderr_);
    }
    std::system(("rm -rf " + workDir_).c_str());
  }

  // Reads standard error until `text` shows in it; false after `timeoutMs`.
  bool logShows(const std::string& text, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (log_.find(text) == std::string::npos) {
      // The remaining time is worked out anew on each round, so timeoutMs bounds the whole wait
      // and not each read. The search covers the whole log, so text that was read earlier matches
      // at once.
      const int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0 || !readSome(left)) {
        return log_.find(text) != std::string::npos;
      }
    }
    return true;
  }

  // The exit status, or -1 when the process has not ended normally within `timeoutMs`.
  int exitStatus(int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // The child is gone, but its last lines may still be in the pipe; they are collected here
        // so that log() is complete for the checks that follow.
        while (readSome(100)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Serves as the pause between two looks at the child, and keeps the pipe from filling up and
      // blocking a child that is still writing.
      readSome(20);
    }
    return -1;
  }

  const std::string& log() const { return log_; }

 private:
  // Does one poll and at most one read. False means a timeout, an error or end of file: a hang-up
  // also wakes poll, and read then returns 0.
  bool readSome(int timeoutMs) {
    pollfd watch{stderr_, POLLIN, 0};
    if (poll(&watch, 1, timeoutMs) != 1) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = read(stderr_, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    log_.append(buffer, std::size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int stderr_ = -1;
  bool exited_ = false;
  std::string log_;
  std::string workDir_;
};

// Returns the command's standard output without trailing newlines and spaces. A command that
// cannot start gives an empty string, just as one that prints nothing, so callers test for
// empty().
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
      out += buffer;
    }
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

// The main window's X id, once it is mapped.
std::string findWindow() {
  return run(
      "timeout 10 xdotool search --sync --onlyvisible --name '^VorlapWin 0\\.7 \\(server\\)$'"
      " 2>/dev/null | head -n 1");
}

// Clicks the window at window coordinates.
void clickAt(const std::string& window, int x, int y) {
  run("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
}

// Control centres, from the controls' geometry in the window.
constexpr int kStart1X = 3 + 60 / 2, kStart1Y = 8 + 25 / 2;
// The halves are integer divisions: 64 + 55 / 2 is 91 and 8 + 25 / 2 is 20, so the click goes to
// (91, 20).
constexpr int kStop1X = 64 + 55 / 2, kStop1Y = 8 + 25 / 2;
constexpr int kPort1X = 125 + 45 / 2, kPort1Y = 16 + 18 / 2;

// The click gives the field the focus, and ctrl+a selects its content so that the typed text
// replaces it. The text becomes part of a shell command unquoted; the tests pass port numbers
// only.
void typeIntoPort1(const std::string& window, const std::string& text) {
  clickAt(window, kPort1X, kPort1Y);
  run("xdotool key --clearmodifiers ctrl+a type --delay 20 " + text);
}

void closeWindow(const std::string& window) {
  // What a window manager sends for the close box.
  Display* display = XOpenDisplay(nullptr);
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  // Closing the connection also flushes the queued event to the server, so no separate XFlush is
  // needed.
  XCloseDisplay(display);
}

class KeyState {
 public:
  KeyState() : display_(XOpenDisplay(nullptr)) {}
  ~KeyState() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  bool down(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    char keys[32];
    XQueryKeymap(display_, keys);
    // The keymap has one bit for each of 256 keycodes, lowest bit first: keycode 25 is bit 1 of
    // byte 3.
    return (keys[code / 8] >> (code % 8)) & 1;
  }
  // The key changes some time after the datagram or click that causes it, so the state is polled
  // every 10 ms for about five seconds.
  bool becomes(KeySym keysym, bool wanted) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (down(keysym) != wanted) {
      if (Clock::now() > end) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  Display* display_;
};

// Gives each test its own display. DISPLAY is set in the test process, so the program, xdotool and
// the Xlib calls here all inherit it. After a skip in SetUp the test body does not run but
// TearDown does, which is harmless when no display was started.
class VorlapWinProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::startPrivateDisplay();
    if (!why.empty()) {
      GTEST_SKIP() << why;
    }
    if (run("command -v xdotool").empty()) {
      GTEST_SKIP() << "xdotool is not installed";
    }
  }
  void TearDown() override { testing::stopPrivateDisplay(); }
};

TEST_F(VorlapWinProgram, StartedByClicksItServesAClientAndStopReleasesItsKeys) {
  VorlapWinProcess program;
  const std::string window = findWindow();
  ASSERT_FALSE(window.empty()) << program.log();

  const int port = testing::freePort();
  const std::string prefix = std::to_string(port);
  typeIntoPort1(window, prefix);
  clickAt(window, kStart1X, kStart1Y);
  ASSERT_TRUE(program.logShows(prefix + " server tcp [/]\n" + prefix + " server udp [/]\n"))
      << program.log();

  testing::PresenceClient presence(port);
  ASSERT_TRUE(presence.connected());
  EXPECT_TRUE(program.logShows(prefix + " accept connection from 127.0.0.1\n")) << program.log();

  KeyState keys;
  testing::ControllerClient client(port);
  // No release is ever sent for this key, so W can only come up through the stop click below.
  client.send({'a', 0x80, 0, 0, 0});
  EXPECT_TRUE(keys.becomes(XK_w, true)) << "Up did not press W";

  clickAt(window, kStop1X, kStop1Y);
  EXPECT_TRUE(program.logShows(prefix + " server close.\n")) << program.log();
  EXPECT_TRUE(keys.becomes(XK_w, false)) << "W stayed down after stop";

  closeWindow(window);
  EXPECT_EQ(program.exitStatus(), 0) << program.log();
  // A build with ThreadSanitizer writes its reports to standard error, so they would turn up in
  // this log.
  EXPECT_EQ(program.log().find("ThreadSanitizer"), std::string::npos) << program.log();
  const std::string tail = prefix + " server close.\n server close.\n";
  // The log must end with exactly these two lines, which holds only because exitStatus has drained
  // the pipe. The min keeps a log shorter than the tail from making the start position wrap
  // around, on which substr would throw.
  EXPECT_EQ(
      program.log().substr(program.log().size() - std::min(program.log().size(), tail.size())),
      tail);
}

TEST_F(VorlapWinProgram, DisconnectDatagramIsLogged) {
  VorlapWinProcess program;
  const std::string window = findWindow();
  ASSERT_FALSE(window.empty()) << program.log();
  const int port = testing::freePort();
  const std::string prefix = std::to_string(port);
  typeIntoPort1(window, prefix);
  clickAt(window, kStart1X, kStart1Y);
  // A datagram sent before the UDP socket is bound would be lost, hence the wait for this line.
  ASSERT_TRUE(program.logShows(prefix + " server udp [/]\n")) << program.log();

  testing::ControllerClient client(port);
  client.send({'z', 0, 0, 0, 0});
  EXPECT_TRUE(program.logShows(prefix + " disconnection.\n")) << program.log();
  closeWindow(window);
  EXPECT_EQ(program.exitStatus(), 0) << program.log();
}

TEST_F(VorlapWinProgram, EscapeEndsTheProgramLikeClosingIt) {
  VorlapWinProcess program;
  const std::string window = findWindow();
  ASSERT_FALSE(window.empty()) << program.log();
  // Nothing has been clicked in this test, so the window is given the focus explicitly before the
  // key is sent.
  run("xdotool mousemove --sync --window " + window + " 200 300 windowfocus --sync " + window +
      " key Escape");
  EXPECT_EQ(program.exitStatus(), 0) << program.log();
  EXPECT_NE(program.log().find(" server close.\n server close.\n"), std::string::npos)
      << program.log();
}

TEST_F(VorlapWinProgram, WithoutADisplayItSaysSoAndExitsWithOne) {
  // The override is set in the child only; the test process keeps the DISPLAY of the fixture.
  VorlapWinProcess program(":65000");
  EXPECT_EQ(program.exitStatus(), 1);
  EXPECT_FALSE(program.log().empty());
}

}  // namespace
}  // namespace vorlap
