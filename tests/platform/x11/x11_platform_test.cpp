// The X11 backend against a real X server: every operation is observed by a second client.

#include "platform/x11/x11_platform.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros would break its declarations.
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "mapping/press_tables.h"
#include "platform/desktop_platform.h"
#include "platform/x11/held_input.h"
#include "platform/x11/screen_capture.h"
#include "tests/platform/x11/x11_desktop.h"
#include "tests/support/eventually.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap {
namespace {

using namespace std::chrono_literals;
using testing::PrivateXServer;
using xtest::XClient;

// Packs a colour as 0xRRGGBB, the pixel layout expected of the test server's visual: rgb(0x20,
// 0x40, 0x60) is 0x204060.
unsigned long rgb(unsigned r, unsigned g, unsigned b) {
  return (r << 16) | (g << 8) | b;
}

// --- Keys -----------------------------------------------------------------------------------

struct KeyCase {
  // A value with 0xE0 in its high byte means the key sent after that prefix; the keysym is the
  // key's first, unshifted level.
  std::uint16_t scanCode;
  KeySym keysym;
};

// The default keys of both players, as the Windows program types them.
const std::vector<KeyCase> kDefaultKeyCases = {
    // Player 1: Up Down Left Right Y B X A L1 R1 SELECT START L2 R2.
    {0x11, XK_w},
    {0x1F, XK_s},
    {0x1E, XK_a},
    {0x20, XK_d},
    {0x2A, XK_Shift_L},
    {0x12, XK_e},
    {0x2D, XK_x},
    {0x2E, XK_c},
    {0x10, XK_q},
    {0x13, XK_r},
    {0x2F, XK_v},
    {0x30, XK_b},
    {0x21, XK_f},
    {0x32, XK_m},
    // Player 2.
    {0x17, XK_i},
    {0x25, XK_k},
    {0x24, XK_j},
    {0x26, XK_l},
    {0x31, XK_n},
    {0x18, XK_o},
    {0x33, XK_comma},
    {0x34, XK_period},
    {0x16, XK_u},
    {0x19, XK_p},
    {0x35, XK_slash},
    {0x36, XK_Shift_R},
    {0x27, XK_semicolon},
    {0x28, XK_apostrophe},
    // Modifiers of the mouse-button entries, and a key outside both tables.
    {0x1D, XK_Control_L},
    {0x01, XK_Escape},
};

// Presses and releases `scanCode` and returns the keysyms of the press and the release that
// reached the focused window (NoSymbol where none came).
std::pair<KeySym, KeySym> typeKey(Desktop& desktop, std::uint16_t scanCode) {
  KeySym pressed = NoSymbol;
  KeySym released = NoSymbol;
  desktop.backend->keyDown(scanCode);
  // Events that are not a key press are passed over. If none comes within two seconds, pressed
  // keeps NoSymbol and the caller's comparison reports it.
  desktop.client->waitForEvent(
      [&](const XEvent& e) {
        if (e.type != KeyPress) {
          return false;
        }
        // XLookupKeysym takes a pointer to a mutable event, so it works on a copy. Index 0 asks
        // for the unshifted symbol whatever modifiers the event carries.
        XKeyEvent key = e.xkey;
        pressed = XLookupKeysym(&key, 0);
        return true;
      },
      2s);
  // Sent even when no press was seen, so that a key is not left held for the next case.
  desktop.backend->keyUp(scanCode);
  desktop.client->waitForEvent(
      [&](const XEvent& e) {
        if (e.type != KeyRelease) {
          return false;
        }
        XKeyEvent key = e.xkey;
        released = XLookupKeysym(&key, 0);
        return true;
      },
      2s);
  return {pressed, released};
}

// The window spans 100 to 500 across and 100 to 400 down, so the pointer at (300, 250) lies inside
// it. The event mask is set before any key is typed, since the server does not keep events for a
// client that had not yet selected them.
void focusWindow(Desktop& desktop) {
  const Window window = desktop.client->createWindow(100, 100, 400, 300, rgb(40, 40, 40));
  desktop.client->selectEvents(window, KeyPressMask | KeyReleaseMask);
  desktop.client->setPointer(300, 250);
  desktop.client->focus(window);
}

TEST(X11Keys, DefaultKeysOfBothPlayersTypeTheirKeysAndRelease) {
  Desktop desktop;
  START_DESKTOP(desktop);
  focusWindow(desktop);
  for (const KeyCase& key : kDefaultKeyCases) {
    const auto [pressed, released] = typeKey(desktop, key.scanCode);
    EXPECT_EQ(pressed, key.keysym) << "scan code 0x" << std::hex << key.scanCode;
    EXPECT_EQ(released, key.keysym) << "scan code 0x" << std::hex << key.scanCode;
  }
}

TEST(X11Keys, DefaultKeyTablesAreTheTestedOnes) {
  // Guards the table above against drifting from the mapping's own default keys.
  for (int player = 0; player < 2; ++player) {
    for (int i = 0; i < kPlainButtonCount; ++i) {
      // Player 2's row begins kPlainButtonCount entries into the flat table, so the order of its
      // entries matters as much as their values. The entries after both rows have no counterpart
      // and are not compared.
      EXPECT_EQ(kDefaultKeys[player][i], kDefaultKeyCases[player * kPlainButtonCount + i].scanCode);
    }
  }
}

// An extended key (the code after the E0 prefix) is its own key, never the key of the same code
// without the prefix: the Up arrow is not the keypad's 8 (whose first level is KP_Up), right
// Ctrl not left Ctrl.
TEST(X11Keys, ExtendedKeysTypeTheirOwnKeys) {
  Desktop desktop;
  START_DESKTOP(desktop);
  focusWindow(desktop);
  const KeyCase cases[] = {
      {0xE048, XK_Up},       {0x48, XK_KP_Up},  {0xE050, XK_Down},      {0xE04B, XK_Left},
      {0xE04D, XK_Right},    {0xE047, XK_Home}, {0xE053, XK_Delete},    {0xE01D, XK_Control_R},
      {0xE01C, XK_KP_Enter}, {0x1C, XK_Return}, {0xE035, XK_KP_Divide},
  };
  for (const KeyCase& key : cases) {
    const auto [pressed, released] = typeKey(desktop, key.scanCode);
    EXPECT_EQ(pressed, key.keysym) << "scan code 0x" << std::hex << key.scanCode;
    EXPECT_EQ(released, key.keysym) << "scan code 0x" << std::hex << key.scanCode;
  }
}

// Codes that name no key send nothing.
TEST(X11Keys, CodesOfNoKeySendNothing) {
  Desktop desktop;
  START_DESKTOP(desktop);
  focusWindow(desktop);
  for (std::uint16_t scanCode : {0x0, 0xE000, 0xE0FF, 0x100, 0xE148, 0xFFFF}) {
    desktop.backend->keyDown(scanCode);
    desktop.backend->keyUp(scanCode);
  }
  // W serves as a marker. Events arrive in the order they were made, so a key typed by one of the
  // codes above would be seen before it and make the check fail, without waiting for a timeout to
  // prove silence.
  desktop.backend->keyDown(0x11);
  desktop.backend->keyUp(0x11);
  KeySym first = NoSymbol;
  desktop.client->waitForEvent(
      [&](const XEvent& e) {
        XKeyEvent key = e.xkey;
        first = XLookupKeysym(&key, 0);
        return e.type == KeyPress;
      },
      2s);
  EXPECT_EQ(first, XK_w);
}

// Moves every key of the server's map one keycode up, so no key sits at its scan code + 8.
void shiftKeyboardMap(XClient& client) {
  Display* display = client.display();
  int minKeycode = 0;
  int maxKeycode = 0;
  XDisplayKeycodes(display, &minKeycode, &maxKeycode);
  const int count = maxKeycode - minKeycode + 1;
  int per = 0;
  KeySym* old = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), count, &per);
  std::vector<KeySym> shifted(static_cast<std::size_t>(count * per), NoSymbol);
  // Starts at 1 because the lowest keycode has no predecessor and is left with NoSymbol; the
  // symbols of the highest keycode drop off the end. W, usually at 0x11 + 8 = 25, moves to 26.
  for (int i = 1; i < count; ++i) {
    for (int j = 0; j < per; ++j) {
      shifted[static_cast<std::size_t>(i * per + j)] = old[(i - 1) * per + j];
    }
  }
  // Xlib allocated the old map, and it can go only after its symbols have been copied.
  XFree(old);
  XChangeKeyboardMapping(display, minKeycode, per, shifted.data(), count);
  // Waits until the server has processed the new map, so whatever the other connection does next
  // happens after the change.
  client.sync();
}

