// VorlapWin.exe end to end under Wine: the Windows program of the cross build, run by Wine on
// a private Xvfb in a network namespace of the test's own (its ports are fixed), types into a
// window of ours under the same Wine, vorlap_input_window.exe, which reports every key and
// mouse message it receives and the cursor's moves. Datagrams come from this side's UDP client
// on 127.0.0.1, the phone page is opened by a headless Chromium on this side, and the clicks
// on VorlapWin's windows are X clicks, as a user's are. scripts/vorlapwin-wine.sh runs it, with
// the Wine prefix and the cross build named in the environment (VORLAP_WINE,
// VORLAP_WINDOWS_BIN, WINEPREFIX).

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/pad_packet.h"
#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/chromium.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;

// Wine starts a program in a second or so; on a loaded two-core machine it may take longer.
constexpr auto kStarted = 60s;
constexpr auto kSeen = 10s;
constexpr const char* kInputWindowTitle = "Vorlap test";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A program of the cross build, as Wine runs it.
std::vector<std::string> underWine(const std::string& program) {
  return {environment("VORLAP_WINE"), environment("VORLAP_WINDOWS_BIN") + "/" + program};
}

std::vector<std::uint8_t> buttons(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t press = 0) {
  return {kButtonPacket, byte1, byte2, press, 0};
}

// The datagram that holds one plain button.
std::vector<std::uint8_t> holding(int button) {
  std::vector<std::uint8_t> datagram = buttons(0, 0);
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (bit.code == button) {
      datagram[bit.byte] = bit.mask;
    }
  }
  return datagram;
}

// Press1 (k = 0) to Press8 held.
std::vector<std::uint8_t> holdingPress(int k) {
  return buttons(0, 0, static_cast<std::uint8_t>(0x80 >> k));
}

std::string keyLine(bool down, unsigned scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "key %s 0x%x\n", down ? "down" : "up", scanCode);
  return text;
}

// The same key as the keyboard's raw input has it, whichever window has the focus.
std::string rawKeyLine(bool down, unsigned scanCode) {
  return "raw " + keyLine(down, scanCode);
}

// The window of ours under Wine, driven through its standard input and heard through its
// standard error (see tests/wine/input_window.cpp).
class InputWindow {
 public:
  explicit InputWindow(const std::string& display)
      : process_(underWine("vorlap_input_window.exe"), display, "", {}, true) {}

  bool ready() { return process_.waitFor("ready\n", 1, kStarted); }
  // What it reported since the last forget().
  std::string reports() const { return process_.errorOutput().substr(mark_); }
  void forget() { mark_ = process_.errorOutput().size(); }
  // Waits for a report line (`line` ends with its line feed).
  bool sees(const std::string& line, std::chrono::milliseconds timeout = kSeen) {
    return testing::eventually(
        [&] { return ("\n" + reports()).find("\n" + line) != std::string::npos; }, timeout);
  }
  // The words of the answer to `command`, after its verb.
  std::vector<std::string> ask(const std::string& command) {
    const std::string verb = command.substr(0, command.find(' ')) + " ";
    const std::size_t before = answers(verb).size();
    std::vector<std::string> words;
    if (!process_.send(command + "\n") ||
        !testing::eventually([&] { return answers(verb).size() > before; }, kSeen)) {
      ADD_FAILURE() << "no answer to " << command << "; the window said:\n"
                    << process_.errorOutput();
      return words;
    }
    std::istringstream answer(answers(verb).back());
    for (std::string word; answer >> word;) {
      words.push_back(word);
    }
    return words;
  }
  // Makes it the foreground window again, after a click gave the focus to VorlapWin: once it
  // stays there, since a window that was just shown may take the focus a moment later.
  bool front() {
    return testing::eventually(
        [&] {
          if (ask("front") != std::vector<std::string>{"yes"}) {
            return false;
          }
          std::this_thread::sleep_for(200ms);
          return ask("foreground") == std::vector<std::string>{"yes"};
        },
        kSeen);
  }

