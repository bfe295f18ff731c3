// VorlapWin end to end: the real program on a private X display, started by clicks on its
// window, fed real UDP datagrams on 127.0.0.1, and watched through what reaches the display.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mapping/button_mapper.h"
#include "net/pad_packet.h"
#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_support.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;
using xtest::RawEvent;

std::vector<std::uint8_t> buttons(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3 = 0,
                                  std::uint8_t layer = 0) {
  return {kButtonPacket, byte1, byte2, byte3, layer};
}

std::vector<std::uint8_t> analog(PacketType type, int x, int y) {
  std::uint8_t flags = 0;
  if (x < 0) {
    flags |= kNegativeX;
  }
  if (y < 0) {
    flags |= kNegativeY;
  }
  return {type, flags, static_cast<std::uint8_t>(x < 0 ? -x : x),
          static_cast<std::uint8_t>(y < 0 ? -y : y), 0};
}

unsigned long rgb(unsigned r, unsigned g, unsigned b) {
  return (r << 16) | (g << 8) | b;
}

class VorlapWinEndToEnd : public VorlapWinOnDisplay {
 protected:
  // A window of known geometry that has the focus, so it is the foreground window.
  Window foregroundWindow(int x, int y, int width, int height, unsigned long colour) {
    const Window window = client_->createWindow(x, y, width, height, colour);
    client_->focus(window);
    return window;
  }

  // Raw events that follow a datagram until `count` (of `type`, or of any type) have come or
  // none came for `quiet`.
  std::vector<RawEvent> eventsAfter(std::uint16_t port, const std::vector<std::uint8_t>& datagram,
                                    std::size_t count, int type = 0,
                                    std::chrono::milliseconds quiet = 1500ms) {
    EXPECT_TRUE(sender_.send(port, datagram));
    return client_->rawEvents(quiet, [&](const std::vector<RawEvent>& events) {
      std::size_t matching = 0;
      for (const RawEvent& e : events) {
        matching += type == 0 || e.type == type;
      }
      return matching >= count;
    });
  }

  bool pointerAt(int x, int y) {
    int px = -1;
    int py = -1;
    const bool there = testing::eventually(
        [&] {
          client_->pointer(px, py);
          return px == x && py == y;
        },
        2s);
    if (!there) {
      ADD_FAILURE() << "pointer at " << px << "," << py << ", expected " << x << "," << y;
    }
    return there;
  }

  // Starts the player, then presses and releases each plain button alone: one key press of
  // the expected key, then its release.
  void typesEachButton(int player, const std::vector<KeySym>& expected) {
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPlainButtonCount));
    const std::uint16_t port = startPlayer(player);
    client().discardEvents();
    for (int i = 0; i < kPlainButtonCount; ++i) {
      const ButtonBit& bit = kPlainButtonBits[i];
      std::vector<std::uint8_t> pressed = buttons(0, 0);
      pressed[bit.byte] = bit.mask;
      const std::vector<RawEvent> down = eventsAfter(port, pressed, 1);
      const std::vector<RawEvent> up = eventsAfter(port, buttons(0, 0), 1);
      ASSERT_EQ(down.size(), 1u) << "button " << i;
      ASSERT_EQ(up.size(), 1u) << "button " << i;
      EXPECT_EQ(down[0].type, XI_RawKeyPress) << "button " << i;
      EXPECT_EQ(client().keysymOf(down[0].detail), expected[i]) << "button " << i;
      EXPECT_EQ(up[0].type, XI_RawKeyRelease) << "button " << i;
      EXPECT_EQ(up[0].detail, down[0].detail) << "button " << i;
    }
  }

  testing::UdpClient sender_;
};

TEST_F(VorlapWinEndToEnd, Player1ButtonsTypeTheirKeysAndReleaseThem) {
  launch();
  // W S A D, left Shift, E X C, Q R V B F M on the default keymap.
  typesEachButton(1, {XK_w, XK_s, XK_a, XK_d, XK_Shift_L, XK_e, XK_x, XK_c, XK_q, XK_r, XK_v, XK_b,
                      XK_f, XK_m});
}

