// The programs as a new user first starts them, with no options: their keys reach the programs
// that users type into, an xterm and a GTK 3 text field, each of which writes what it reads to
// a file that the test compares. Both ignore synthetic key events. Every test runs in a network
// namespace of its own, where the fixed ports are free.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;

enum class Target { kXterm, kGtkEntry };

constexpr const char* kTargetTitle = "typing target";

const char* nameOf(Target target) {
  return target == Target::kXterm ? "Xterm" : "GtkEntry";
}

void PrintTo(Target target, std::ostream* out) {
  *out << nameOf(target);
}

// A button of player 1 as byte 1 and byte 2 of a button datagram.
struct Button {
  std::uint8_t byte1;
  std::uint8_t byte2;
};

constexpr Button kUp{0x80, 0}, kDown{0x40, 0}, kLeft{0x20, 0}, kRight{0x10, 0};
constexpr Button kY{0x08, 0}, kB{0x04, 0}, kX{0x02, 0}, kA{0x01, 0};
constexpr Button kL1{0, 0x80}, kR1{0, 0x40}, kSelect{0, 0x20}, kStart{0, 0x10};
constexpr Button kL2{0, 0x08}, kR2{0, 0x04};

// Whether VorlapWin, started with no options, would type on a kernel device that the private
// display never sees: it takes /dev/uinput when that opens for writing.
bool uinputWritable() {
  const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

class Typing : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xterm"}) {
      ASSERT_TRUE(testing::haveTool(tool)) << tool << " is not installed (make deps installs it)";
    }
    server_ = std::make_unique<testing::PrivateXServer>(std::vector<std::string>{"-br"});
    if (!server_->running()) {
      FAIL() << server_->problem();
    }
    client_ = std::make_unique<xtest::XClient>(server_->displayName());
    ASSERT_TRUE(client_->connected());
    // A private display has no accessibility bus for GTK to look for.
    setenv("NO_AT_BRIDGE", "1", 1);
    openTarget();
  }

  // Starts the program typed into, with nothing read yet.
  void openTarget() {
    std::vector<std::string> command;
    if (GetParam() == Target::kXterm) {
      // Each key as it comes, not a line at a time, and no echo on the screen.
      command = {
          "xterm",     "-T",       kTargetTitle,
          "-geometry", "40x4+0+0", "-e",
          "sh",        "-c",       "stty -icanon -echo min 1 && : >\"$1\" && exec cat >>\"$1\"",
          "sh",        path()};
    } else {
      command = {"/usr/bin/python3", GTK_ENTRY_SCRIPT, path(), kTargetTitle};
    }
    target_ = std::make_unique<testing::ChildProcess>(command, server_->displayName());
    const std::optional<testing::ShownWindow> shown =
        testing::waitForWindow(client_->display(), kTargetTitle, 20s);
    ASSERT_TRUE(shown.has_value()) << target_->errorOutput();
    ASSERT_TRUE(testing::eventually([&] { return access(path().c_str(), F_OK) == 0; }, 20s))
        << target_->errorOutput();
    window_ = *shown;
  }

  // The keyboard focus on the target, and the pointer over it, as after a user's click.
  void focusTarget() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(client_->display(), window_.window, &attributes);
    client_->setPointer(window_.x + attributes.width / 2, window_.y + attributes.height / 2);
    client_->focus(window_.window);
    client_->sync();
  }

  // Player 1 presses and releases each button in turn.
  void pressEach(const std::vector<Button>& buttons) {
    for (const Button& button : buttons) {
      ASSERT_TRUE(sender_.send(2001, {'a', button.byte1, button.byte2, 0, 0}));
      ASSERT_TRUE(sender_.send(2001, {'a', 0, 0, 0, 0}));
    }
  }

  // What the target has read, once it is `expected` (or what it was when the wait ended).
  std::string typedOnce(const std::string& expected) {
    testing::eventually([&] { return directory_.read("typed") == expected; });
    return directory_.read("typed");
  }

  std::string path() const { return directory_.path() + "/typed"; }
  const std::string& displayName() const { return server_->displayName(); }

  testing::ScratchDirectory directory_{"vorlap-typing"};
  std::unique_ptr<testing::PrivateXServer> server_;
  std::unique_ptr<xtest::XClient> client_;
  std::unique_ptr<testing::ChildProcess> target_;
  testing::ShownWindow window_{};
  testing::UdpClient sender_;
};

TEST_P(Typing, VorlapDebStartedWithNoOptionsTypesIntoIt) {
  testing::ChildProcess program({VORLAPDEB_PATH}, displayName());
  const std::optional<testing::ShownWindow> shown =
      testing::waitForWindow(client_->display(), "VorlapDeb 0.4.3 (server)", 10s);
  ASSERT_TRUE(shown.has_value()) << program.errorOutput();
  // The start button, at (0, 0) and 60 x 30 in the window.
  ASSERT_TRUE(testing::xdotoolClick(displayName(), shown->x + 30, shown->y + 15));
  ASSERT_TRUE(program.waitFor("2001 server udp [/]\n")) << program.errorOutput();
  focusTarget();
  pressEach({kY, kB, kX, kA, kL1, kR1, kSelect, kStart, kL2, kR2});
  EXPECT_EQ(typedOnce("sxazqrcvwe"), "sxazqrcvwe") << program.errorOutput();
}

TEST_P(Typing, VorlapWinStartedWithNoOptionsTypesIntoIt) {
  std::vector<std::string> arguments;
  if (uinputWritable()) {
    arguments.push_back("--output=x11");
  }
  VorlapWinProcess program(displayName(), {}, arguments);
  ASSERT_TRUE(program.findWindow(*client_, 10s)) << program.errorOutput();
  ASSERT_TRUE(program.click(kStart1)) << program.errorOutput();
  ASSERT_TRUE(program.waitForOutput("2001 server udp [/]\n", 1, 10s)) << program.errorOutput();
  focusTarget();
  pressEach({kUp, kDown, kLeft, kRight, kB, kX, kA, kL1, kR1, kSelect, kStart, kL2, kR2});
  EXPECT_EQ(typedOnce("wsadexcqrvbfm"), "wsadexcqrvbfm") << program.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Targets, Typing, ::testing::Values(Target::kXterm, Target::kGtkEntry),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(nameOf(info.param));
                         });

}  // namespace
}  // namespace vorlap::e2e