 private:
  // The lines that begin with `verb`, each without it.
  std::vector<std::string> answers(const std::string& verb) const {
    std::vector<std::string> found;
    std::istringstream lines(process_.errorOutput());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(verb, 0) == 0) {
        found.push_back(line.substr(verb.size()));
      }
    }
    return found;
  }

  testing::ChildProcess process_;
  std::size_t mark_ = 0;
};

// The display's notification area, as a desktop's panel provides it: the owner of the
// system tray selection, to which Wine's X11 driver docks each notification icon with a
// SYSTEM_TRAY_REQUEST_DOCK message (the freedesktop system tray protocol). Wine looks for it
// when its desktop process starts, so it is made before the first program under Wine runs.
class SystemTray {
 public:
  explicit SystemTray(xtest::XClient& client) : client_(client) {
    Display* display = client.display();
    window_ = XCreateSimpleWindow(display, client.root(), 0, 0, 1, 1, 0, 0, 0);
    opcode_ = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(display, selection, window_, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = client.root();
    manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display, client.root(), False, StructureNotifyMask, &manager);
    client.sync();
    owned_ = XGetSelectionOwner(display, selection) == window_;
  }

  bool owned() const { return owned_; }
  // The icon window that Wine asks to dock next; None when none came in time.
  Window nextDocked() {
    Window icon = None;
    client_.waitForEvent(
        [&](const XEvent& event) {
          if (event.type != ClientMessage || event.xclient.window != window_ ||
              event.xclient.message_type != opcode_ || event.xclient.data.l[1] != 0) {
            return false;
          }
          icon = static_cast<Window>(event.xclient.data.l[2]);
          return true;
        },
        kSeen);
    return icon;
  }
  bool exists(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(client_.display(), window, &attributes) != 0;
  }

 private:
  xtest::XClient& client_;
  Window window_ = None;
  Atom opcode_ = None;
  bool owned_ = false;
};

class VorlapWinUnderWine : public ::testing::Test {
 protected:
  // One display, notification area and input window for all the tests: Wine keeps its
  // server and desktop process between programs, as a Windows session does.
  static void SetUpTestSuite() {
    // A report to a window that went away is an error of that write, not this process's end.
    signal(SIGPIPE, SIG_IGN);
    // The windows of a program that just ended may go while the tests look among them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    server_ = new testing::PrivateXServer({"-br"});
    if (!server_->running()) {
      return;
    }
    client_ = new xtest::XClient(server_->displayName());
    tray_ = new SystemTray(*client_);
    window_ = new InputWindow(server_->displayName());
    inputReady_ = window_->ready();
  }
  static void TearDownTestSuite() {
    delete window_;
    delete tray_;
    delete client_;
    delete server_;
  }

  void SetUp() override {
    ASSERT_FALSE(environment("VORLAP_WINE").empty() || environment("VORLAP_WINDOWS_BIN").empty())
        << "run by scripts/vorlapwin-wine.sh, which names Wine and the cross build";
    ASSERT_TRUE(server_->running()) << server_->problem();
    ASSERT_TRUE(testing::haveTool("xdotool")) << "xdotool is not installed";
    ASSERT_TRUE(tray_->owned()) << "the notification area's selection was taken";
    ASSERT_TRUE(inputReady_) << "the input window did not start under Wine: " << window_->reports();
  }

  void TearDown() override {
    // A program a test left running ends here, without letting go: the next one starts anew.
    program_.reset();
  }