TEST_F(VorlapWinEndToEnd, Player2ButtonsTypeTheirDefaultKeys) {
  launch();
  typesEachButton(2, {XK_i, XK_k, XK_j, XK_l, XK_n, XK_o, XK_comma, XK_period, XK_u, XK_p, XK_slash,
                      XK_Shift_R, XK_semicolon, XK_apostrophe});
}

TEST_F(VorlapWinEndToEnd, PressEntry1000ClicksTheLeftButton) {
  // Entry 0 (Up) of player 1's press table.
  launch({{"config_press1.txt", "1000\n"}});
  const std::uint16_t port = startPlayer(1);
  foregroundWindow(100, 100, 400, 300, rgb(40, 40, 40));
  client().setPointer(300, 250);
  client().discardEvents();

  const std::vector<RawEvent> down = eventsAfter(port, buttons(0x80, 0), 1);
  const std::vector<RawEvent> up = eventsAfter(port, buttons(0, 0), 1);
  ASSERT_EQ(down.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(down[0].type, XI_RawButtonPress);
  EXPECT_EQ(down[0].detail, 1u);
  EXPECT_EQ(up[0].type, XI_RawButtonRelease);
  EXPECT_EQ(up[0].detail, 1u);
}

TEST_F(VorlapWinEndToEnd, CirclePadPlacesThePointerInTheForegroundWindow) {
  launch();
  const std::uint16_t port = startPlayer(1);
  ASSERT_TRUE(program().click(kPadToMouse));
  foregroundWindow(100, 100, 400, 300, rgb(40, 40, 40));

  // left 100, top 100, right 500, bottom 400.
  struct Case {
    int x, y, expectedX, expectedY;
  };
  for (const Case& c : {Case{78, 78, 400, 175}, Case{-156, -156, 100, 400},
                        Case{156, 156, 500, 100}, Case{-39, 0, 250, 250}}) {
    ASSERT_TRUE(sender_.send(port, analog(kCirclePadPacket, c.x, c.y)));
    EXPECT_TRUE(pointerAt(c.expectedX, c.expectedY)) << "stick " << c.x << "," << c.y;
  }
}

TEST_F(VorlapWinEndToEnd, CStickMovesThePointerByStepsUntilTheDeadZone) {
  launch();
  const std::uint16_t port = startPlayer(1);
  client().setPointer(400, 300);
  client().discardEvents();

  // Magnitude 40: 2 pixels to the right every 10 ticks.
  const std::vector<RawEvent> moving =
      eventsAfter(port, analog(kCStickPacket, 40, 0), 10, XI_RawMotion);
  ASSERT_GE(moving.size(), 10u);
  for (const RawEvent& e : moving) {
    EXPECT_EQ(e.type, XI_RawMotion);
    EXPECT_EQ(e.dx, 2.0);
    EXPECT_EQ(e.dy, 0.0);
  }

  ASSERT_TRUE(sender_.send(port, analog(kCStickPacket, 5, 5)));
  int x = 0;
  int y = 0;
  // Once stopped, the pointer stays where it is.
  ASSERT_TRUE(testing::eventually(
      [&] {
        client().discardEvents();
        return client().rawEvents(300ms, nullptr).empty();
      },
      3s));
  client().pointer(x, y);
  EXPECT_GT(x, 400);
  EXPECT_EQ(y, 300);
}

TEST_F(VorlapWinEndToEnd, ColourDetectionMovesOntoTheColourAndClicksOnce) {
  // Red 0xFF, green 0x33, blue 0x22 as the colour capture writes it.
  launch({{"config_color.txt", "2233ff\n"}});
  const std::uint16_t port = startPlayer(1);
  ASSERT_TRUE(program().click(kPadToMouse));
  ASSERT_TRUE(program().click(kPadDetectColor));
  const Window window = foregroundWindow(300, 200, 400, 300, rgb(0x80, 0x80, 0x80));
  const Window patch = client().paint(window, 250, 100, 6, 6, rgb(0xFF, 0x33, 0x22));
  client().discardEvents();

  // The stick puts the cursor at (501, 350); the patch's top-left pixel (550, 300) is the first
  // match of the square around it.
  const std::vector<RawEvent> click =
      eventsAfter(port, analog(kCirclePadPacket, 1, 0), 1, XI_RawButtonRelease);
  EXPECT_TRUE(pointerAt(550, 300));
  std::vector<int> buttonEvents;
  for (const RawEvent& e : click) {
    if (e.type == XI_RawButtonPress || e.type == XI_RawButtonRelease) {
      EXPECT_EQ(e.detail, 1u);
      buttonEvents.push_back(e.type);
    }
  }
  EXPECT_EQ(buttonEvents, (std::vector<int>{XI_RawButtonPress, XI_RawButtonRelease}));

  // A second match within the second moves the pointer onto the moved patch but does not click.
  XMoveWindow(client().display(), patch, 180, 120);
  client().sync();
  const std::vector<RawEvent> again =
      eventsAfter(port, analog(kCirclePadPacket, 2, 0), 1, XI_RawButtonPress, 400ms);
  EXPECT_TRUE(pointerAt(480, 320));
  for (const RawEvent& e : again) {
    EXPECT_NE(e.type, XI_RawButtonPress);
  }
}

TEST_F(VorlapWinEndToEnd, R1AloneCentresThePointerInTheForegroundWindow) {
  launch();
  const std::uint16_t port = startPlayer(1);
  ASSERT_TRUE(program().click(kUdlrToMouse));
  foregroundWindow(200, 150, 600, 400, rgb(40, 40, 40));
  client().setPointer(50, 50);
  client().discardEvents();

  ASSERT_TRUE(sender_.send(port, buttons(0, 0x40)));
  ASSERT_TRUE(sender_.send(port, buttons(0, 0)));
  EXPECT_TRUE(pointerAt(500, 350));
  for (const RawEvent& e : client().rawEvents(300ms, nullptr)) {
    EXPECT_NE(e.type, XI_RawKeyPress) << "R1 typed a key with \"to mouse\" on";
  }
}

// The key events so far, as keysym and press (true) or release, until a marker key (X's
// keysym on player 1: X) has gone down and up: everything sent before it has arrived.
class NothingOutlivesItsCause : public VorlapWinEndToEnd {
 protected:
  std::vector<std::pair<KeySym, bool>> keysUntilMarker(std::uint16_t port,
                                                       testing::UdpClient& marker) {
    EXPECT_TRUE(marker.send(port, buttons(0x02, 0)));
    EXPECT_TRUE(marker.send(port, buttons(0, 0)));
    std::vector<std::pair<KeySym, bool>> keys;
    bool markerDown = false;
    const auto done = [&](const std::vector<RawEvent>& events) {
      for (const RawEvent& e : events) {
        if (e.type == XI_RawKeyRelease && markerDown && client().keysymOf(e.detail) == XK_x) {
          return true;
        }
        markerDown =
            markerDown || (e.type == XI_RawKeyPress && client().keysymOf(e.detail) == XK_x);
      }
      return false;
    };
    for (const RawEvent& e : client().rawEvents(5s, done)) {
      if (e.type == XI_RawKeyPress || e.type == XI_RawKeyRelease) {
        const KeySym keysym = client().keysymOf(e.detail);
        if (keysym != XK_x) {
          keys.emplace_back(keysym, e.type == XI_RawKeyPress);
        }
      }
    }
    return keys;
  }

  // Every key that went down went up as often.
  static bool balanced(const std::vector<std::pair<KeySym, bool>>& keys) {
    std::map<KeySym, int> down;
    for (const auto& [keysym, press] : keys) {
      down[keysym] += press ? 1 : -1;
    }
    for (const auto& [keysym, count] : down) {
      if (count > 0) {
        return false;
      }
    }
    return true;
  }
};

// A held direction whose layer byte changes: the key of the plain layer goes up.
TEST_F(NothingOutlivesItsCause, ADirectionPressedAgainInAnotherLayerLetsItsKeyGo) {
  launch();
  const std::uint16_t port = startPlayer(1);
  client().discardEvents();
  for (const std::uint8_t layer : {0, 1}) {
    ASSERT_TRUE(sender_.send(port, buttons(0x10, 0, 0, layer)));
  }
  ASSERT_TRUE(sender_.send(port, buttons(0x00, 0, 0, 1)));
  ASSERT_TRUE(sender_.send(port, buttons(0x00, 0, 0, 0)));
  const auto keys = keysUntilMarker(port, sender_);
  EXPECT_EQ(keys, (std::vector<std::pair<KeySym, bool>>{{XK_d, true}, {XK_d, false}}));
}

// A and R1 together with "combine with L1, R1" of "y b x a" on: A's own key goes down (R1 was
// not yet held), and it is the one that goes up.
TEST_F(NothingOutlivesItsCause, AButtonAndItsModifierTogetherReleaseWhatWasPressed) {
  launch();
  ASSERT_TRUE(program().click(kYbxaCombine));
  const std::uint16_t port = startPlayer(1);
  client().discardEvents();
  ASSERT_TRUE(sender_.send(port, buttons(0x01, 0x40)));
  ASSERT_TRUE(sender_.send(port, buttons(0x00, 0x00)));
  const auto keys = keysUntilMarker(port, sender_);
  EXPECT_EQ(keys, (std::vector<std::pair<KeySym, bool>>{{XK_c, true}, {XK_c, false}}));
}

// Client 1 holds B, client 2 holds Down; client 2's goodbye lets go of Down only.
TEST_F(NothingOutlivesItsCause, AGoodbyeReleasesOnlyItsSendersKeys) {
  launch();
  const std::uint16_t port = startPlayer(1);
  testing::UdpClient second;
  client().discardEvents();
  ASSERT_EQ(eventsAfter(port, buttons(0x04, 0), 1, XI_RawKeyPress).size(), 1u);
  ASSERT_TRUE(second.send(port, buttons(0x44, 0)));
  ASSERT_EQ(
      client().rawEvents(1500ms, [](const std::vector<RawEvent>& e) { return !e.empty(); }).size(),
      1u);
  ASSERT_TRUE(second.send(port, {kDisconnectPacket, 0, 0, 0, 0}));
  // The marker comes from a third client, so the goodbye's sender holds nothing after it.
  testing::UdpClient marker;
  auto keys = keysUntilMarker(port, marker);
  EXPECT_EQ(keys, (std::vector<std::pair<KeySym, bool>>{{XK_s, false}})) << "only Down (s) goes up";
  ASSERT_TRUE(sender_.send(port, buttons(0x00, 0)));
  keys = keysUntilMarker(port, marker);
  EXPECT_EQ(keys, (std::vector<std::pair<KeySym, bool>>{{XK_e, false}}));
}

// Turbo at 4 on Y and B: after the goodbye of Y's client, Y is pulsed no more while the other
// client's B goes on pulsing.
TEST_F(NothingOutlivesItsCause, TurboStopsWithTheGoodbye) {
  launch();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(program().click(kTurboYFastUp));
    ASSERT_TRUE(program().click(kTurboBFastUp));
  }
  const std::uint16_t port = startPlayer(1);
  testing::UdpClient second;
  client().discardEvents();
  ASSERT_TRUE(sender_.send(port, buttons(0x08, 0)));
  ASSERT_GE(eventsAfter(port, buttons(0x08, 0), 4, XI_RawKeyPress).size(), 4u);
  ASSERT_TRUE(sender_.send(port, {kDisconnectPacket, 0, 0, 0, 0}));
  ASSERT_TRUE(second.send(port, buttons(0x04, 0)));
  // Ten pulses of B: passes of the turbo worker since the goodbye.
  int shiftPresses = 0;
  int bPresses = 0;
  client().rawEvents(5s, [&](const std::vector<RawEvent>& events) {
    shiftPresses = 0;
    bPresses = 0;
    bool pastFirstB = false;
    for (const RawEvent& e : events) {
      if (e.type != XI_RawKeyPress) {
        continue;
      }
      const KeySym keysym = client().keysymOf(e.detail);
      pastFirstB = pastFirstB || keysym == XK_e;
      shiftPresses += pastFirstB && keysym == XK_Shift_L;
      bPresses += keysym == XK_e;
    }
    return bPresses >= 10;
  });
  EXPECT_GE(bPresses, 10);
  EXPECT_EQ(shiftPresses, 0) << "Y (left Shift) is still pulsed after its client left";
}

