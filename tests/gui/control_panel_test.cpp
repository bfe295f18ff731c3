// The control actions and the start-up of VorlapWin, run in this process on program records made
// around the recording backend: a real window on a private X display, clicked with real pointer
// events, with the player slots on loopback ports chosen here.
#include "gui/control_panel.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "gui/main_window.h"
#include "gui/questions.h"
#include "gui/setup_window.h"
#include "log/event_log.h"
#include "mapping/mouse_assist.h"
#include "mapping/profiles.h"
#include "net/host_addresses.h"
#include "net/transport.h"
#include "platform/recording_platform.h"
#include "programs/vorlap_win/startup.h"
#include "tests/support/gui_driver.h"
#include "tests/support/label_fit.h"
#include "tests/support/log_view.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/websocket_client.h"

namespace vorlap {
namespace {

using testing::click;
using testing::pumpEvents;
using testing::pumpUntil;
using Lines = std::vector<std::string>;

const char* const kCentredReport1 = "update 1 buttons=0x0 x=16384 y=16384 rx=16384 ry=16384";

// Never destroyed, as in the program: the mouse mover and late slot threads may use them until
// the process ends.
RecordingPlatform& recording = *new RecordingPlatform;
Program& program = *new Program(recording);
// The panel of the program as start-up made it.
ControlPanel* panel = nullptr;
std::unique_ptr<testing::PrivateXServer> xserver;
// The user's configuration home of the program: empty, so that nothing is read from it.
std::unique_ptr<testing::ScratchDirectory> configHome;
std::string noDisplay;
Lines startUpCalls;
std::string startUpLog;

const MainWindowControls& ui() {
  return panel->controls();
}

std::string logText() {
  return testing::logText(*panel->buffers().log);
}

// The labels of `window` that cannot be read whole, a line each; empty when all can.
std::string labelProblems(Fl_Window& window) {
  std::string problems;
  for (const std::string& problem : testing::measureLabels(window).problems) {
    problems += problem + "\n";
  }
  return problems;
}

// The program as VorlapWin starts it, once per test process: device 1 can be acquired,
// device 2 cannot.
class StartedProgram : public ::testing::Environment {
 public:
  void SetUp() override {
    xserver = std::make_unique<testing::PrivateXServer>();
    noDisplay = xserver->problem();
    if (!noDisplay.empty()) {
      return;
    }
    xserver->makeDefault();
    configHome = std::make_unique<testing::ScratchDirectory>("vorlap-config");
    setenv("XDG_CONFIG_HOME", configHome->path().c_str(), 1);
    recording.setRealTime(true);
    recording.setAcquireResult(1, true);
    recording.setAcquireResult(2, false);
    eventLog().setEchoToStderr(false);
    static char name[] = "control_panel_test";
    static char* argv[] = {name, nullptr};
    panel = &startUp(program, 1, argv);
    pumpUntil([] { return panel->window()->visible() != 0; });
    pumpEvents();
    startUpCalls = recording.described();
    startUpLog = logText();
  }
  void TearDown() override {
    if (noDisplay.empty()) {
      panel->shutDown();
    }
    xserver.reset();
    configHome.reset();
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new StartedProgram);

class ControlActions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!noDisplay.empty()) {
      FAIL() << noDisplay;
    }
    logStart_ = logText().size();
    recording.clear();
  }
  void TearDown() override {
    if (!noDisplay.empty()) {
      return;
    }
    for (Fl_Button* stop : {ui().stop1, ui().stop2}) {
      if (stop->value() == 0) {
        click(stop);
      }
    }
    for (Fl_Check_Button* key : {ui().key1, ui().key2}) {
      if (key->value() == 0) {
        click(key);
      }
    }
    recording.setAcquireResult(1, true);
  }

