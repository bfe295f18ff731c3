// How the programs end and what stalls them, as a user meets it: VorlapWin and VorlapDeb as
// processes on a private Xvfb with both players started on the fixed ports (each test runs in
// a network namespace of its own), typing through XTest. A key held from a client must not
// stay down at the X server after any end: an exit signal, xkill. A standard error nobody
// reads, odd configuration files and a flood of goodbyes must not stall or swamp them.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
using testing::ShownWindow;

struct Program {
  const char* name;
  const char* path;
  const char* title;
  // Typing through XTest, so that the X server holds the key.
  const char* output;
  // Player 1's datagram that presses `key`.
  std::vector<std::uint8_t> press;
  KeySym key;
};

const Program kVorlapWin{"VorlapWin",    VORLAPWIN_PATH,       "VorlapWin 0.7 (server)",
                         "--output=x11", {'a', 0x80, 0, 0, 0}, XK_w};
const Program kVorlapDeb{"VorlapDeb",      VORLAPDEB_PATH,       "VorlapDeb 0.4.3 (server)",
                         "--output=xtest", {'a', 0x08, 0, 0, 0}, XK_s};

class ProgramExit : public ::testing::Test {
 protected:
  void SetUp() override {
    xserver_ = std::make_unique<testing::PrivateXServer>();
    ASSERT_TRUE(xserver_->running()) << xserver_->problem();
    display_ = XOpenDisplay(xserver_->displayName().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }

  std::vector<std::string> command(const Program& program) const {
    return {program.path, program.output, "--start=1,2"};
  }

  // Whether `keysym` is down at the X server: the XTest keyboard's state is the core state.
  bool down(KeySym keysym) const { return testing::KeyState(display_).down(keysym); }
  bool becomes(KeySym keysym, bool wanted) const {
    return testing::KeyState(display_).becomes(keysym, wanted);
  }

  std::optional<ShownWindow> window(const Program& program) const {
    return testing::waitForWindow(display_, program.title, std::chrono::seconds(10));
  }

  // Both players up, and the player-1 key held down from a client.
  void holdKey(const ChildProcess& child, const Program& program) {
    ASSERT_TRUE(child.waitFor("2001 server udp [/]\n")) << child.errorOutput();
    ASSERT_TRUE(child.waitFor("2002 server udp [/]\n")) << child.errorOutput();
    client_.send(2001, program.press);
    ASSERT_TRUE(becomes(program.key, true)) << program.name << " did not press the key\n"
                                            << child.errorOutput();
  }

  // Starts `program` with both players and `errors` as its standard error (closed here);
  // its pid.
  pid_t launchInto(int errors, const Program& program) const {
    testing::Launch how;
    how.command = command(program);
    how.display = displayName();
    how.directory = directory();
    how.errorOutput = errors;
    const pid_t pid = testing::launch(how);
    close(errors);
    return pid;
  }

  const std::string& displayName() const { return xserver_->displayName(); }
  const std::string& directory() const { return directory_.path(); }
  const testing::UdpClient& client() const { return client_; }

 private:
  std::unique_ptr<testing::PrivateXServer> xserver_;
  Display* display_ = nullptr;
  testing::ScratchDirectory directory_{"vorlap-exit-test"};
  testing::UdpClient client_;
};

struct SignalCase {
  const Program* program;
  int signal;
  const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitSignal : public ProgramExit, public ::testing::WithParamInterface<SignalCase> {};

// A logout sends SIGHUP then SIGTERM, a terminal's Ctrl-C SIGINT: each is the window's close.
TEST_P(ExitSignal, ReleasesTheHeldKeyAndExitsWithZero) {
  const Program& program = *GetParam().program;
  ChildProcess child(command(program), displayName(), directory());
  holdKey(child, program);
  ASSERT_TRUE(child.signal(GetParam().signal));
  EXPECT_EQ(child.waitForExit(), 0) << child.errorOutput();
  // The key up may still wait in the X server's buffer of the closed connection.
  EXPECT_TRUE(becomes(program.key, false)) << "the key stayed down at the X server";
  EXPECT_NE(child.errorOutput().find("2001 server close.\n"), std::string::npos)
      << child.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignal,
                         ::testing::Values(SignalCase{&kVorlapWin, SIGTERM, "VorlapWinSigterm"},
                                           SignalCase{&kVorlapWin, SIGHUP, "VorlapWinSighup"},
                                           SignalCase{&kVorlapWin, SIGINT, "VorlapWinSigint"},
                                           SignalCase{&kVorlapDeb, SIGTERM, "VorlapDebSigterm"},
                                           SignalCase{&kVorlapDeb, SIGHUP, "VorlapDebSighup"},
                                           SignalCase{&kVorlapDeb, SIGINT, "VorlapDebSigint"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

class LostConnection : public ProgramExit, public ::testing::WithParamInterface<const Program*> {};

// xkill cuts the program's connection while the X server lives on: the key goes up through a
// fresh connection, and the program says why it ended.
TEST_P(LostConnection, XkillReleasesTheHeldKey) {
  ASSERT_TRUE(testing::haveTool("xkill"));
  const Program& program = *GetParam();
  ChildProcess child(command(program), displayName(), directory());
  const std::optional<ShownWindow> shown = window(program);
  ASSERT_TRUE(shown.has_value()) << child.errorOutput();
  holdKey(child, program);
  ASSERT_EQ(testing::runTool({"xkill", "-id", std::to_string(shown->window)}, displayName()), 0);
  const std::optional<int> status = child.waitForExit();
  ASSERT_TRUE(status.has_value()) << child.errorOutput();
  EXPECT_EQ(*status, 1) << child.errorOutput();
  EXPECT_TRUE(becomes(program.key, false)) << "the key stayed down at the X server";
  EXPECT_NE(child.errorOutput().find("lost the X display connection (\"" + displayName() + "\""),
            std::string::npos)
      << child.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Programs, LostConnection, ::testing::Values(&kVorlapWin, &kVorlapDeb),
                         [](const ::testing::TestParamInfo<const Program*>& info) {
                           return std::string(info.param->name);
                         });

std::optional<int> exitStatus(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A pipe whose write end is full: a writer blocks until someone reads.
bool fullPipe(int (&ends)[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    return false;
  }
  const std::string filling(512, '.');
  while (write(ends[1], filling.data(), filling.size()) > 0) {
  }
  return fcntl(ends[1], F_SETFL, 0) == 0;
}

// Standard error is a pipe that is full before the program starts and that nobody reads
// (a terminal paused with Ctrl-S, a pager left alone). Connections and datagrams keep coming;
// the window still appears and a button still types. Then the reader goes away for good:
// writes fail with EPIPE, and the program lives on.
TEST_F(ProgramExit, AStandardErrorNobodyReadsStallsNothing) {
  int ends[2];
  ASSERT_TRUE(fullPipe(ends));
  const pid_t pid = launchInto(ends[1], kVorlapWin);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(window(kVorlapWin).has_value());

  // Each round: a presence connection that comes and goes, a goodbye and a key typed. The
  // end of a connection lets go of its address's keys when the server sees it, which may come
  // after the press; so the press and the release are sent until the X server shows them.
  const auto sendsUntil = [&](const std::vector<std::uint8_t>& datagram, bool wanted) {
    return testing::eventually([&] {
      client().send(2001, datagram);
      return down(kVorlapWin.key) == wanted;
    });
  };
  const auto types = [&](int rounds) {
    for (int round = 0; round < rounds; ++round) {
      for (const std::uint16_t port : {2001, 2002}) {
        testing::TcpClient presence(port);
        if (!presence.connected()) {
          return false;
        }
        client().send(port, {'z', 0, 0, 0, 0});
      }
      if (!sendsUntil(kVorlapWin.press, true) || !sendsUntil({'a', 0, 0, 0, 0}, false)) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(types(50)) << "a full standard error stopped the typing";
  close(ends[0]);
  EXPECT_TRUE(types(10)) << "a closed standard error stopped the typing";
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(exitStatus(pid, std::chrono::seconds(10)), 0);
  kill(pid, SIGKILL);
}

// Started with standard error closed (`2>&-`), or all three standard descriptors closed: the
// first file or connection the program opens must not become descriptor 2, or the log's echo
// would write into it (the X display connection, which then neither types nor ends). The
// program types, and SIGTERM ends it.
TEST_F(ProgramExit, ClosedStandardDescriptorsStallNothing) {
  struct Case {
    const Program* program;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {&kVorlapWin, {STDERR_FILENO}},
      {&kVorlapDeb, {STDERR_FILENO}},
      {&kVorlapWin, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program->name) + ", " + std::to_string(c.closed.size()) + " closed");
    testing::Launch how;
    how.command = command(*c.program);
    how.display = displayName();
    how.directory = directory();
    how.closed = c.closed;
    const pid_t pid = testing::launch(how);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(window(*c.program).has_value());
    for (const bool wanted : {true, false}) {
      EXPECT_TRUE(testing::eventually([&] {
        client().send(2001, wanted ? c.program->press : std::vector<std::uint8_t>{'a', 0, 0, 0, 0});
        return down(c.program->key) == wanted;
      })) << (wanted ? "the key was not pressed" : "the key was not let go");
    }
    EXPECT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(exitStatus(pid, std::chrono::seconds(10)), 0) << "SIGTERM did not end it";
    kill(pid, SIGKILL);
  }
}

// A second signal while the shutdown runs ends the program at once, with 128 + the signal,
// after a best-effort release. The shutdown is held up here by a standard error that nobody
// reads, whose drain it waits for at the end; SIGINT and SIGTERM are two signals, so that
// they cannot merge into one while both are pending.
TEST_F(ProgramExit, ASecondSignalEndsAStuckShutdownAtOnce) {
  int ends[2];
  ASSERT_TRUE(fullPipe(ends));
  // ThreadSanitizer's _exit waits a second before it ends the process, long enough for the
  // shutdown's own exit to come first; the program under it must end at once too.
  const char* const sanitizer = std::getenv("TSAN_OPTIONS");
  const std::string before = sanitizer != nullptr ? sanitizer : "";
  setenv("TSAN_OPTIONS", (before + " atexit_sleep_ms=0").c_str(), 1);
  const pid_t pid = launchInto(ends[1], kVorlapWin);
  if (sanitizer != nullptr) {
    setenv("TSAN_OPTIONS", before.c_str(), 1);
  } else {
    unsetenv("TSAN_OPTIONS");
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(window(kVorlapWin).has_value());
  ASSERT_TRUE(testing::eventually([&] {
    client().send(2001, kVorlapWin.press);
    return down(kVorlapWin.key);
  })) << "the key was not pressed";
  EXPECT_EQ(kill(pid, SIGINT), 0);
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  const std::optional<int> status = exitStatus(pid, std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(*status == 128 + SIGINT || *status == 128 + SIGTERM) << *status;
  EXPECT_TRUE(becomes(kVorlapWin.key, false)) << "the key stayed down at the X server";
  kill(pid, SIGKILL);
  close(ends[0]);
}

// A FIFO without a writer and a link to /dev/zero as configuration files: read, either would
// hold the start for ever. The window appears and the log names both.
TEST_F(ProgramExit, OddConfigurationFilesDoNotHoldTheStart) {
  const std::string fifo = directory() + "/config_press1.txt";
  const std::string zero = directory() + "/config_click.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  ChildProcess child({VORLAPWIN_PATH, "--output=x11"}, displayName(), directory());
  EXPECT_TRUE(window(kVorlapWin).has_value()) << child.errorOutput();
  EXPECT_TRUE(child.waitFor("skipped " + fifo + ": a named pipe (FIFO), not a regular file\n"))
      << child.errorOutput();
  EXPECT_TRUE(child.waitFor("skipped " + zero + ": a device, not a regular file\n"))
      << child.errorOutput();
  ASSERT_TRUE(child.signal(SIGTERM));
  EXPECT_EQ(child.waitForExit(), 0) << child.errorOutput();
}

int linesWith(const std::string& log, const std::string& needle) {
  int lines = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    ++lines;
  }
  return lines;
}

// 3 s of goodbyes on both players, taking turns: a few lines in all, each with its count.
// (The keyboard-only programs do not log goodbyes.)
TEST_F(ProgramExit, AGoodbyeFloodOnBothPlayersWritesAFewFoldedLines) {
  ChildProcess child(command(kVorlapWin), displayName(), directory());
  ASSERT_TRUE(child.waitFor("2001 server udp [/]\n")) << child.errorOutput();
  ASSERT_TRUE(child.waitFor("2002 server udp [/]\n")) << child.errorOutput();
  const std::size_t before = child.errorOutput().size();
  long sent = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 100; ++i, ++sent) {
      client().send(sent % 2 == 0 ? 2001 : 2002, {'z', 0, 0, 0, 0});
    }
  }
  // The last counts come out once their second is up, by themselves. (Some datagrams are
  // dropped by the socket's buffer, so their number cannot be waited for.)
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string untilThen = child.errorOutput();
  ASSERT_TRUE(child.signal(SIGTERM));
  EXPECT_EQ(child.waitForExit(), 0);
  EXPECT_EQ(child.errorOutput(), untilThen + "2001 server close.\n2002 server close.\n");
  const std::string log = untilThen.substr(before);
  std::printf("%ld goodbyes in 3 s on both players: %zu bytes of log\n", sent, log.size());
  EXPECT_LT(log.size(), 100u * 1000u) << log.substr(0, 2000);
  // Each player's goodbye once, then at most one count a second for each.
  EXPECT_LE(linesWith(log, "disconnection."), 2 * (1 + 5)) << log;
  EXPECT_GE(linesWith(log, "2001 disconnection. (repeated "), 2) << log;
  EXPECT_GE(linesWith(log, "2002 disconnection. (repeated "), 2) << log;
}

}  // namespace
}  // namespace vorlap
