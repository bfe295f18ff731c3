// The fixed keys of both players: X keysyms and uinput keys of VorlapDeb and Quartz key codes
// of VorlapMac, the latter posted through the recording Quartz layer.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

#include "engine/keyboard_slot.h"
#include "net/pad_packet.h"
#include "platform/quartz/quartz_key_injector.h"
#include "platform/quartz/quartz_recording.h"
#include "platform/uinput/uinput_key_output.h"
#include "platform/x11/x11_key_injector.h"

namespace vorlap::keyboard {
namespace {

constexpr SenderId kClient = SenderId::udp(0x0100007F, 40000);

// One logical button's expected key for each output and player. The values are written out here
// instead of being taken from the code under test, so a changed mapping fails these tests.
struct KeyRow {
  KeySym x11Player1;
  KeySym x11Player2;
  CGKeyCode macPlayer1;
  CGKeyCode macPlayer2;
  int evdevPlayer1;
  int evdevPlayer2;
};

// Indexed by logical button: Up, Down, Left, Right, Y, B, X, A, L1, R1, SELECT, START, L2, R2.
const KeyRow kExpectedKeys[kPlainButtonCount] = {
    {XK_Up, XK_t, 126, 17, KEY_UP, KEY_T},    {XK_Down, XK_g, 125, 5, KEY_DOWN, KEY_G},
    {XK_Left, XK_f, 123, 3, KEY_LEFT, KEY_F}, {XK_Right, XK_h, 124, 4, KEY_RIGHT, KEY_H},
    {XK_s, XK_k, 1, 40, KEY_S, KEY_K},        {XK_x, XK_m, 7, 46, KEY_X, KEY_M},
    {XK_a, XK_l, 0, 37, KEY_A, KEY_L},        {XK_z, XK_comma, 6, 43, KEY_Z, KEY_COMMA},
    {XK_q, XK_u, 12, 32, KEY_Q, KEY_U},       {XK_r, XK_p, 15, 35, KEY_R, KEY_P},
    {XK_c, XK_b, 8, 11, KEY_C, KEY_B},        {XK_v, XK_n, 9, 45, KEY_V, KEY_N},
    {XK_w, XK_i, 13, 34, KEY_W, KEY_I},       {XK_e, XK_o, 14, 31, KEY_E, KEY_O},
};

// Asks for each keysym both through an injector and through playerKeysym, so the two cannot drift
// apart. The injectors are never opened, so no X display is needed.
TEST(X11KeyInjectorTest, KeysymsOfBothPlayers) {
  const X11KeyInjector player1(1);
  const X11KeyInjector player2(2);
  for (int button = 0; button < kPlainButtonCount; ++button) {
    EXPECT_EQ(player1.keysym(button), kExpectedKeys[button].x11Player1) << button;
    EXPECT_EQ(player2.keysym(button), kExpectedKeys[button].x11Player2) << button;
    EXPECT_EQ(playerKeysym(1, button), kExpectedKeys[button].x11Player1) << button;
    EXPECT_EQ(playerKeysym(2, button), kExpectedKeys[button].x11Player2) << button;
  }
  // One index below the table and one just past its end: both must give NoSymbol and not read
  // outside it.
  EXPECT_EQ(player1.keysym(-1), static_cast<KeySym>(NoSymbol));
  EXPECT_EQ(player1.keysym(kPlainButtonCount), static_cast<KeySym>(NoSymbol));
  EXPECT_EQ(playerKeysym(2, kPlainButtonCount), static_cast<KeySym>(NoSymbol));
}

// The uinput output types the same keys by their place on a US keyboard.
TEST(UinputKeyOutputTest, EvdevKeysOfBothPlayers) {
  for (int button = 0; button < kPlainButtonCount; ++button) {
    EXPECT_EQ(playerEvdevKey(1, button), kExpectedKeys[button].evdevPlayer1) << button;
    EXPECT_EQ(playerEvdevKey(2, button), kExpectedKeys[button].evdevPlayer2) << button;
  }
  // Buttons without a plain key give 0, which is KEY_RESERVED in evdev and stands for no key. The
  // cast gives the list a single element type, which its deduction needs.
  for (int button : {-1, kPlainButtonCount, int(kPress1)}) {
    EXPECT_EQ(playerEvdevKey(1, button), 0) << button;
  }
  // With no keyboard behind it the output must swallow both calls; the test passes if they simply
  // return.
  UinputKeyOutput noKeyboard(1, nullptr);
  noKeyboard.keyDown(kUp);
  noKeyboard.keyUp(kUp);
}

// A display that is not there fails the open; the keys sent after it go nowhere, harmlessly.
TEST(X11KeyInjectorTest, SendingWithoutADisplayDoesNothing) {
  X11KeyInjector keys(1);
  EXPECT_FALSE(keys.open(":4094"));
  keys.keyDown(kUp);
  keys.keyUp(kUp);
}

class QuartzKeyInjectorTest : public ::testing::Test {
 protected:
  // The recording outlives a single test, so events left by an earlier one are taken out and
  // dropped first.
  void SetUp() override { quartz::takePostedEvents(); }
};

TEST_F(QuartzKeyInjectorTest, EveryKeyPostsDownAndUpWithShiftAddedAtTheHidTap) {
  for (int player : {1, 2}) {
    QuartzKeyInjector keys(player);
    for (int button = 0; button < kPlainButtonCount; ++button) {
      const CGKeyCode code =
          player == 1 ? kExpectedKeys[button].macPlayer1 : kExpectedKeys[button].macPlayer2;
      keys.keyDown(button);
      keys.keyUp(button);
      // Taking the events empties the recording, so each round sees only the pair of its own
      // button. For Up of player 1 that is key code 126 down, then 126 up.
      const std::vector<quartz::PostedEvent> posted = quartz::takePostedEvents();
      ASSERT_EQ(posted.size(), 2u) << player << " " << button;
      for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].keyCode, code) << player << " " << button;
        EXPECT_EQ(posted[i].keyDown, i == 0);
        // Shift has to be added to the flags a new event already carries; setting shift alone
        // would lose those and fail here.
        EXPECT_EQ(posted[i].flags, kCGEventFlagMaskShift | quartz::kNewEventFlags);
        EXPECT_EQ(posted[i].tap, static_cast<CGEventTapLocation>(kCGHIDEventTap));
      }
    }
  }
  // Counted after all events of both players: each one created must have been released again.
  EXPECT_EQ(quartz::liveEvents(), 0);
}