  // Starts VorlapWin.exe with these files in its working folder and in %APPDATA%\vorlap (a
  // fresh one unless `keepUserFolder`), finds its window among the X windows by its title, and
  // brings the input window back to the front.
  void launch(const std::map<std::string, std::string>& files,
              const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& userFiles = {},
              bool keepUserFolder = false) {
    const std::string folder = userFolder();
    ASSERT_FALSE(folder.empty());
    if (!keepUserFolder) {
      std::filesystem::remove_all(folder);
    }
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] : userFiles) {
      std::ofstream(folder + "/" + name) << text;
    }
    program_ = std::make_unique<VorlapWinProcess>(server_->displayName(), files, arguments, "",
                                                  underWine("VorlapWin.exe"));
    ASSERT_TRUE(program_->running());
    const std::optional<testing::ShownWindow> shown =
        testing::waitForWindow(client_->display(), kWindowTitle, kStarted);
    ASSERT_TRUE(shown) << "no X window titled " << kWindowTitle << "\n" << program_->errorOutput();
    // Wine draws the window's frame itself: the client area lies where Windows says.
    const std::vector<std::string> area = window_->ask(std::string("client ") + kWindowTitle);
    ASSERT_EQ(area.size(), 4u);
    program_->setFrame(std::stoi(area[0]) - shown->x, std::stoi(area[1]) - shown->y);
    ASSERT_TRUE(program_->findWindow(*client_, kSeen));
    ASSERT_TRUE(window_->front());
    window_->forget();
  }

  // The folder %APPDATA%\vorlap, as this side sees it inside the Wine prefix.
  std::string userFolder() {
    const std::vector<std::string> answer = window_->ask("appdata");
    if (answer.size() != 1 || answer[0].rfind("C:\\", 0) != 0) {
      ADD_FAILURE() << "no %APPDATA% under Wine";
      return "";
    }
    std::string path = environment("WINEPREFIX") + "/drive_c/" + answer[0].substr(3) + "/vorlap";
    for (char& c : path) {
      c = c == '\\' ? '/' : c;
    }
    return path;
  }

  // VorlapWin.exe with player 1 and the phone page started, and its page opened in `browser`
  // with the code of the log, connected.
  void openPairedPage(testing::HeadlessChromium& browser) {
    launch({}, {"--start=1", "--web"});
    ASSERT_TRUE(program_->waitForOutput("pairing code: ", 1, kSeen)) << program_->errorOutput();
    std::smatch found;
    const std::string log = program_->errorOutput();
    ASSERT_TRUE(std::regex_search(log, found, std::regex("pairing code: ([0-9]{6})")));
    ASSERT_TRUE(browser.running()) << browser.problem();
    ASSERT_TRUE(browser.open("http://127.0.0.1:2080/?code=" + found[1].str())) << browser.problem();
    ASSERT_TRUE(
        browser.waitUntil("document.getElementById('status').dataset.state === 'open'", kSeen))
        << program_->errorOutput();
  }

  // Sends `datagram` to the player's port and waits for the input window to report `line`.
  bool types(std::uint16_t port, const std::vector<std::uint8_t>& datagram,
             const std::string& line) {
    return sender_.send(port, datagram) && window_->sees(line);
  }

  static testing::PrivateXServer* server_;
  static xtest::XClient* client_;
  static SystemTray* tray_;
  static InputWindow* window_;
  static bool inputReady_;
  std::unique_ptr<VorlapWinProcess> program_;
  testing::UdpClient sender_;
};

testing::PrivateXServer* VorlapWinUnderWine::server_ = nullptr;
xtest::XClient* VorlapWinUnderWine::client_ = nullptr;
SystemTray* VorlapWinUnderWine::tray_ = nullptr;
InputWindow* VorlapWinUnderWine::window_ = nullptr;
bool VorlapWinUnderWine::inputReady_ = false;

// --start=1 starts player 1; stop and a click on start start it again.
TEST_F(VorlapWinUnderWine, StartsListeningAtLaunchAndOnAClickOfStart) {
  launch({}, {"--start=1"});
  ASSERT_TRUE(program_->waitForOutput("2001 server udp [/]", 1, kSeen)) << program_->errorOutput();
  ASSERT_TRUE(program_->click(kStop1));
  ASSERT_TRUE(program_->waitForOutput("2001 server close.", 1, kSeen)) << program_->errorOutput();
  ASSERT_TRUE(program_->click(kStart1));
  EXPECT_TRUE(program_->waitForOutput("2001 server udp [/]", 2, kSeen)) << program_->errorOutput();
}