// "to mouse" on and Right held: the pointer moves until its client says goodbye, and not
// after. (A click on stop cannot be aimed while the pointer runs; the stop lets go of the
// same motion, which the slot tests check.)
TEST_F(NothingOutlivesItsCause, PointerMotionEndsWithItsClientsGoodbye) {
  launch();
  ASSERT_TRUE(program().click(kUdlrToMouse));
  const std::uint16_t port = startPlayer(1);
  client().setPointer(100, 300);
  client().discardEvents();
  ASSERT_GE(eventsAfter(port, buttons(0x10, 0), 5, XI_RawMotion).size(), 5u);
  ASSERT_TRUE(sender_.send(port, {kDisconnectPacket, 0, 0, 0, 0}));
  // No other datagram may follow: any button event of the button mouse would end the
  // motion by itself. A few steps may be on their way when the goodbye lands; motion that
  // runs on gives a step every few milliseconds, so 40 steps are far more than in flight.
  int motions = 0;
  client().rawEvents(500ms, [&](const std::vector<RawEvent>& events) {
    motions = 0;
    for (const RawEvent& e : events) {
      motions += e.type == XI_RawMotion;
    }
    return motions >= 40;
  });
  EXPECT_LT(motions, 40) << "the pointer went on moving after the goodbye";
}