  // What the log gained since the test began.
  std::string newLog() const { return logText().substr(logStart_); }
  bool logShows(const std::string& text) {
    return pumpUntil([&] { return newLog().find(text) != std::string::npos; });
  }
  // Lets worker threads run and their lines arrive, for checks that nothing happened.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
  }
  bool recorded(const std::string& call) {
    return pumpUntil([&] {
      const Lines calls = recording.described();
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  }

  static void expectRunning(int player, bool running) {
    Fl_Button* start = player == 1 ? ui().start1 : ui().start2;
    Fl_Button* stop = player == 1 ? ui().stop1 : ui().stop2;
    EXPECT_EQ(start->value(), running ? 1 : 0) << "player " << player;
    EXPECT_EQ(stop->value(), running ? 0 : 1) << "player " << player;
  }

  // Starts player 1 on a free port and waits for its receive socket's line.
  std::string startPlayer1() {
    const std::string port = std::to_string(testing::freePort());
    ui().port1->value(port.c_str());
    click(ui().start1);
    expectRunning(1, true);
    EXPECT_TRUE(logShows(port + " server udp [/]\n"));
    return port;
  }

  static std::string addressLine() {
    std::string lines;
    for (const std::string& address : net::reachableAddresses()) {
      lines += address + "\n";
    }
    return lines;
  }

 private:
  std::size_t logStart_ = 0;
};

TEST_F(ControlActions, StartUpProbesBothDevicesAndBeginsStoppedInKeyboardMode) {
  EXPECT_EQ(startUpCalls, (Lines{"acquire 1", kCentredReport1, "acquire 2", "relinquish 1"}));

  EXPECT_STREQ(panel->window()->label(), "VorlapWin 0.7 (server)");
  // Lower right of the work area; without a window manager FLTK itself keeps an assumed
  // one-pixel frame on the screen.
  EXPECT_NEAR(panel->window()->x(), Fl::x() + Fl::w() - 578, 1);
  EXPECT_NEAR(panel->window()->y(), Fl::y() + Fl::h() - 333, 1);
  EXPECT_EQ(panel->window()->callback(), &window_close_callback);
  for (Fl_Widget* button :
       {static_cast<Fl_Widget*>(ui().start1), static_cast<Fl_Widget*>(ui().stop1),
        static_cast<Fl_Widget*>(ui().start2), static_cast<Fl_Widget*>(ui().stop2),
        static_cast<Fl_Widget*>(ui().about_button), static_cast<Fl_Widget*>(ui().joy1),
        static_cast<Fl_Widget*>(ui().joy2), static_cast<Fl_Widget*>(ui().key1),
        static_cast<Fl_Widget*>(ui().key2), static_cast<Fl_Widget*>(ui().reload_button)}) {
    EXPECT_EQ(button->callback(), &control_callback) << button->label();
  }
  EXPECT_EQ(ui().log_display->buffer(), panel->buffers().log);
  EXPECT_EQ(ui().spare_display->buffer(), panel->buffers().spare);
  EXPECT_EQ(panel->buffers().spare->length(), 0);
  EXPECT_NE(panel->nativeWindow(), nullptr);

  expectRunning(1, false);
  expectRunning(2, false);
  EXPECT_STREQ(ui().port1->value(), "2001");
  EXPECT_STREQ(ui().port2->value(), "2002");
  EXPECT_EQ(ui().key1->value(), 1);
  EXPECT_EQ(ui().key2->value(), 1);
  EXPECT_EQ(ui().joy1->value(), 0);
  EXPECT_EQ(ui().joy2->value(), 0);
  EXPECT_TRUE(ui().joy1->active());
  EXPECT_FALSE(ui().joy2->active());
  for (int player : {1, 2}) {
    const ButtonMapper& mapper = program.slot(player).mapper();
    EXPECT_FALSE(mapper.joystickMode()) << player;
    EXPECT_EQ(mapper.player(), player);
  }
  EXPECT_TRUE(program.slot(1).mapper().joystickAvailable());
  EXPECT_FALSE(program.slot(2).mapper().joystickAvailable());
  // The configuration summary comes first; no player has run.
  EXPECT_FALSE(startUpLog.empty());
  EXPECT_EQ(startUpLog.find("server"), std::string::npos);
}

TEST_F(ControlActions, StartAndStopLogTheirLinesInOrder) {
  const std::string port = startPlayer1();
  EXPECT_EQ(program.player1.engine().port(), std::stoi(port));
  EXPECT_EQ(program.player1.engine().logPrefix(), port);
  EXPECT_EQ(newLog(), addressLine() + port + " server tcp [/]\n" + port + " server udp [/]\n");

  click(ui().stop1);
  expectRunning(1, false);
  EXPECT_TRUE(logShows(" server close.\n"));
  settle();
  EXPECT_EQ(newLog(), addressLine() + port + " server tcp [/]\n" + port + " server udp [/]\n" +
                          port + " server close.\n");
}

TEST_F(ControlActions, StartWhileRunningChangesOnlyPortAndPrefix) {
  startPlayer1();
  const std::string before = newLog();
  // The number is read from the whole text; the prefix keeps its first seven characters.
  ui().port1->value("123456789");
  click(ui().start1);
  settle();
  expectRunning(1, true);
  EXPECT_EQ(newLog(), before);
  EXPECT_EQ(program.player1.engine().port(), 123456789);
  EXPECT_EQ(program.player1.engine().logPrefix(), "1234567");

  click(ui().stop1);
  EXPECT_TRUE(logShows("1234567 server close.\n"));
}

TEST_F(ControlActions, StopWhileStoppedDoesNothing) {
  for (Fl_Button* stop : {ui().stop1, ui().stop2}) {
    click(stop);
    expectRunning(stop == ui().stop1 ? 1 : 2, false);
  }
  settle();
  EXPECT_EQ(newLog(), "");
  EXPECT_EQ(recording.described(), Lines{});
}

// A port held by another program, on either protocol, leaves the player stopped with the
// failure in the log, and leaves nothing of the failed start behind.
TEST_F(ControlActions, PortInUseLeavesThePlayerStoppedAndALaterStartWorks) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP port taken" : "UDP port taken");
    const std::uint16_t taken = testing::freePort();
    const std::string port = std::to_string(taken);
    testing::PortHolder holder(tcp ? testing::Protocol::kTcp : testing::Protocol::kUdp, taken);
    ASSERT_TRUE(holder.holding());

    ui().port1->value(port.c_str());
    click(ui().start1);
    expectRunning(1, false);
    // The line after the "[X]" says why and what the user can do in this window.
    const std::string reason = port + (tcp ? " tcp" : " udp") + " port " + port + ": ";
    EXPECT_TRUE(logShows(reason));
    EXPECT_TRUE(
        logShows("another program holds this port: close it, or type another port and "
                 "press start again\n"));
    if (tcp) {
      EXPECT_TRUE(logShows(port + " server tcp [X]\n" + reason));
    } else {
      EXPECT_TRUE(logShows(port + " server udp [X]\n" + reason));
      EXPECT_TRUE(logShows(port + " server close.\n"));
      // The presence listener of the failed start has let its TCP port go.
      EXPECT_TRUE(
          pumpUntil([&] { return testing::PortHolder(testing::Protocol::kTcp, taken).holding(); }));
    }

    const std::string free = startPlayer1();
    click(ui().stop1);
    expectRunning(1, false);
    EXPECT_TRUE(logShows(free + " server close.\n"));
  }
}