// What each button types, pressed alone and let go: the default keys of both players, and
// the press-table entries that config_press1.txt in the working folder and
// config_press2.txt in %APPDATA%\vorlap name (Press1 is entry 14, Press2 entry 15).
TEST_F(VorlapWinUnderWine, EachButtonTypesItsKey) {
  std::string entries0To13;
  for (int entry = 0; entry < 14; ++entry) {
    entries0To13 += "0\n";
  }
  launch({{"config_press1.txt", entries0To13 + "f5\nlmb\n"}}, {"--start=1,2"},
         {{"config_press2.txt", entries0To13 + "kp+\n"}});
  ASSERT_TRUE(program_->waitForOutput("2002 server udp [/]", 1, kSeen)) << program_->errorOutput();
  const std::string log = program_->errorOutput();
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"( - from Z:\\tmp\\vorlapwin-e2e[^\n]*\\config_press1\.txt\r?\n)")))
      << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"( - from C:\\users\\[^\n]*\\vorlap\\config_press2\.txt\r?\n)")))
      << log;
  // The pointer over the input window, for the click.
  client_->setPointer(300, 250);
  struct Case {
    int player;
    std::vector<std::uint8_t> datagram;
    std::string down;
    std::string up;
  };
  const auto key = [](int player, int button, unsigned scanCode) {
    return Case{player, holding(button), keyLine(true, scanCode), keyLine(false, scanCode)};
  };
  const std::vector<Case> cases = {
      key(1, kUp, 0x11),
      key(1, kDown, 0x1F),
      key(1, kLeft, 0x1E),
      key(1, kRight, 0x20),
      key(1, kY, 0x2A),
      key(1, kB, 0x12),
      key(1, kX, 0x2D),
      key(1, kA, 0x2E),
      key(1, kL1, 0x10),
      key(1, kR1, 0x13),
      key(1, kSelect, 0x2F),
      key(1, kStart, 0x30),
      key(1, kL2, 0x21),
      key(1, kR2, 0x32),  //
      key(2, kUp, 0x17),
      key(2, kDown, 0x25),
      key(2, kLeft, 0x24),
      key(2, kRight, 0x26),
      key(2, kY, 0x31),
      key(2, kB, 0x18),
      key(2, kX, 0x33),
      key(2, kA, 0x34),
      key(2, kL1, 0x16),
      key(2, kR1, 0x19),
      key(2, kSelect, 0x35),
      key(2, kStart, 0x36),
      key(2, kL2, 0x27),
      key(2, kR2, 0x28),
      // f5 and lmb from the working folder, kp+ from %APPDATA%\vorlap.
      {1, holdingPress(0), keyLine(true, 0x3F), keyLine(false, 0x3F)},
      {1, holdingPress(1), "button left down\n", "button left up\n"},
      {2, holdingPress(0), keyLine(true, 0x4E), keyLine(false, 0x4E)},
  };
  for (const Case& each : cases) {
    const std::uint16_t port = each.player == 1 ? 2001 : 2002;
    window_->forget();
    EXPECT_TRUE(types(port, each.datagram, each.down)) << each.down << window_->reports();
    EXPECT_TRUE(types(port, buttons(0, 0), each.up)) << each.up << window_->reports();
  }
}

// With "to mouse" on, a held Up moves the cursor up over the input window, and no further
// once it is let go.
TEST_F(VorlapWinUnderWine, TheDirectionPadMovesThePointer) {
  launch({}, {"--start=1"});
  ASSERT_TRUE(program_->click(kUdlrToMouse));
  ASSERT_TRUE(window_->front());
  client_->setPointer(300, 400);
  window_->forget();
  ASSERT_TRUE(sender_.send(2001, holding(kUp)));
  const auto cursor = [&] {
    const std::vector<std::string> at = window_->ask("cursor");
    return at.size() == 2 ? std::make_pair(std::stoi(at[0]), std::stoi(at[1]))
                          : std::make_pair(-1, -1);
  };
  EXPECT_TRUE(testing::eventually([&] { return cursor().second < 300; }, kSeen));
  ASSERT_TRUE(sender_.send(2001, buttons(0, 0)));
  EXPECT_NE(window_->reports().find("move 300 "), std::string::npos) << window_->reports();
  const std::pair<int, int> stopped = cursor();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(cursor(), stopped);
  EXPECT_EQ(stopped.first, 300);
}

