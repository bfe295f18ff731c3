// The setup window of the real VorlapWin on a private X display: opened by --setup and by the
// "setup" button, a key pressed into the key editor and saved, the press table by name, and
// the clients tab's release, each watched through what reaches the display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/pad_packet.h"
#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;
using xtest::RawEvent;

std::vector<std::uint8_t> buttons(std::uint8_t byte1, std::uint8_t byte2 = 0) {
  return {kButtonPacket, byte1, byte2, 0, 0};
}

class SetupWindowTest : public VorlapWinOnDisplay {
 protected:
  // The key events that follow a datagram, until `count` have come or none came for a while.
  std::vector<RawEvent> keysAfter(std::uint16_t port, const std::vector<std::uint8_t>& datagram,
                                  std::size_t count = 1) {
    EXPECT_TRUE(sender_.send(port, datagram));
    return client_->rawEvents(
        1500ms, [&](const std::vector<RawEvent>& events) { return events.size() >= count; });
  }

  // The keysym that one button datagram presses (its release is taken too), 0 for none.
  KeySym typedBy(std::uint16_t port, std::uint8_t byte1) {
    client_->discardEvents();
    const std::vector<RawEvent> down = keysAfter(port, buttons(byte1));
    const std::vector<RawEvent> up = keysAfter(port, buttons(0));
    if (down.size() != 1 || down[0].type != XI_RawKeyPress || up.size() != 1 ||
        up[0].type != XI_RawKeyRelease) {
      ADD_FAILURE() << "button byte " << int{byte1} << ": " << down.size() << " then " << up.size()
                    << " events";
      return 0;
    }
    return client_->keysymOf(down[0].detail);
  }

  // Width and height of a shown window.
  std::pair<int, int> sizeOf(Window window) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(client_->display(), window, &root, &x, &y, &width, &height, &border, &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
  }

  testing::UdpClient sender_;
};

TEST_F(SetupWindowTest, SetupOnTheCommandLineOpensItBesideTheMainWindow) {
  launch({}, {"--setup"});
  const std::optional<testing::ShownWindow> setup = program().findSetupWindow(client(), 10s);
  ASSERT_TRUE(setup) << program().errorOutput();
  const auto [width, height] = sizeOf(setup->window);
  EXPECT_GT(width, 0);
  // Left of the main window, which start-up puts in the bottom right corner; bottoms level.
  EXPECT_LE(setup->x + width, program().windowX());
  EXPECT_GE(setup->x, 0);
  EXPECT_EQ(setup->y + height, program().windowY() + 333);
}

TEST_F(SetupWindowTest, TheSetupButtonOpensIt) {
  launch({});
  EXPECT_FALSE(testing::waitForWindow(client().display(), kSetupWindowTitle, 500ms));
  ASSERT_TRUE(program().click(kSetup));
  EXPECT_TRUE(program().findSetupWindow(client(), 10s)) << program().errorOutput();
}

// Up, Down, Left and Right of player 1: a name in capitals, hexadecimal, an unknown name (0:
// the default key, and a log line) and a function key.
TEST_F(SetupWindowTest, APressTableWithNamesAndHexTypesThoseKeys) {
  launch({{"config_press1.txt", "# names\nSPACE\n0x2d\nnokey\nf5\n"}});
  EXPECT_TRUE(program().waitForOutput(
      "not a key name or number, read as 0: config_press1.txt line 4", 1, 5s))
      << program().errorOutput();
  const std::uint16_t port = startPlayer();
  EXPECT_EQ(typedBy(port, 0x80), static_cast<KeySym>(XK_space));
  EXPECT_EQ(typedBy(port, 0x40), static_cast<KeySym>(XK_x));
  EXPECT_EQ(typedBy(port, 0x20), static_cast<KeySym>(XK_a));
  EXPECT_EQ(typedBy(port, 0x10), static_cast<KeySym>(XK_F5));
}