// The joy and key buttons of a player act as a radio pair. Player 1's device was acquired at
// start-up (and stays available after a later failed acquisition); player 2's never was, so its
// joy button is inactive and a click on it does nothing.
TEST_F(ControlActions, JoyAndKeyButtonsActAsARadioPairPerPlayer) {
  struct Step {
    const char* what;
    Fl_Check_Button* button;
    bool acquireSucceeds;
    Lines calls;
    int joy1;
    int key1;
    int mode1;
    int joy2;
    int key2;
  };
  const Step steps[] = {
      {"joy1 enters joystick mode", ui().joy1, true, {"acquire 1", kCentredReport1}, 1, 0, 1, 0, 1},
      {"ticked joy1 stays ticked", ui().joy1, true, {}, 1, 0, 1, 0, 1},
      {"key1 leaves joystick mode", ui().key1, true, {"relinquish 1"}, 0, 1, 0, 0, 1},
      {"ticked key1 stays ticked", ui().key1, true, {}, 0, 1, 0, 0, 1},
      {"failed acquisition still enters", ui().joy1, false, {"acquire 1"}, 1, 0, 1, 0, 1},
      {"inactive joy2 ignores the click", ui().joy2, true, {}, 1, 0, 1, 0, 1},
      {"ticked key2 stays ticked, device 1 untouched", ui().key2, true, {}, 1, 0, 1, 0, 1},
      {"key1 back to keyboard", ui().key1, true, {"relinquish 1"}, 0, 1, 0, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    recording.setAcquireResult(1, step.acquireSucceeds);
    recording.clear();
    click(step.button);
    EXPECT_EQ(recording.described(), step.calls);
    EXPECT_EQ(ui().joy1->value(), step.joy1);
    EXPECT_EQ(ui().key1->value(), step.key1);
    EXPECT_EQ(program.player1.mapper().joystickMode(), step.mode1 == 1);
    EXPECT_EQ(ui().joy2->value(), step.joy2);
    EXPECT_EQ(ui().key2->value(), step.key2);
    EXPECT_FALSE(program.player2.mapper().joystickMode());
  }
}

TEST_F(ControlActions, AboutAppendsTheAboutTextEachTime) {
  click(ui().about_button);
  click(ui().about_button);
  EXPECT_EQ(newLog(), std::string(kAboutText) + kAboutText);
  EXPECT_EQ(std::string(kAboutText).rfind("\nVorlapWin\nThis app is used to control WINDOWS", 0),
            0u);
}

TEST_F(ControlActions, ReloadLogsTheConfigurationSummaryAgain) {
  click(ui().reload_button);
  EXPECT_EQ(newLog(), startUpLog);
}

TEST_F(ControlActions, StopReleasesTheKeysThePlayerHolds) {
  const std::string port = startPlayer1();
  testing::UdpClient client;
  client.send(static_cast<std::uint16_t>(std::stoi(port)), {'a', 0xA0, 0, 0, 0});
  ASSERT_TRUE(recorded("keyDown 0x11"));
  ASSERT_TRUE(recorded("keyDown 0x1e"));

  recording.clear();
  click(ui().stop1);
  // The stop finishes on a thread of its own; the window is told once it has.
  ASSERT_TRUE(pumpUntil([] { return ui().stop1->active() != 0; }));
  Lines calls = recording.described();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (Lines{"keyUp 0x11", "keyUp 0x1e"}));
}

