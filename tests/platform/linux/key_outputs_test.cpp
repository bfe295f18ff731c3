// VorlapDeb's choice of key output: the X outputs against a focused window on a private X
// server, the uinput output where it cannot be had here. Its keys on a real kernel are tested
// in the kernel-test VM (tests/platform/uinput/).

#include "platform/linux/key_outputs.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <X11/keysym.h>

#include <optional>
#include <string>
#include <vector>

#include "net/pad_packet.h"
#include "platform/x11/x11_key_injector.h"
#include "tests/support/focused_window.h"
#include "tests/support/private_x_server.h"

namespace vorlap::keyboard {
namespace {

using testing::FocusedWindow;
using testing::KeyRecord;
using vorlap::testing::PrivateXServer;

TEST(KeyOutputChoice, AnUnknownOutputIsRefused) {
  for (const char* name : {"", "auto", "x11", "XTEST", "uinput ", "quartz"}) {
    std::string error;
    std::string notes;
    const PlayerKeyOutputs keys = openKeyOutput(name, ":4093", &error, &notes, "/dev/null");
    EXPECT_FALSE(keys.player1 || keys.player2) << name;
    EXPECT_EQ(error,
              "unknown output \"" + std::string(name) + "\": choose xtest, xsendevent or uinput");
    EXPECT_EQ(notes, "");
  }
}

TEST(KeyOutputChoice, AnOutputThatCannotBeHadSaysWhy) {
  struct Case {
    const char* name;
    const char* node;
    std::string error;
  };
  const Case cases[] = {
      {"xsendevent", "/dev/null", "cannot open the X display \":4093\""},
      {"xtest", "/dev/null", "cannot open the X display \":4093\""},
      {"uinput", "/nonexistent/uinput",
       std::string("uinput output unavailable: cannot open /nonexistent/uinput: No such file or "
                   "directory; ") +
           uinput::kAccessFix},
      // A node that opens but is none: no access to grant.
      {"uinput", "/dev/null",
       "uinput output unavailable: cannot create \"Vorlap keyboard\" on /dev/null: "
       "Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::string notes;
    const PlayerKeyOutputs keys = openKeyOutput(c.name, ":4093", &error, &notes, c.node);
    EXPECT_FALSE(keys.player1 || keys.player2) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(notes, "") << c.name;
  }
}

TEST(KeyOutputChoice, XTestNeedsTheExtension) {
  PrivateXServer server({"-extension", "XTEST"});
  if (!server.running()) {
    FAIL() << server.problem();
  }
  std::string error;
  const PlayerKeyOutputs keys = openKeyOutput("xtest", server.displayName(), &error, nullptr);
  EXPECT_FALSE(keys.player1 || keys.player2);
  EXPECT_EQ(error, "the X display \"" + server.displayName() + "\" has no XTEST extension");
}

// Both X outputs type every key of both players into the focused window: XSendEvent as
// synthetic events, XTest as the server's own.
TEST(KeyOutputChoice, TheXOutputsTypeEachPlayersKeysIntoTheFocusedWindow) {
  PrivateXServer server;
  if (!server.running()) {
    FAIL() << server.problem();
  }
  FocusedWindow window(server.displayName());
  ASSERT_TRUE(window.ok());
  struct Case {
    const char* name;
    bool synthetic;
    std::string note;
  };
  const Case cases[] = {
      {"xsendevent", true,
       "keys: X key events sent to the focused window on X display \"" + server.displayName() +
           "\"\n"},
      {"xtest", false, "keys: XTest on X display \"" + server.displayName() + "\"\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::string notes;
    PlayerKeyOutputs keys = openKeyOutput(c.name, server.displayName(), &error, &notes);
    ASSERT_TRUE(keys.player1 && keys.player2) << c.name << ": " << error;
    EXPECT_EQ(notes, c.note);
    for (int player : {1, 2}) {
      KeyOutput& output = player == 1 ? *keys.player1 : *keys.player2;
      for (int button = 0; button < kPlainButtonCount; ++button) {
        const unsigned keycode = window.keycode(playerKeysym(player, button));
        ASSERT_NE(keycode, 0u) << playerKeysym(player, button);
        output.keyDown(button);
        output.keyUp(button);
        for (int type : {KeyPress, KeyRelease}) {
          const std::optional<KeyRecord> key = window.nextKey();
          ASSERT_TRUE(key.has_value()) << c.name << ", player " << player << ", button " << button;
          EXPECT_EQ(key->type, type) << c.name << ", player " << player << ", button " << button;
          EXPECT_EQ(key->keycode, keycode)
              << c.name << ", player " << player << ", button " << button;
          EXPECT_EQ(key->sendEvent, c.synthetic) << c.name;
        }
      }
      // No key outside the table.
      output.keyDown(kPlainButtonCount);
      output.keyUp(-1);
    }
    EXPECT_FALSE(window.nextKey(std::chrono::milliseconds(200)).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace vorlap::keyboard