// The stop lets go of the grid drag's left button.
TEST_F(NothingOutlivesItsCause, AGridDragsLeftButtonGoesUpAtTheStop) {
  launch();
  ASSERT_TRUE(program().click(kUdlrToMouse));
  const std::uint16_t port = startPlayer(1);
  foregroundWindow(100, 100, 400, 300, rgb(40, 40, 40));
  client().discardEvents();
  ASSERT_GE(eventsAfter(port, buttons(0x10, 0x40), 1, XI_RawButtonPress).size(), 1u);
  ASSERT_TRUE(program().click(kStop1));
  const std::vector<RawEvent> after = client().rawEvents(3s, [](const std::vector<RawEvent>& e) {
    for (const RawEvent& each : e) {
      if (each.type == XI_RawButtonRelease) {
        return true;
      }
    }
    return false;
  });
  bool released = false;
  for (const RawEvent& e : after) {
    released = released || (e.type == XI_RawButtonRelease && e.detail == 1u);
  }
  EXPECT_TRUE(released);
}

TEST(VorlapWinWithoutDisplay, SaysSoAndExitsWithStatus1) {
  if (programPath().empty()) {
    FAIL() << "VorlapWin has not been built";
  }
  for (const std::string& display : {std::string(":4094"), std::string()}) {
    VorlapWinProcess program(display, {});
    ASSERT_TRUE(program.running());
    EXPECT_EQ(program.waitForExit(10s), 1) << "DISPLAY=" << display;
    EXPECT_NE(program.errorOutput().find("cannot open the X display"), std::string::npos)
        << program.errorOutput();
  }
}

}  // namespace
}  // namespace vorlap::e2e