TEST_F(QuartzKeyInjectorTest, ButtonsOutsideTheTableMakeNoEvent) {
  QuartzKeyInjector keys(1);
  keys.keyDown(-1);
  keys.keyUp(kPlainButtonCount);
  // kPress1 is a logical button too, but has no plain key, so it is refused like the indices
  // outside the table.
  keys.keyDown(kPress1);
  EXPECT_TRUE(quartz::takePostedEvents().empty());
}

TEST_F(QuartzKeyInjectorTest, PlayerTwoAThroughTheDatagramHandlingPostsTheCommaKey) {
  QuartzKeyInjector keys(2);
  TurboCounters counters;
  KeyboardSlot slot(2002, "2002", keys, counters);
  slot.openOutput();
  const std::uint8_t press[] = {'a', 0x01, 0x00};
  const std::uint8_t held[] = {'a', 0x01, 0x00};
  const std::uint8_t release[] = {'a', 0x00, 0x00};
  slot.engine().deliver(press, sizeof press, kClient);
  slot.engine().deliver(held, sizeof held, kClient);
  slot.engine().deliver(release, sizeof release, kClient);
  const std::vector<quartz::PostedEvent> posted = quartz::takePostedEvents();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].keyCode, 43);
  EXPECT_TRUE(posted[0].keyDown);
  EXPECT_EQ(posted[1].keyCode, 43);
  EXPECT_FALSE(posted[1].keyDown);
  for (const quartz::PostedEvent& event : posted) {
    EXPECT_NE(event.flags & kCGEventFlagMaskShift, 0u);
  }
}

}  // namespace
}  // namespace vorlap::keyboard
