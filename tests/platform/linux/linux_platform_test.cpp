// The Linux desktop's choice of output, on a private X server and on uinput nodes that cannot
// be used: a path that does not exist and a node that is no uinput node. The uinput backend's
// devices are tested on a real kernel (tests/platform/uinput/).

#include "platform/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_test_support.h"

namespace vorlap {
namespace {

using testing::PrivateXServer;
using xtest::XClient;

TEST(LinuxOutput, AnUnknownOutputIsRefusedBeforeAnythingOpens) {
  for (const char* output : {"", "AUTO", "xtest", "uinput ", "X11", "xsendevent"}) {
    LinuxPlatformOptions options;
    options.desktop.output = output;
    options.desktop.displayName = ":4093";
    std::string error;
    std::string notes;
    EXPECT_EQ(openLinuxPlatform(options, &error, &notes), nullptr) << output;
    EXPECT_EQ(error, "unknown output \"" + std::string(output) + "\": choose auto, uinput or x11");
    EXPECT_EQ(notes, "") << output;
  }
}

enum class Node { kMissing, kNotUinput };
enum class Display { kServer, kNone };

struct ChoiceCase {
  const char* output;
  Node node;
  Display display;
  bool opens;
  // Each must occur in the notes (when it opens) or the error (when it does not); {node}
  // and {display} stand for the node's path and the display's name.
  std::vector<std::string> said;
  // None of these may occur in either.
  std::vector<std::string> unsaid;
};

const char* const kMissingReason = "cannot open {node}: No such file or directory";
const char* const kNotUinputReason =
    "cannot create \"Vorlap keyboard\" on {node}: Inappropriate ioctl for device";
const char* const kXTestNote = "output: XTest on X display \"{display}\"";

const ChoiceCase kChoiceCases[] = {
    // auto: XTest, saying why uinput could not be used and, for a node that cannot be
    // opened, how to make it usable.
    {"auto",
     Node::kMissing,
     Display::kServer,
     true,
     {std::string(kXTestNote) + " (keys and mouse reach X programs only); uinput cannot be used: " +
      kMissingReason + "\n" + uinput::kAccessFix + "\n"},
     {}},
    {"auto",
     Node::kNotUinput,
     Display::kServer,
     true,
     {std::string(kXTestNote) +
      " (keys and mouse reach X programs only); uinput cannot be used: " + kNotUinputReason + "\n"},
     {"udev"}},
    {"auto",
     Node::kMissing,
     Display::kNone,
     false,
     {std::string("no output for keys and mouse: uinput: ") + kMissingReason + "; " +
      uinput::kAccessFix + "; XTest: cannot open the X display \"{display}\""},
     {}},
    // uinput alone never falls back.
    {"uinput",
     Node::kMissing,
     Display::kServer,
     false,
     {std::string("uinput output unavailable: ") + kMissingReason + "; " + uinput::kAccessFix},
     {"XTest"}},
    {"uinput",
     Node::kNotUinput,
     Display::kServer,
     false,
     {std::string("uinput output unavailable: ") + kNotUinputReason},
     {"XTest", "udev"}},
    // x11 does not look at the node at all.
    {"x11", Node::kNotUinput, Display::kServer, true, {std::string(kXTestNote) + "\n"}, {"uinput"}},
    {"x11",
     Node::kNotUinput,
     Display::kNone,
     false,
     {"XTest output needs an X display: cannot open the X display \"{display}\""},
     {"uinput"}},
};

std::string filled(std::string text, const std::string& node, const std::string& display) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"{node}", node},
                                    std::pair<std::string, std::string>{"{display}", display}}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

TEST(LinuxOutput, TheChoiceFollowsTheOutputAndWhatIsAvailable) {
  PrivateXServer server;
  if (!server.running()) {
    FAIL() << server.problem();
  }
  const testing::ScratchDirectory scratch("vorlap-linux-output");
  ASSERT_FALSE(scratch.path().empty());
  for (const ChoiceCase& c : kChoiceCases) {
    LinuxPlatformOptions options;
    options.desktop.output = c.output;
    options.desktop.displayName = c.display == Display::kServer ? server.displayName() : ":4093";
    options.uinputNode = c.node == Node::kMissing ? scratch.path() + "/uinput" : "/dev/null";
    const std::string where =
        std::string(c.output) + " on " + options.uinputNode + ", " + options.desktop.displayName;
    std::string error;
    std::string notes;
    const std::unique_ptr<Platform> backend = openLinuxPlatform(options, &error, &notes);
    EXPECT_EQ(backend != nullptr, c.opens) << where << ": " << error;
    const std::string& text = c.opens ? notes : error;
    EXPECT_EQ(c.opens ? error : notes, "") << where;
    for (const std::string& said : c.said) {
      EXPECT_NE(text.find(filled(said, options.uinputNode, options.desktop.displayName)),
                std::string::npos)
          << where << ": " << text;
    }
    for (const std::string& unsaid : c.unsaid) {
      EXPECT_EQ(text.find(unsaid), std::string::npos) << where << ": " << text;
    }
  }
}

// What auto falls back to is the X server's XTest: the pointer goes where the backend puts
// it at once, and the joysticks say why they cannot be had and what to do.
TEST(LinuxOutput, TheFallbackDrivesTheDisplayThroughXTest) {
  PrivateXServer server;
  if (!server.running()) {
    FAIL() << server.problem();
  }
  XClient client(server.displayName());
  ASSERT_TRUE(client.connected());
  LinuxPlatformOptions options;
  options.desktop.displayName = server.displayName();
  options.uinputNode = "/nonexistent/uinput";
  std::string error;
  std::string notes;
  const std::unique_ptr<Platform> backend = openLinuxPlatform(options, &error, &notes);
  ASSERT_NE(backend, nullptr) << error;
  backend->setCursorPosition(321, 123);
  int x = 0;
  int y = 0;
  EXPECT_TRUE(testing::eventually([&] {
    client.pointer(x, y);
    return x == 321 && y == 123;
  })) << x
      << ", " << y;
  EXPECT_FALSE(backend->acquireJoystick(1));
  EXPECT_EQ(backend->joystickProblem(),
            std::string("cannot open /nonexistent/uinput: No such file or directory; ") +
                uinput::kAccessFix);
}

}  // namespace
}  // namespace vorlap