// The parameter is true when the map changes after the backend has opened, and false when the
// backend already finds the changed map.
class X11KeysOnAnotherKeymap : public ::testing::TestWithParam<bool> {};

// Where keycodes are not of the usual kind the keys are found by their symbols, also when the
// map changes while the backend runs.
TEST_P(X11KeysOnAnotherKeymap, ScanCodesFindTheirKeysBySymbol) {
  const bool changeWhileRunning = GetParam();
  PrivateXServer server({"-br"});
  if (!server.running()) {
    FAIL() << server.problem();
  }
  XClient client(server.displayName());
  ASSERT_TRUE(client.connected());
  X11PlatformOptions options;
  options.displayName = server.displayName();
  std::string error;
  std::unique_ptr<Platform> backend;
  if (changeWhileRunning) {
    backend = openX11Platform(options, &error);
    shiftKeyboardMap(client);
    backend->cursorPosition();  // a round trip, so the map change has been read
  } else {
    shiftKeyboardMap(client);
    backend = openX11Platform(options, &error);
  }
  ASSERT_NE(backend, nullptr) << error;

  const Window window = client.createWindow(100, 100, 400, 300, rgb(40, 40, 40));
  client.selectEvents(window, KeyPressMask | KeyReleaseMask);
  client.focus(window);
  for (const KeyCase& key :
       {KeyCase{0x11, XK_w}, KeyCase{0x2A, XK_Shift_L}, KeyCase{0x39, XK_space},
        KeyCase{0xE048, XK_Up}, KeyCase{0x48, XK_KP_Up}}) {
    backend->keyDown(key.scanCode);
    backend->keyUp(key.scanCode);
    unsigned keycode = 0;
    KeySym seen = NoSymbol;
    client.waitForEvent(
        [&](const XEvent& e) {
          if (e.type != KeyPress) {
            return false;
          }
          XKeyEvent copy = e.xkey;
          seen = XLookupKeysym(&copy, 0);
          keycode = e.xkey.keycode;
          return true;
        },
        2s);
    EXPECT_EQ(seen, key.keysym) << "scan code 0x" << std::hex << key.scanCode;
    if (!isExtendedKey(key.scanCode)) {
      EXPECT_EQ(keycode, key.scanCode + 9u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OpenedBeforeOrAfterTheChange, X11KeysOnAnotherKeymap,
                         ::testing::Values(false, true));

// A burst's keys wait to be sent together, and its end sends them.
TEST(X11Keys, ABurstsKeysReachTheServerAtItsEnd) {
  Desktop desktop;
  START_DESKTOP(desktop);
  focusWindow(desktop);
  desktop.backend->beginBurst();
  desktop.backend->keyDown(0x11);
  desktop.backend->keyUp(0x11);
  // Round trips of the observer's own, which send nothing of the backend's: had the backend
  // sent its keys already, the server would have taken them before answering the second.
  desktop.client->sync();
  desktop.client->sync();
  XEvent early;
  EXPECT_FALSE(XCheckTypedEvent(desktop.client->display(), KeyPress, &early))
      << "the press came before the burst ended";
  desktop.backend->endBurst();
  for (const int type : {KeyPress, KeyRelease}) {
    EXPECT_TRUE(desktop.client->waitForEvent([&](const XEvent& e) { return e.type == type; }, 2s))
        << (type == KeyPress ? "no press" : "no release");
  }
}

// A pause inside a burst (a tap's, a colour click's) is meant to part the events around it:
// what the burst held back reaches the server before the sleep begins.
TEST(X11Keys, ASleepInABurstSendsWhatTheBurstHeldBackFirst) {
  Desktop desktop;
  START_DESKTOP(desktop);
  focusWindow(desktop);
  struct Case {
    const char* sleep;
    void (*call)(Platform& platform);
  };
  const Case cases[] = {
      {"sleepMs", [](Platform& platform) { platform.sleepMs(1); }},
      {"sleepUntilUs",
       [](Platform& platform) { platform.sleepUntilUs(platform.steadyClockUs() + 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sleep);
    desktop.backend->beginBurst();
    desktop.backend->keyDown(0x11);
    c.call(*desktop.backend);
    // Still inside the burst: only the sleep can have sent the press.
    EXPECT_TRUE(
        desktop.client->waitForEvent([](const XEvent& e) { return e.type == KeyPress; }, 2s));
    desktop.backend->keyUp(0x11);
    desktop.backend->endBurst();
    EXPECT_TRUE(
        desktop.client->waitForEvent([](const XEvent& e) { return e.type == KeyRelease; }, 2s));
  }
}

// What the program holds through XTest, for the release through a fresh connection when its
// own is lost: a key whose release the server may not have taken yet is still held.
TEST(X11HeldInput, AReleaseNotYetTakenIsLetGoThroughAFreshConnection) {
  Desktop desktop;
  START_DESKTOP(desktop);
  const PrivateXServer& server = desktop.server;
  XClient& observer = *desktop.client;
  const testing::KeyState keys(observer.display());
  Display* typing = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(typing, nullptr);
  const unsigned keycode = XKeysymToKeycode(typing, XK_w);
  {
    x11::XTestEvents events(typing);
    events.key(keycode, true);
    XFlush(typing);
    ASSERT_TRUE(keys.becomes(XK_w, true));
    // Made, not sent: the connection could be cut before the server reads it.
    events.key(keycode, false);
    EXPECT_TRUE(x11::releaseHeldInput(server.displayName().c_str()));
    EXPECT_TRUE(keys.becomes(XK_w, false));

    // Once the server took the release the key is no longer the program's: another client's
    // press of it stays.
    events.waitTaken();
    XTestFakeKeyEvent(observer.display(), keycode, True, CurrentTime);
    observer.sync();
    EXPECT_TRUE(x11::releaseHeldInput(server.displayName().c_str()));
    EXPECT_TRUE(keys.down(XK_w));
  }
  XTestFakeKeyEvent(observer.display(), keycode, False, CurrentTime);
  observer.sync();
  XCloseDisplay(typing);
}

// --- Mouse buttons, cursor, relative motion ------------------------------------------------

TEST(X11Mouse, ButtonsPressAndReleaseAtTheCursor) {
  Desktop desktop;
  START_DESKTOP(desktop);
  const Window window = desktop.client->createWindow(100, 100, 400, 300, rgb(40, 40, 40));
  desktop.client->selectEvents(window, ButtonPressMask | ButtonReleaseMask);
  // Puts the pointer inside the window, which spans 100 to 500 by 100 to 400, so that the window
  // receives the button events. The same root coordinates are checked in each event.
  desktop.backend->setCursorPosition(250, 200);

  struct Case {
    MouseButton button;
    bool down;
    int type;
    unsigned xButton;
  };
  // X numbers the buttons left 1, middle 2, right 3, so the right button must come out as 3 and
  // the middle one as 2. Each press is released before the next button, as a held button would
  // grab the pointer.
  for (const Case& c : {Case{MouseButton::kLeft, true, ButtonPress, 1},
                        Case{MouseButton::kLeft, false, ButtonRelease, 1},
                        Case{MouseButton::kRight, true, ButtonPress, 3},
                        Case{MouseButton::kRight, false, ButtonRelease, 3},
                        Case{MouseButton::kMiddle, true, ButtonPress, 2},
                        Case{MouseButton::kMiddle, false, ButtonRelease, 2}}) {
    SCOPED_TRACE(::testing::Message() << "X button " << c.xButton << (c.down ? " down" : " up"));
    desktop.backend->mouseButton(c.button, c.down);
    XButtonEvent seen{};
    // Accepts either button event, so a press delivered as a release shows up in the type
    // comparison below instead of as a timeout.
    ASSERT_TRUE(desktop.client->waitForEvent(
        [&](const XEvent& e) {
          if (e.type != ButtonPress && e.type != ButtonRelease) {
            return false;
          }
          seen = e.xbutton;
          return true;
        },
        2s));
    EXPECT_EQ(seen.type, c.type);
    EXPECT_EQ(seen.button, c.xButton);
    EXPECT_EQ(seen.x_root, 250);
    EXPECT_EQ(seen.y_root, 200);
  }
}

TEST(X11Cursor, PlacementIsKeptOnTheScreenAndReadBack) {
  Desktop desktop;
  START_DESKTOP(desktop);
  struct Case {
    int x, y, expectedX, expectedY;
  };
  // The screen's last pixel is (1279, 1023), and positions beyond an edge are held to that edge on
  // each axis separately: (5000, 20) becomes (1279, 20). The 70000 pair also exceeds the 16-bit
  // coordinates of the X protocol and must still land on the edges.
  for (const Case& c :
       {Case{650, 500, 650, 500}, Case{0, 0, 0, 0}, Case{-50, -50, 0, 0},
        Case{1279, 1023, 1279, 1023}, Case{5000, 20, 1279, 20}, Case{70000, -70000, 1279, 0}}) {
    desktop.backend->setCursorPosition(c.x, c.y);
    desktop.backend->cursorPosition();  // a round trip: the placement has been carried out
    int x = -1;
    int y = -1;
    desktop.client->pointer(x, y);
    EXPECT_EQ(x, c.expectedX) << "set " << c.x << "," << c.y;
    EXPECT_EQ(y, c.expectedY) << "set " << c.x << "," << c.y;
  }
  // The observing client moves the pointer this time, so the backend must ask the server rather
  // than repeat its own last placement.
  desktop.client->setPointer(123, 456);
  const ScreenPoint read = desktop.backend->cursorPosition();
  EXPECT_EQ(read.x, 123);
  EXPECT_EQ(read.y, 456);
}

TEST(X11Cursor, RelativeMotionMovesByTheDeltas) {
  Desktop desktop;
  START_DESKTOP(desktop);
  // Sets acceleration to 1/1 with threshold 0, so the server passes deltas on unscaled and the
  // sums below are exact.
  XChangePointerControl(desktop.client->display(), True, True, 1, 1, 0);
  desktop.client->setPointer(640, 512);
  int expectedX = 640;
  int expectedY = 512;
  for (const ScreenPoint& step : {ScreenPoint{15, -7}, ScreenPoint{-20, 3}, ScreenPoint{2, 0},
                                  ScreenPoint{0, 0}, ScreenPoint{0, -2}}) {
    desktop.backend->moveRelative(step.x, step.y);
    // The expectation accumulates, so an error in one step also shows in later ones: x goes 640,
    // 655, 635, 637 and y goes 512, 505, 508, 506. The zero step must leave the pointer where it
    // is.
    expectedX += step.x;
    expectedY += step.y;
    int x = 0;
    int y = 0;
    // No round trip on the backend's connection follows the motion, so the position is polled
    // until the server has carried it out.
    EXPECT_TRUE(testing::eventually(
        [&] {
          desktop.client->pointer(x, y);
          return x == expectedX && y == expectedY;
        },
        2s))
        << "after " << step.x << "," << step.y << " at " << x << "," << y;
  }
}

// --- Windows -------------------------------------------------------------------------------

// A window manager of the tests' making: the properties by which a running EWMH window
// manager names itself and the active window.
void announceWindowManager(XClient& client, Window active) {
  const Window check = client.createWindow(-10, -10, 1, 1, 0);
  // Under EWMH the check window names itself in the same property as the root does. That lets a
  // reader tell a running window manager from a property left behind by one that has ended.
  client.setProperty(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {long(check)});
  client.setProperty(client.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {long(check)});
  client.setProperty(client.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {long(active)});
}

ScreenRect rectOf(Desktop& desktop, bool* readable = nullptr) {
  // Starts from -1 on every side, which no test expects, so a rectangle that was not filled in
  // cannot pass for a real one.
  ScreenRect rect{-1, -1, -1, -1};
  const bool ok = desktop.backend->foregroundWindowRect(rect);
  if (readable != nullptr) {
    *readable = ok;
  }
  return rect;
}

void expectRect(const ScreenRect& rect, int left, int top, int right, int bottom) {
  EXPECT_EQ(rect.left, left);
  EXPECT_EQ(rect.top, top);
  EXPECT_EQ(rect.right, right);
  EXPECT_EQ(rect.bottom, bottom);
}

TEST(X11ForegroundWindow, FocusWindowsTopLevelWithoutAWindowManager) {
  Desktop desktop;
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window top = client.createWindow(100, 200, 800, 600, rgb(10, 10, 10));
  const Window inner = client.paint(top, 50, 60, 100, 100, rgb(20, 20, 20));
  // The last argument is a border of 5 pixels, which belongs to the expected rectangle. X places
  // the outer corner at (300, 40), so the right edge is 300 + 200 + 2 * 5 = 510 and the bottom 40
  // + 100 + 10 = 150.
  const Window bordered = client.createWindow(300, 40, 200, 100, rgb(30, 30, 30), None, 5);

  client.focus(top);
  expectRect(rectOf(desktop), 100, 200, 900, 800);
  // Focus on a child must still give the rectangle of the top-level window around it.
  client.focus(inner);
  expectRect(rectOf(desktop), 100, 200, 900, 800);
  client.focus(bordered);
  expectRect(rectOf(desktop), 300, 40, 510, 150);

  // Focus following the pointer: the top-level under it.
  XSetInputFocus(client.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  // This point is within the top-level window but outside its child, which covers 150 to 250 by
  // 260 to 360.
  client.setPointer(150, 650);
  expectRect(rectOf(desktop), 100, 200, 900, 800);
}

TEST(X11ForegroundWindow, NothingToReadWithoutAFocusWindow) {
  Desktop desktop;
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  XSetInputFocus(client.display(), None, RevertToNone, CurrentTime);
  client.sync();
  // Starts as true, so the check passes only if the call really reports failure.
  bool readable = true;
  rectOf(desktop, &readable);
  EXPECT_FALSE(readable);

  // Pointer over the bare root while the focus follows it.
  XSetInputFocus(client.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  client.setPointer(5, 5);
  rectOf(desktop, &readable);
  EXPECT_FALSE(readable);
}

TEST(X11ForegroundWindow, ActiveWindowWithTheFrameExtentsItsWindowManagerReports) {
  Desktop desktop;
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window active = client.createWindow(100, 200, 800, 600, rgb(10, 10, 10));
  const Window other = client.createWindow(1000, 10, 100, 100, rgb(10, 10, 10));
  // Focus goes to a different window to show that the announced active window takes precedence
  // over it.
  client.focus(other);
  announceWindowManager(client, active);
  // The property's order is left, right, top, bottom. The window at 100, 200, 900, 800 therefore
  // grows to 100 - 4 = 96, 200 - 24 = 176, 900 + 6 = 906 and 800 + 8 = 808.
  client.setProperty(active, "_NET_FRAME_EXTENTS", XA_CARDINAL, {4, 6, 24, 8});
  expectRect(rectOf(desktop), 96, 176, 906, 808);
}

TEST(X11ForegroundWindow, ActiveWindowInsideTheFrameItsWindowManagerMade) {
  Desktop desktop;
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window frame = client.createWindow(90, 170, 820, 640, rgb(50, 50, 50));
  // The active window sits at (10, 30) inside the frame and reports no extents, so the answer has
  // to come from its top-level ancestor: 90 + 820 = 910 and 170 + 640 = 810.
  const Window active = client.paint(frame, 10, 30, 800, 600, rgb(10, 10, 10));
  announceWindowManager(client, active);
  expectRect(rectOf(desktop), 90, 170, 910, 810);
}

TEST(X11ForegroundWindow, StaleOrVanishedActiveWindowFallsBackToTheFocus) {
  Desktop desktop;
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window focused = client.createWindow(300, 300, 200, 100, rgb(10, 10, 10));
  const Window active = client.createWindow(100, 200, 800, 600, rgb(10, 10, 10));
  client.focus(focused);
  announceWindowManager(client, active);
  expectRect(rectOf(desktop), 100, 200, 900, 800);

  // The active window is destroyed: its id names nothing now.
  XDestroyWindow(client.display(), active);
  // The destruction must have reached the server before the backend, on its own connection, asks
  // for the active window.
  client.sync();
  expectRect(rectOf(desktop), 300, 300, 500, 400);

  // The window manager has gone and left its properties: its check window no longer exists.
  const Window next = client.createWindow(100, 200, 800, 600, rgb(10, 10, 10));
  // Names a live window, so the missing check window is the only reason left to ignore it and fall
  // back to the focus.
  client.setProperty(client.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {long(next)});
  client.setProperty(client.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {0x7FFFFF});
  client.focus(focused);
  expectRect(rectOf(desktop), 300, 300, 500, 400);
}

// The root window spans every monitor: it is both the desktop and the area the screen is
// copied from.
TEST(X11Desktop, DesktopRectAndScreenAreaAreTheRootWindow) {
  Desktop desktop;
  START_DESKTOP(desktop);
  expectRect(desktop.backend->desktopRect(), 0, 0, testing::kScreenWidth, testing::kScreenHeight);
  expectRect(desktop.backend->screenArea(), 0, 0, testing::kScreenWidth, testing::kScreenHeight);
}

// --- Screen pixels -------------------------------------------------------------------------

struct CaptureSetup {
  const char* name;
  std::vector<std::string> serverArguments;
  // What the backend is asked to use; whether the server offers it is decided by serverArguments.
  bool sharedMemory;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const CaptureSetup& c, std::ostream* os) {
  *os << c.name;
}

class X11ScreenPixels : public ::testing::TestWithParam<CaptureSetup> {};

struct Pixel {
  // The members follow the bytes in the buffer: blue first, then green, red and an unused byte
  // that must be 0.
  std::uint8_t b, g, r, x;
};

Pixel pixelAt(const std::vector<std::uint8_t>& pixels, int width, int column, int row) {
  // Rows are packed without padding at four bytes a pixel: in a 200-wide capture, column 10 of row
  // 20 starts at byte (20 * 200 + 10) * 4 = 16040.
  const std::size_t i = static_cast<std::size_t>((row * width + column) * 4);
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

void expectPixel(const Pixel& p, unsigned r, unsigned g, unsigned b, const char* where) {
  EXPECT_EQ(p.r, r) << where;
  EXPECT_EQ(p.g, g) << where;
  EXPECT_EQ(p.b, b) << where;
  EXPECT_EQ(p.x, 0) << where;
}

TEST_P(X11ScreenPixels, SquaresReadAsBlueGreenRedWithBlackOffTheScreen) {
  Desktop desktop(GetParam().serverArguments, GetParam().sharedMemory);
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window middle = client.createWindow(100, 100, 300, 150, rgb(0x20, 0x40, 0x60));
  client.paint(middle, 10, 20, 5, 5, rgb(0xFF, 0x33, 0x22));
  client.createWindow(0, 0, 50, 50, rgb(0x11, 0x22, 0x33));
  client.createWindow(1230, 974, 50, 50, rgb(0xA0, 0xB0, 0xC0));

  constexpr int kSize = 200;
  // The buffer is filled with a nonzero byte before each capture, so that pixels the backend fails
  // to write are not mistaken for black.
  std::vector<std::uint8_t> pixels(kSize * kSize * 4, 0xAB);

  // The capture starts at the window's corner, so buffer and window coordinates agree. The window
  // is only 150 high, hence row 199 shows the root below it.
  desktop.backend->screenPixels(100, 100, kSize, kSize, pixels.data());
  expectPixel(pixelAt(pixels, kSize, 0, 0), 0x20, 0x40, 0x60, "window corner");
  expectPixel(pixelAt(pixels, kSize, 10, 20), 0xFF, 0x33, 0x22, "painted square");
  expectPixel(pixelAt(pixels, kSize, 14, 24), 0xFF, 0x33, 0x22, "painted square end");
  expectPixel(pixelAt(pixels, kSize, 15, 24), 0x20, 0x40, 0x60, "right of the square");
  expectPixel(pixelAt(pixels, kSize, 199, 199), 0, 0, 0, "root below the window");

  // Top-left corner of the screen: the part above and left of it is black.
  std::fill(pixels.begin(), pixels.end(), 0xAB);
  // A start at (-50, -60) puts the screen's origin at buffer position (50, 60). The 50 by 50
  // corner window then ends at (99, 109).
  desktop.backend->screenPixels(-50, -60, kSize, kSize, pixels.data());
  expectPixel(pixelAt(pixels, kSize, 0, 0), 0, 0, 0, "off the screen, top left");
  expectPixel(pixelAt(pixels, kSize, 49, 59), 0, 0, 0, "just off the screen");
  expectPixel(pixelAt(pixels, kSize, 50, 60), 0x11, 0x22, 0x33, "screen origin");
  expectPixel(pixelAt(pixels, kSize, 99, 109), 0x11, 0x22, 0x33, "corner window end");
  expectPixel(pixelAt(pixels, kSize, 100, 110), 0, 0, 0, "root");

  // Bottom-right corner: the part beyond the screen is black.
  std::fill(pixels.begin(), pixels.end(), 0xAB);
  // Buffer positions are screen positions minus (1200, 950): the corner window begins at (30, 24)
  // and the last screen pixel, (1279, 1023), is at (79, 73).
  desktop.backend->screenPixels(1200, 950, kSize, kSize, pixels.data());
  expectPixel(pixelAt(pixels, kSize, 30, 24), 0xA0, 0xB0, 0xC0, "corner window start");
  expectPixel(pixelAt(pixels, kSize, 79, 73), 0xA0, 0xB0, 0xC0, "last screen pixel");
  expectPixel(pixelAt(pixels, kSize, 80, 73), 0, 0, 0, "right of the screen");
  expectPixel(pixelAt(pixels, kSize, 79, 74), 0, 0, 0, "below the screen");
  expectPixel(pixelAt(pixels, kSize, 199, 199), 0, 0, 0, "far off the screen");

  // Wholly off the screen: all black, every byte written.
  std::fill(pixels.begin(), pixels.end(), 0xAB);
  desktop.backend->screenPixels(-500, 2000, kSize, kSize, pixels.data());
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), long(pixels.size()));

  // A square larger than the screen.
  std::vector<std::uint8_t> large(2000 * 1100 * 4, 0xAB);
  // The screen is overrun on all four sides at once. With the start at (-10, -10), its last pixel
  // lands at (1279 + 10, 1023 + 10) = (1289, 1033).
  desktop.backend->screenPixels(-10, -10, 2000, 1100, large.data());
  expectPixel(pixelAt(large, 2000, 10, 10), 0x11, 0x22, 0x33, "screen origin in a large capture");
  expectPixel(pixelAt(large, 2000, 1289, 1033), 0xA0, 0xB0, 0xC0, "screen end in a large capture");
  expectPixel(pixelAt(large, 2000, 1290, 1033), 0, 0, 0, "beyond the screen in a large capture");
}

// The third case asks for shared memory on a server started without the extension, so the backend
// has to fall back by itself and still deliver the same pixels.
INSTANTIATE_TEST_SUITE_P(
    Readers, X11ScreenPixels,
    ::testing::Values(CaptureSetup{"SharedMemory", {}, true}, CaptureSetup{"GetImage", {}, false},
                      CaptureSetup{"ServerWithoutSharedMemory", {"-extension", "MIT-SHM"}, true}),
    [](const ::testing::TestParamInfo<CaptureSetup>& info) { return info.param.name; });

// The square around the cursor is the one screenPixels reads around it, taken where the
// cursor is: in the middle of the screen (where it may stay in the backend's image), at an
// edge, and after another client moved the cursor from where the backend had put it.
TEST_P(X11ScreenPixels, TheSquareAroundTheCursorIsReadWhereTheCursorIs) {
  Desktop desktop(GetParam().serverArguments, GetParam().sharedMemory);
  START_DESKTOP(desktop);
  XClient& client = *desktop.client;
  const Window window = client.createWindow(100, 100, 600, 500, rgb(0x20, 0x40, 0x60));
  for (int n = 0; n < 12; ++n) {
    client.paint(window, 40 * n, 37 * n, 30, 20, rgb(n * 20, 0xFF - n * 20, n * 7));
  }
  client.createWindow(0, 0, 50, 50, rgb(0x11, 0x22, 0x33));
  client.sync();

  constexpr int kSide = 200;
  struct Case {
    const char* where;
    int x, y;
    bool movedByAnother;
  };
  for (const Case& c : {Case{"middle", 400, 300, false}, Case{"top left edge", 30, 40, false},
                        Case{"moved by another client", 450, 380, true}}) {
    SCOPED_TRACE(c.where);
    if (c.movedByAnother) {
      desktop.backend->setCursorPosition(300, 300);
      // A round trip, so the backend's placement comes before the other client's.
      desktop.backend->cursorPosition();
      client.setPointer(c.x, c.y);
    } else {
      desktop.backend->setCursorPosition(c.x, c.y);
    }
    std::vector<std::uint8_t> buffer(kSide * kSide * 4, 0xAB);
    const CursorSquare square = desktop.backend->squareAroundCursor(kSide, buffer.data());
    EXPECT_EQ(square.cursor.x, c.x);
    EXPECT_EQ(square.cursor.y, c.y);
    std::vector<std::uint8_t> expected(kSide * kSide * 4);
    desktop.backend->screenPixels(c.x - kSide / 2, c.y - kSide / 2, kSide, kSide, expected.data());
    int differing = 0;
    for (int row = 0; row < kSide; ++row) {
      const std::uint8_t* got = square.pixels.first + row * square.pixels.rowBytes;
      for (int column = 0; column < kSide; ++column) {
        const Pixel want = pixelAt(expected, kSide, column, row);
        const std::uint8_t* pixel = got + column * 4;
        differing += pixel[0] != want.b || pixel[1] != want.g || pixel[2] != want.r;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(X11ScreenCapture, SharedMemoryIsUsedWhereTheServerOffersIt) {
  for (const bool offered : {true, false}) {
    std::vector<std::string> arguments;
    if (!offered) {
      arguments = {"-extension", "MIT-SHM"};
    }
    PrivateXServer server(arguments);
    if (!server.running()) {
      FAIL() << server.problem();
    }
    XClient client(server.displayName());
    ASSERT_TRUE(client.connected());
    x11::ScreenCapture capture(client.display(), client.root(), true);
    std::vector<std::uint8_t> pixels(40 * 30 * 4);
    capture.capture(10, 10, 40, 30, testing::kScreenWidth, testing::kScreenHeight, pixels.data());
    capture.capture(1270, 1000, 40, 30, testing::kScreenWidth, testing::kScreenHeight,
                    pixels.data());
    EXPECT_EQ(capture.usesSharedMemory(), offered);
  }
}

// --- Joystick, time, opening ---------------------------------------------------------------

TEST(X11Joystick, AcquisitionFailsWithoutUinput) {
  Desktop desktop;
  START_DESKTOP(desktop);
  for (int device : {1, 2}) {
    EXPECT_FALSE(desktop.backend->acquireJoystick(device));
    EXPECT_FALSE(desktop.backend->updateJoystick(device, JoystickPosition{}));
    desktop.backend->relinquishJoystick(device);
  }
}

TEST(X11Time, SleepWaitsAndTheClockIsTheWallClock) {
  Desktop desktop;
  START_DESKTOP(desktop);
  const auto before = std::chrono::steady_clock::now();
  desktop.backend->sleepMs(30);
  // Only the lower bound is checked, since a busy machine may wake the thread late. The negative
  // duration after it has to be accepted and return.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
  desktop.backend->sleepMs(-5);

  const std::int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  EXPECT_NEAR(double(desktop.backend->wallClockMs()), double(wall), 1000.0);
}

TEST(X11Open, FailsWithAReasonWhereNoUsableDisplayIs) {
  std::string error;
  X11PlatformOptions options;
  options.displayName = ":4093";
  EXPECT_EQ(openX11Platform(options, &error), nullptr);
  EXPECT_NE(error.find("\":4093\""), std::string::npos) << error;

  const char* saved = std::getenv("DISPLAY");
  const std::string savedDisplay = saved != nullptr ? saved : "";
  unsetenv("DISPLAY");
  error.clear();
  DesktopOptions xtest;
  xtest.output = "x11";
  EXPECT_EQ(openDesktopPlatform(xtest, &error, nullptr), nullptr);
  EXPECT_NE(error.find("DISPLAY is not set"), std::string::npos) << error;
  if (saved != nullptr) {
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  }

  PrivateXServer server({"-extension", "XTEST"});
  if (!server.running()) {
    FAIL() << server.problem();
  }
  options.displayName = server.displayName();
  error.clear();
  EXPECT_EQ(openX11Platform(options, &error), nullptr);
  EXPECT_NE(error.find("XTEST"), std::string::npos) << error;
}

// The program's factory opens the display it is given (FLTK's -display) on this backend.
TEST(X11Open, DesktopFactoryOpensTheNamedDisplay) {
  PrivateXServer server;
  if (!server.running()) {
    FAIL() << server.problem();
  }
  XClient client(server.displayName());
  ASSERT_TRUE(client.connected());
  DesktopOptions options;
  options.displayName = server.displayName();
  options.output = "x11";
  std::string error;
  const std::unique_ptr<Platform> backend = openDesktopPlatform(options, &error, nullptr);
  ASSERT_NE(backend, nullptr) << error;
  client.setPointer(321, 123);
  const ScreenPoint read = backend->cursorPosition();
  EXPECT_EQ(read.x, 321);
  EXPECT_EQ(read.y, 123);
}

}  // namespace
}  // namespace vorlap