// What a client holds is let go when its address's presence connection ends, and on its
// goodbye.
TEST_F(VorlapWinUnderWine, APresenceEndAndAGoodbyeLetGo) {
  launch({}, {"--start=1"});
  ASSERT_TRUE(program_->waitForOutput("2001 server tcp [/]", 1, kSeen));
  testing::TcpClient presence(2001);
  ASSERT_TRUE(presence.connected());
  ASSERT_TRUE(program_->waitForOutput("accept connection from 127.0.0.1", 1, kSeen));
  ASSERT_TRUE(types(2001, holding(kA), keyLine(true, 0x2E)));
  presence.close();
  EXPECT_TRUE(window_->sees(keyLine(false, 0x2E))) << window_->reports();

  window_->forget();
  ASSERT_TRUE(types(2001, holding(kX), keyLine(true, 0x2D)));
  EXPECT_TRUE(types(2001, {kDisconnectPacket, 0, 0, 0, 0}, keyLine(false, 0x2D)))
      << window_->reports();
}

// The setup window's clients tab lists the client, and its release lets go of what it holds.
TEST_F(VorlapWinUnderWine, TheClientsTabListsTheClient) {
  launch({}, {"--start=1", "--setup"});
  ASSERT_TRUE(program_->findSetupWindow(*client_, kSeen));
  ASSERT_TRUE(program_->waitForOutput("2001 server udp [/]", 1, kSeen));
  ASSERT_TRUE(window_->front());
  ASSERT_TRUE(types(2001, holding(kB), keyLine(true, 0x12)));
  // Alt+C picks the tab (B types E, not C); its first row is the one client, made when the
  // GUI thread takes the slot's notice, so a click before that misses. The setup window has
  // the focus then, so the release is seen in the keyboard's raw input.
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_Alt_L, XK_c}));
  bool released = false;
  for (int attempt = 0; attempt < 5 && !released; ++attempt) {
    ASSERT_TRUE(program_->clickSetup(kFirstClientRelease));
    released = window_->sees(rawKeyLine(false, 0x12), 1s);
  }
  EXPECT_TRUE(released) << window_->reports() << program_->errorOutput();
}

// The key editor saves player 2's keys to the file it read, in %APPDATA%\vorlap.
TEST_F(VorlapWinUnderWine, TheKeyEditorSavesWhereTheKeysWereRead) {
  launch({}, {"--setup"}, {{"config_press2.txt", "f5\n"}});
  ASSERT_TRUE(program_->findSetupWindow(*client_, kSeen));
  // Alt+2 picks player 2's tab; its first entry (Up) takes the G key.
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_Alt_L, XK_2}));
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_g}));
  ASSERT_TRUE(program_->clickSetup(kSave));
  ASSERT_TRUE(
      program_->waitForOutput("setup: wrote player 2's 60 entries to C:\\users\\", 1, kSeen))
      << program_->errorOutput();
  std::ifstream file(userFolder() + "/config_press2.txt");
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("# 0 Up\ng\n"), std::string::npos) << saved;
  EXPECT_EQ(program_->readFile("config_press2.txt"), "");
}