// The texts of the clients tab, a line a row, its cells apart by " | ".
std::string clientRows() {
  std::string text;
  Fl_Scroll* rows = panel->setupWindow()->controls().clients;
  int lastY = -1;
  for (int i = 0; i < rows->children(); ++i) {
    const Fl_Widget* child = rows->child(i);
    // The scrollbars have no label.
    if (child->label() == nullptr) {
      continue;
    }
    text += (lastY < 0 ? "" : child->y() == lastY ? " | " : "\n") + std::string(child->label());
    lastY = child->y();
  }
  return text + "\n";
}

// The setup button shows the setup window, whose labels can be read whole; its clients tab
// lists a client that holds a button with what it holds, and forgets it with its goodbye.
TEST_F(ControlActions, SetupShowsKeysAndClients) {
  click(ui().setup_button);
  ASSERT_NE(panel->setupWindow(), nullptr);
  const SetupControls& setup = panel->setupWindow()->controls();
  ASSERT_NE(setup.window, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return setup.window->visible() != 0; }));
  pumpEvents();
  EXPECT_EQ(labelProblems(*setup.window), "");
  // With nothing read, Save writes into the configuration folder, and says so.
  EXPECT_EQ(std::string(setup.editors[0].status->label()),
            "Save writes " + configHome->path() + "/vorlap/config_press1.txt.");

  const std::string port = startPlayer1();
  setup.tabs->value(setup.clientsTab);
  setup.tabs->do_callback();
  testing::UdpClient client;
  client.send(static_cast<std::uint16_t>(std::stoi(port)), {'a', 0x01, 0, 0, 0});
  const std::string row = "127.0.0.1:" + std::to_string(client.port()) + " | no | ";
  EXPECT_TRUE(pumpUntil([&] {
    const std::string rows = clientRows();
    return rows.find(row) != std::string::npos && rows.find(" | A\nrelease\n") != std::string::npos;
  })) << clientRows();
  // A client's row too.
  EXPECT_EQ(labelProblems(*setup.window), "");
  client.send(static_cast<std::uint16_t>(std::stoi(port)), {'z', 0, 0, 0, 0});
  EXPECT_TRUE(pumpUntil([&] { return clientRows().find("no client yet") != std::string::npos; }))
      << clientRows();
  setup.window->hide();
}