// The space bar pressed into player 1's editor with Up chosen; Save writes the file by name
// where it was read from, or, with nothing to read, into the configuration folder (never the
// folder the program started in). The program reads it again, Up types a space, and a program
// started later in another folder types it too.
TEST_F(SetupWindowTest, AKeySavedInTheEditorTypesNowAndAtTheNextStart) {
  const std::string configFolder = configHome_.path() + "/vorlap";
  for (const bool readFromWorkingFolder : {true, false}) {
    SCOPED_TRACE(readFromWorkingFolder ? "read from the working folder" : "nothing to read");
    std::map<std::string, std::string> files;
    if (readFromWorkingFolder) {
      files["config_press1.txt"] = "#old\n0x2d\n";
    }
    launch(files, {"--setup"});
    ASSERT_TRUE(program().findSetupWindow(client(), 10s));
    ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
    ASSERT_TRUE(program().clickSetup(kSave));
    const std::string folder = readFromWorkingFolder ? program().workingDirectory() : configFolder;
    const std::string path = folder + "/config_press1.txt";
    ASSERT_TRUE(
        program().waitForOutput("setup: wrote player 1's 60 entries to " + path + ": ", 1, 5s))
        << program().errorOutput();
    EXPECT_TRUE(program().waitForOutput(" - press1[60] \n - from " + path + "\n", 1, 5s))
        << program().errorOutput();

    const std::string inWorkingFolder = program().readFile("config_press1.txt");
    const std::string inConfigFolder = configHome_.read("vorlap/config_press1.txt");
    const std::string& text = readFromWorkingFolder ? inWorkingFolder : inConfigFolder;
    EXPECT_EQ(text.rfind("# config_press1.txt", 0), 0u) << text;
    EXPECT_NE(text.find("# 0 Up\nspace\n"), std::string::npos) << text;
    EXPECT_EQ(readFromWorkingFolder ? inConfigFolder : inWorkingFolder, "");
    const std::uint16_t port = startPlayer();
    EXPECT_EQ(typedBy(port, 0x80), static_cast<KeySym>(XK_space));
  }
  struct stat made {};
  ASSERT_EQ(stat(configFolder.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);

  launch({});
  EXPECT_TRUE(program().waitForOutput(
      " - press1[60] \n - from " + configFolder + "/config_press1.txt\n", 1, 5s))
      << program().errorOutput();
  const std::uint16_t port = startPlayer();
  EXPECT_EQ(typedBy(port, 0x80), static_cast<KeySym>(XK_space));
}

// With an entry chosen, Escape is the key for it wherever the focus is in the key editor:
// here on Save, just clicked, and not the setup window's close.
TEST_F(SetupWindowTest, EscapeWithAnEntryChosenIsTheEntrysKey) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
  ASSERT_TRUE(program().clickSetupAndPress(client(), kSave, {XK_Escape}));
  ASSERT_TRUE(program().clickSetup(kSave));
  EXPECT_TRUE(program().waitForOutput(
      "player 1's 60 entries to " + configHome_.path() + "/vorlap/config_press1.txt: Up esc\n", 1,
      5s))
      << program().errorOutput();
}

// Escape over the main window ends the program through its close, which first asks about keys
// the setup window holds unsaved: Cancel goes on, Discard ends without them, Save ends once
// they are written. Without unsaved keys it ends at once.
TEST_F(SetupWindowTest, TheCloseAsksAboutUnsavedKeysAndEachAnswerDoesWhatItSays) {
  const std::string saved = configHome_.path() + "/vorlap/config_press1.txt";
  struct Case {
    const char* name;
    bool edited;
    const Control* answer;
  };
  for (const Case& c :
       {Case{"nothing to save", false, nullptr}, Case{"Cancel", true, &kQuestionCancel},
        Case{"Discard", true, &kQuestionDiscard}, Case{"Save", true, &kQuestionSave}}) {
    SCOPED_TRACE(c.name);
    launch({}, {"--setup"});
    ASSERT_TRUE(program().findSetupWindow(client(), 10s));
    if (c.edited) {
      ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
    }
    ASSERT_TRUE(program().pressInMainWindow("Escape"));
    if (c.answer == nullptr) {
      EXPECT_EQ(program().waitForExit(5s), 0) << program().errorOutput();
      continue;
    }
    const std::optional<testing::ShownWindow> question =
        testing::waitForWindow(client().display(), kUnsavedQuestionTitle, 5s);
    ASSERT_TRUE(question) << program().errorOutput();
    EXPECT_FALSE(program().waitForExit(300ms)) << "ended before the answer";
    ASSERT_TRUE(program().clickIn(*question, *c.answer));
    if (c.answer == &kQuestionCancel) {
      EXPECT_FALSE(program().waitForExit(500ms));
      EXPECT_TRUE(program().click(kAbout)) << "the main window takes clicks again";
      EXPECT_EQ(testing::viewableWindow(client().display(), kUnsavedQuestionTitle), None);
      EXPECT_EQ(configHome_.read("vorlap/config_press1.txt"), "");
      continue;
    }
    EXPECT_EQ(program().waitForExit(5s), 0) << program().errorOutput();
    const std::string text = configHome_.read("vorlap/config_press1.txt");
    if (c.answer == &kQuestionDiscard) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_NE(text.find("# 0 Up\nspace\n"), std::string::npos) << text;
    EXPECT_NE(program().errorOutput().find("player 1's 60 entries to " + saved + ": Up space\n"),
              std::string::npos)
        << program().errorOutput();
  }
}