// `new from a window`, then a click on the input window: a profile for its program, by the
// file name of its image. The click is the pick's: the window never sees it.
TEST_F(VorlapWinUnderWine, ANewProfileFromAWindowNamesItsProgram) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program_->findSetupWindow(*client_, kSeen));
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_Alt_L, XK_p}));
  ASSERT_TRUE(program_->clickSetupOnce(kNewFromAWindow));
  ASSERT_TRUE(program_->waitForOutput("setup: new from a window: click", 1, kSeen))
      << program_->errorOutput();
  const std::vector<std::string> area = window_->ask(std::string("client ") + kInputWindowTitle);
  ASSERT_EQ(area.size(), 4u);
  window_->forget();
  ASSERT_TRUE(testing::xdotoolClick(server_->displayName(),
                                    std::stoi(area[0]) + std::stoi(area[2]) / 2,
                                    std::stoi(area[1]) + std::stoi(area[3]) / 2));
  const std::string program = "vorlap_input_window.exe";
  ASSERT_TRUE(program_->waitForOutput(
      "setup: new profile " + program + " for program \"" + program + "\": C:\\users\\", 1, kSeen))
      << program_->errorOutput();
  std::ifstream file(userFolder() + "/profiles/" + program + "/match.txt");
  const std::string match((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(match.find("\n" + program + "\n"), std::string::npos) << match;
  EXPECT_EQ(window_->reports().find("button left"), std::string::npos) << window_->reports();
}

// The close box ends the program, and what it held is let go first.
TEST_F(VorlapWinUnderWine, TheCloseBoxLetsGoAndEnds) {
  launch({}, {"--start=1"});
  ASSERT_TRUE(program_->waitForOutput("2001 server udp [/]", 1, kSeen));
  ASSERT_TRUE(types(2001, holding(kA), keyLine(true, 0x2E)));
  const std::vector<std::string> box = window_->ask(std::string("closebox ") + kWindowTitle);
  ASSERT_EQ(box.size(), 2u);
  // The click gives VorlapWin the focus, so the release is seen in the keyboard's raw input.
  ASSERT_TRUE(testing::xdotoolClick(server_->displayName(), std::stoi(box[0]), std::stoi(box[1])));
  EXPECT_TRUE(window_->sees(rawKeyLine(false, 0x2E))) << window_->reports();
  EXPECT_EQ(program_->waitForExit(kSeen), 0);
}

// A logoff ends the program as its close box does: Windows tells every top-level window with
// WM_QUERYENDSESSION and WM_ENDSESSION, which the input window sends it here. (Wine's own
// logoff, wineboot --end-session, would end the input window too.)
TEST_F(VorlapWinUnderWine, TheSessionsEndLetsGoAndEnds) {
  launch({}, {"--start=1"});
  ASSERT_TRUE(program_->waitForOutput("2001 server udp [/]", 1, kSeen));
  ASSERT_TRUE(types(2001, holding(kA), keyLine(true, 0x2E)));
  EXPECT_EQ(window_->ask(std::string("endsession ") + kWindowTitle),
            std::vector<std::string>{"sent"});
  EXPECT_TRUE(window_->sees(keyLine(false, 0x2E))) << window_->reports();
  EXPECT_EQ(program_->waitForExit(kSeen), 0);
}

// The session's end cannot wait for the question about unsaved keys: player 1's are kept
// beside the file a save would write, in %APPDATA%\vorlap.
TEST_F(VorlapWinUnderWine, TheSessionsEndKeepsUnsavedKeys) {
  launch({}, {"--setup"});
  ASSERT_TRUE(program_->findSetupWindow(*client_, kSeen));
  ASSERT_TRUE(program_->clickSetupAndPress(*client_, kFirstEntry, {XK_g}));
  EXPECT_EQ(window_->ask(std::string("endsession ") + kWindowTitle),
            std::vector<std::string>{"sent"});
  EXPECT_EQ(program_->waitForExit(kSeen), 0);
  EXPECT_NE(program_->errorOutput().find("setup: player 1's keys were not saved; kept in C:\\"),
            std::string::npos)
      << program_->errorOutput();
  std::ifstream file(userFolder() + "/config_press1.txt.unsaved");
  const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("# 0 Up\ng\n"), std::string::npos) << kept;
}

// The condition that the page says `text`.
std::string pageSays(const std::string& text) {
  return "document.getElementById('status-text').textContent === '" + text + "'";
}