// The profiles tab lists each profile with the windows its match.txt names; choosing one makes
// the key editors edit its tables, to be saved into its folder. The tabs and the title show the
// profile in use.
TEST_F(ControlActions, TheProfilesTabListsTheProfilesAndTheEditorsEditTheChosenOne) {
  const std::filesystem::path profiles =
      std::filesystem::path(configHome->path()) / "vorlap" / "profiles";
  const auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories((profiles / name).parent_path());
    std::ofstream(profiles / name) << text;
  };
  write("emulator/match.txt", "my-emulator\n");
  write("beta/match.txt", "# the beta program\nbeta-app\nBeta\n");
  write("beta/config_press1.txt", "space\n");
  write("quiet/config_press2.txt", "f5\n");
  click(ui().reload_button);
  click(ui().setup_button);
  const SetupControls& setup = panel->setupWindow()->controls();
  ASSERT_TRUE(pumpUntil([&] { return setup.window->visible() != 0; }));
  setup.tabs->value(setup.profiles.tab);
  setup.tabs->do_callback();
  Fl_Hold_Browser& list = *setup.profiles.list;
  Lines lines;
  for (int line = 1; line <= list.size(); ++line) {
    lines.push_back(list.text(line));
  }
  EXPECT_EQ(lines, (Lines{"default\twhen no profile matches", "beta\tbeta-app, Beta",
                          "emulator\tmy-emulator", "quiet\t(no windows: --profile only)"}));
  EXPECT_EQ(std::string(setup.profiles.inUse->label()), "in use: default");
  EXPECT_EQ(std::string(setup.clientsProfile->label()), "profile in use: default");

  list.value(2);
  list.do_callback();
  for (const int player : {1, 2}) {
    const KeyEditorControls& editor = setup.editors[player - 1];
    EXPECT_EQ(std::string(editor.status->label()), "Save writes " + (profiles / "beta").string() +
                                                       "/config_press" + std::to_string(player) +
                                                       ".txt.");
    EXPECT_EQ(std::string(editor.hint->label()),
              "Profile beta: choose an entry, then press a key.");
  }
  // Its own table for player 1, the default's for player 2.
  EXPECT_EQ(std::string(setup.editors[0].entries->text(1)), "0\tUp\tspace");
  EXPECT_EQ(std::string(setup.editors[1].entries->text(1)), "0\tUp\tdefault (i)");

  // A switch reaches the tabs and the title through the GUI thread's wake-up.
  FocusedWindow beta;
  beta.names = {"beta-app", "Beta"};
  recording.setFocus(beta);
  EXPECT_TRUE(
      pumpUntil([&] { return std::string(setup.profiles.inUse->label()) == "in use: beta"; }));
  EXPECT_EQ(std::string(setup.clientsProfile->label()), "profile in use: beta");
  EXPECT_EQ(std::string(ui().window->label()), std::string(kMainWindowTitle) + " - profile beta");
  recording.setFocus(FocusedWindow{});
  EXPECT_TRUE(pumpUntil([&] { return std::string(ui().window->label()) == kMainWindowTitle; }));

  // Gone on a reload, the profile leaves the editors the default's.
  std::filesystem::remove_all(profiles);
  click(ui().reload_button);
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(std::string(setup.editors[0].hint->label()), "Choose an entry, then press a key.");
  EXPECT_EQ(std::string(setup.editors[0].entries->text(1)), "0\tUp\tdefault (w)");
  setup.window->hide();
}