// An exit signal cannot wait for an answer: the unsaved keys are kept beside the file a save
// writes, and the setup window of the next start takes them up as unsaved keys that its Save
// writes.
TEST_F(SetupWindowTest, AnExitSignalKeepsUnsavedKeysForTheNextStart) {
  const std::string kept = configHome_.path() + "/vorlap/config_press1.txt.unsaved";
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_space}));
  ASSERT_TRUE(program().signal(SIGTERM));
  EXPECT_EQ(program().waitForExit(5s), 0) << program().errorOutput();
  EXPECT_NE(program().errorOutput().find("setup: player 1's keys were not saved; kept in " + kept),
            std::string::npos)
      << program().errorOutput();
  EXPECT_NE(configHome_.read("vorlap/config_press1.txt.unsaved").find("# 0 Up\nspace\n"),
            std::string::npos);
  EXPECT_EQ(configHome_.read("vorlap/config_press1.txt"), "");

  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  ASSERT_TRUE(program().clickSetup(kSave));
  EXPECT_TRUE(program().waitForOutput(
      "player 1's 60 entries to " + configHome_.path() + "/vorlap/config_press1.txt: Up space\n", 1,
      5s))
      << program().errorOutput();
  EXPECT_EQ(configHome_.read("vorlap/config_press1.txt.unsaved"), "");
}

// A client holds B (key e; not c, which the test presses for Alt+C) with its presence
// connection open; the release on its row in the clients tab lets go of the key and ends the
// connection, as its goodbye would.
TEST_F(SetupWindowTest, TheClientsTabShowsAClientAndItsReleaseLetsGoOfItsKey) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program().findSetupWindow(client(), 10s));
  const std::uint16_t port = startPlayer();
  testing::TcpClient presence(port);
  ASSERT_TRUE(presence.connected());
  ASSERT_TRUE(program().waitForOutput("accept connection from 127.0.0.1", 1, 5s));
  client().discardEvents();
  const std::vector<RawEvent> down = keysAfter(port, buttons(0x04));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(client().keysymOf(down[0].detail), static_cast<KeySym>(XK_e));

  ASSERT_TRUE(program().clickSetupAndPress(client(), kFirstEntry, {XK_Alt_L, XK_c}));
  client().discardEvents();
  std::vector<RawEvent> up;
  // The row is made when the GUI thread takes the slot's notice; a click before it misses.
  for (int attempt = 0; attempt < 5 && up.empty(); ++attempt) {
    ASSERT_TRUE(program().clickSetup(kFirstClientRelease));
    up = client().rawEvents(500ms, [](const std::vector<RawEvent>& events) {
      for (const RawEvent& event : events) {
        if (event.type == XI_RawKeyRelease) {
          return true;
        }
      }
      return false;
    });
    up.erase(std::remove_if(up.begin(), up.end(),
                            [](const RawEvent& event) { return event.type != XI_RawKeyRelease; }),
             up.end());
  }
  ASSERT_EQ(up.size(), 1u) << program().errorOutput();
  EXPECT_EQ(up[0].detail, down[0].detail);
  EXPECT_TRUE(program().waitForOutput(
      " release of 127.0.0.1 port " + std::to_string(sender_.port()) + " from the setup window", 1,
      5s))
      << program().errorOutput();
  EXPECT_EQ(presence.read(), 0) << "the presence connection stays open";
}

}  // namespace
}  // namespace vorlap::e2e