// A finger on the page's A.
bool touchA(testing::HeadlessChromium& browser) {
  double x = 0;
  double y = 0;
  char point[96];
  return browser.centre("key-a", x, y) &&
         std::snprintf(point, sizeof point, "[{\"x\":%.1f,\"y\":%.1f,\"id\":1}]", x, y) > 0 &&
         browser.touch("touchStart", point);
}

// --web: the phone page in Chromium on this side pairs with the code of the log and types
// into the input window; closing its tab lets go.
TEST_F(VorlapWinUnderWine, ThePhonePageTypesAndClosingItsTabLetsGo) {
  testing::HeadlessChromium browser;
  ASSERT_NO_FATAL_FAILURE(openPairedPage(browser));
  ASSERT_TRUE(touchA(browser));
  EXPECT_TRUE(window_->sees(keyLine(true, 0x2E))) << window_->reports();
  ASSERT_TRUE(browser.closeTab());
  EXPECT_TRUE(window_->sees(keyLine(false, 0x2E))) << window_->reports();
}

// A phone paired once is remembered in %APPDATA%\vorlap: after VorlapWin.exe was killed and
// started again, its page plays again by itself, without a code. A stop on the desktop is told
// to the page, and so is the start that follows.
TEST_F(VorlapWinUnderWine, APairedPhoneOutlivesARestartAndHearsItsPlayerStop) {
  testing::HeadlessChromium browser;
  ASSERT_NO_FATAL_FAILURE(openPairedPage(browser));
  const std::string connected = pageSays("connected: player 1");
  ASSERT_TRUE(testing::eventually(
      [&] { return std::filesystem::exists(userFolder() + "/paired_phones.txt"); }, kSeen));

  ASSERT_TRUE(program_->signal(SIGKILL));
  program_->waitForExit(kSeen);
  ASSERT_TRUE(browser.waitUntil(pageSays("no connection: trying again"), kSeen));
  launch({}, {"--start=1", "--web"}, {}, true);
  ASSERT_TRUE(program_->waitForOutput("2080 server web [/]", 1, kSeen)) << program_->errorOutput();
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(browser.waitUntil(connected, kSeen)) << program_->errorOutput();
  std::printf(
      "under Wine, the paired page played again %.2f s after the restarted server was "
      "back\n",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());

  ASSERT_TRUE(program_->click(kStop1));
  EXPECT_TRUE(browser.waitUntil(pageSays("player 1 is stopped on the desktop"), kSeen));
  ASSERT_TRUE(program_->click(kStart1));
  EXPECT_TRUE(browser.waitUntil(connected, kSeen));
  ASSERT_TRUE(window_->front());
  ASSERT_TRUE(touchA(browser));
  EXPECT_TRUE(window_->sees(keyLine(true, 0x2E))) << window_->reports();
  ASSERT_TRUE(browser.closeTab());
  EXPECT_TRUE(window_->sees(keyLine(false, 0x2E))) << window_->reports();
}

// The icon is added to the notification area, and goes with the program. The test knows it
// as the display's notification area: Wine's desktop process asks it to dock an icon window
// (SYSTEM_TRAY_REQUEST_DOCK) when VorlapWin.exe adds its icon, and destroys that window when
// the icon is removed. Nothing else under this Wine adds an icon.
TEST_F(VorlapWinUnderWine, TheTrayIconIsAddedAndGoesWithTheProgram) {
  // The icons of the programs before are docked and gone.
  client_->discardEvents();
  launch({}, {});
  const Window icon = tray_->nextDocked();
  ASSERT_NE(icon, None) << "no icon was docked";
  EXPECT_TRUE(tray_->exists(icon));
  const std::vector<std::string> box = window_->ask(std::string("closebox ") + kWindowTitle);
  ASSERT_EQ(box.size(), 2u);
  ASSERT_TRUE(testing::xdotoolClick(server_->displayName(), std::stoi(box[0]), std::stoi(box[1])));
  EXPECT_EQ(program_->waitForExit(kSeen), 0);
  EXPECT_TRUE(testing::eventually([&] { return !tray_->exists(icon); }, kSeen));
}

}  // namespace
}  // namespace vorlap::e2e