// The phone page's switch serves the page while it is on, and settings.txt remembers it. The
// window shows the pairing code and the page's address under the QR code, readable whole; the
// clients tab shows a page's socket with "(stream)" whole, and the phone paired by the code
// with its forget button, which closes its socket.
TEST_F(ControlActions, ThePhonePageSwitchServesThePageAndIsRemembered) {
  const std::string folder = configHome->path() + "/vorlap";
  const std::uint16_t webPort = testing::freePort();
  panel->phonePage().configure(webPort, nullptr, folder);
  click(ui().phone_page);
  ASSERT_TRUE(panel->phonePage().serving()) << newLog();
  EXPECT_EQ(ui().phone_page->value(), 1);
  EXPECT_EQ(testing::httpGet(webPort, "/").status, 200);
  std::smatch found;
  const std::string caption = ui().phone_caption->label();
  ASSERT_TRUE(std::regex_match(
      caption, found,
      std::regex("pairing code ([0-9]{6})\nhttp://[0-9.]+:" + std::to_string(webPort) + "/")))
      << caption;
  const testing::LabelFit fit = testing::measureLabels(*panel->window());
  EXPECT_TRUE(fit.problems.empty()) << fit.problems.front();
  // The page's address and code are the lines in view at the end of the log.
  pumpEvents();
  for (const char* line : {"web page: http://", "pairing code: "}) {
    const std::size_t at = logText().rfind(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(testing::drawsCharacter(*ui().log_display, static_cast<int>(at))) << line;
  }
  EXPECT_NE(configHome->read("vorlap/settings.txt").find("phone page: on\n"), std::string::npos);

  startPlayer1();
  click(ui().setup_button);
  const SetupControls& setup = panel->setupWindow()->controls();
  setup.tabs->value(setup.clientsTab);
  setup.tabs->do_callback();
  testing::WebSocketClient page;
  ASSERT_EQ(page.open(webPort, "/ws/1?code=" + found[1].str()), 101);
  ASSERT_EQ(page.answer(), 0);
  page.sendBinary({'a', 0, 0, 0, 0});
  Fl_Widget* row = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 0; i < setup.clients->children() && row == nullptr; ++i) {
      const char* label = setup.clients->child(i)->label();
      row = label != nullptr && std::string(label).find(" (stream)") != std::string::npos
                ? setup.clients->child(i)
                : nullptr;
    }
    return row != nullptr;
  })) << clientRows();
  Fl_Widget* forget = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 0; i < setup.phones->children(); ++i) {
      const char* label = setup.phones->child(i)->label();
      forget = label != nullptr && std::string(label) == "forget" ? setup.phones->child(i) : forget;
    }
    return forget != nullptr;
  }));
  // The socket's row, "(stream)" and all, and the phone's row read whole.
  EXPECT_EQ(labelProblems(*setup.window), "") << row->label();
  click(forget);
  EXPECT_EQ(page.closeCode(), web::kCloseUnknownDevice);
  EXPECT_TRUE(logShows(" is forgotten; it pairs again with the code\n"));
  setup.window->hide();

  click(ui().phone_page);
  EXPECT_FALSE(panel->phonePage().serving());
  EXPECT_EQ(testing::httpGet(webPort, "/").status, 0);
  EXPECT_STREQ(ui().phone_caption->label(), kPhonePageOffText);
  EXPECT_NE(configHome->read("vorlap/settings.txt").find("phone page: off\n"), std::string::npos);
}

// A web port held by another program: the switch goes back off, the log says why, and
// settings.txt never remembers the page on, so the next start does not serve it either.
TEST_F(ControlActions, APhonePageThatCannotStartIsRememberedOff) {
  const std::string folder = configHome->path() + "/vorlap";
  const std::uint16_t webPort = testing::freePort();
  testing::PortHolder holder(testing::Protocol::kTcp, webPort);
  ASSERT_TRUE(holder.holding());
  panel->phonePage().configure(webPort, nullptr, folder);
  click(ui().phone_page);
  EXPECT_FALSE(panel->phonePage().serving());
  EXPECT_EQ(ui().phone_page->value(), 0);
  EXPECT_STREQ(ui().phone_caption->label(), kPhonePageOffText);
  EXPECT_TRUE(logShows("another program holds this port"));
  EXPECT_EQ(configHome->read("vorlap/settings.txt").find("phone page: on"), std::string::npos)
      << configHome->read("vorlap/settings.txt");
}

// The questions read whole: about unsaved keys, for one player and for both, and whether to
// delete a profile, the long name of a class from a clicked window and unsaved keys of it among.
TEST_F(ControlActions, TheQuestionsReadWhole) {
  struct Case {
    std::string text;
    QuestionControls (*build)(const std::string&);
  };
  // As long as a profile's name may be, in the widest letter.
  const std::string longName(kMaxProfileName, 'W');
  for (const Case& c :
       {Case{unsavedQuestion({2}), buildUnsavedQuestion},
        Case{unsavedQuestion({1, 2}, "the key editors take " + longName + "'s keys"),
             buildUnsavedQuestion},
        Case{deleteQuestion("beta", {}), buildDeleteQuestion},
        Case{deleteQuestion(longName, {1, 2}), buildDeleteQuestion}}) {
    SCOPED_TRACE(c.text);
    const QuestionControls question = c.build(c.text);
    question.window->show();
    ASSERT_TRUE(pumpUntil([&] { return question.window->visible() != 0; }));
    EXPECT_EQ(labelProblems(*question.window), "");
    delete question.window;
  }
  EXPECT_EQ(unsavedQuestion({2}),
            "Player 2's keys are not saved.\nSave them before VorlapWin ends?");
  EXPECT_EQ(deleteQuestion("beta", {1}),
            "Delete profile beta? Its match.txt and configuration files go, and its folder with "
            "them when nothing else is in it.\nPlayer 1's keys of it, not saved, go too.");
}

// A mode switch lets go of what the player holds in the mode it leaves before the new mode
// begins: keys before the device is acquired, joystick buttons (one report with none) before it
// is released.
TEST_F(ControlActions, ModeSwitchLetsGoOfWhatThePlayerHolds) {
  const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(startPlayer1()));
  testing::UdpClient client;
  client.send(port, {'a', 0x40, 0, 0, 0});
  ASSERT_TRUE(recorded("keyDown 0x1f"));
  recording.clear();
  click(ui().joy1);
  EXPECT_EQ(recording.described(), (Lines{"keyUp 0x1f", "acquire 1", kCentredReport1}));

  // Down released, then pressed again: in joystick mode it is button 2.
  client.send(port, {'a', 0, 0, 0, 0});
  client.send(port, {'a', 0x40, 0, 0, 0});
  ASSERT_TRUE(recorded("update 1 buttons=0x2 x=0 y=0 rx=128 ry=128"));
  recording.clear();
  click(ui().key1);
  EXPECT_EQ(recording.described(),
            (Lines{"update 1 buttons=0x0 x=0 y=0 rx=128 ry=128", "relinquish 1"}));
  EXPECT_FALSE(program.player1.mapper().joystickMode());

  // Nothing is held now: the release that follows sends nothing.
  recording.clear();
  client.send(port, {'a', 0, 0, 0, 0});
  settle();
  EXPECT_EQ(recording.described(), Lines{});
}

// Worker threads append while the GUI thread holds FLTK's lock, as it does during every
// control action: they must not wait for it, and every line arrives in order.
TEST_F(ControlActions, WorkerLogLinesNeverWaitForTheGuiThread) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t, &finished] {
      for (int i = 0; i < kLines; ++i) {
        eventLog().append(("w" + std::to_string(t) + ":" + std::to_string(i) + "\n").c_str());
      }
      finished.fetch_add(1);
    });
  }
  for (int i = 0; i < kLines; ++i) {
    eventLog().append(("gui:" + std::to_string(i) + "\n").c_str());
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (finished.load() < kThreads && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(finished.load(), kThreads) << "worker appends blocked on the GUI thread";
  pumpUntil([&] { return finished.load() == kThreads; });
  for (std::thread& worker : workers) {
    worker.join();
  }
  ASSERT_TRUE(pumpUntil([&] {
    const std::string log = newLog();
    return std::count(log.begin(), log.end(), '\n') == (kThreads + 1) * kLines;
  }));
  const std::string log = newLog();
  for (const std::string source : {"w0", "w1", "w2", "w3", "gui"}) {
    std::size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "\n" + source + ":" + std::to_string(i) + "\n";
      const std::size_t found = ("\n" + log).find(line, at);
      ASSERT_NE(found, std::string::npos) << line;
      at = found + 1;
    }
  }
}

}  // namespace
}  // namespace vorlap
