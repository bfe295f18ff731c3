// The devices on a real kernel: each is made through /dev/uinput, found by its name among the
// event nodes and read back through libevdev. Run inside the kernel-test VM, which has the
// uinput node this machine lacks.

#include "platform/uinput/devices.h"

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/uinput/default_keys.h"
#include "tests/support/event_reader.h"

namespace vorlap::uinput {
namespace {

// The expected event for a key or button, value 1 when pressed and 0 when released, in the form
// the reader returns so that whole reports can be compared.
ReadEvent key(int code, int value) {
  return {EV_KEY, code, value};
}

// A device of type T made on the default node, with its reader; the test stops when either
// cannot be had.
template <typename T>
struct Made {
  // Declared before the reader and so destroyed after it: the reader closes while its device still
  // exists.
  std::unique_ptr<T> device;
  // Null when the device could not be made, and present but not valid when no event node was found
  // under its name. That is why the tests check both before using it.
  std::unique_ptr<EventReader> reader;
};

// The caller names T, while Create is deduced from the lambda that makes the device. Failures are
// only recorded with EXPECT, because gtest's ASSERT macros cannot be used in a function that
// returns a value; the caller has to stop the test itself.
template <typename T, typename Create>
Made<T> make(const std::string& name, Create create) {
  Made<T> made;
  std::string error;
  made.device = create(error);
  EXPECT_TRUE(made.device) << error;
  if (made.device) {
    // The device has to exist before its node can be found by name. The reader is opened before
    // the test sends anything, because an event node passes on only what happens after it was
    // opened.
    made.reader = std::make_unique<EventReader>(name);
    EXPECT_TRUE(made.reader->valid()) << "no event node named " << name;
  }
  return made;
}

TEST(Node, TheDefaultNodeIsAvailable) {
  // An empty reason means the node can be used. The devices below are made on this same node, so a
  // failure here explains theirs.
  EXPECT_EQ(unavailableReason(), "");
}

TEST(Keyboard, HasEveryKeyOfTheScanCodeTable) {
  auto made = make<Keyboard>(kKeyboardName, [](std::string& e) { return Keyboard::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  int keys = 0;
  // An int counter, because a 16-bit one would wrap from 0xFFFF to 0 and the loop would never end.
  for (int scanCode = 0; scanCode <= 0xFFFF; ++scanCode) {
    // Zero means that the scan code names no key, which also ends the check for that code.
    if (const int code = evdevKeyOfScanCode(std::uint16_t(scanCode))) {
      // Counts scan codes, not different keys, so the comparison below also requires that no two
      // scan codes give the same key.
      ++keys;
      EXPECT_TRUE(libevdev_has_event_code(made.reader->device(), EV_KEY, unsigned(code)))
          << std::hex << scanCode;
    }
  }
  int enabled = 0;
  for (int code = 0; code < KEY_CNT; ++code) {
    enabled += libevdev_has_event_code(made.reader->device(), EV_KEY, unsigned(code));
  }
  // Every key of the table was found above, so equal counts mean that the keyboard has no further
  // key.
  EXPECT_EQ(enabled, keys);
  // With EV_REP the kernel would send repeats of a held key by itself, as events with value 2.
  EXPECT_FALSE(libevdev_has_event_type(made.reader->device(), EV_REP))
      << "the desktop repeats held keys itself";
}

TEST(Keyboard, DeliversTheDefaultKeysOfBothPlayersAndExtendedKeys) {
  auto made = make<Keyboard>(kKeyboardName, [](std::string& e) { return Keyboard::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  const testing::ScanKey extended[] = {
      // Extended keys and a keypad key that shares its code with one.
      {0xE048, KEY_UP},
      {0xE01D, KEY_RIGHTCTRL},
      {0xE05B, KEY_LEFTMETA},
      {0x48, KEY_KP8},
  };
  std::vector<testing::ScanKey> cases(std::begin(testing::kDefaultKeys),
                                      std::end(testing::kDefaultKeys));
  // The extended keys follow the default ones in one list, so both go through the same checks.
  cases.insert(cases.end(), std::begin(extended), std::end(extended));
  for (const testing::ScanKey& c : cases) {
    // The translation is checked apart from the delivery, so a failure shows whether the table or
    // the device is wrong.
    const int code = evdevKeyOfScanCode(c.scanCode);
    EXPECT_EQ(code, c.key) << std::hex << c.scanCode;
    EXPECT_TRUE(made.device->key(code, true));
    EXPECT_EQ(made.reader->next(), Report{key(c.key, 1)}) << std::hex << c.scanCode;
    EXPECT_TRUE(made.device->key(code, false));
    EXPECT_EQ(made.reader->next(), Report{key(c.key, 0)}) << std::hex << c.scanCode;
  }
}

TEST(Keyboard, SendsNothingForACodeItDoesNotHave) {
  auto made = make<Keyboard>(kKeyboardName, [](std::string& e) { return Keyboard::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  // The codes fall into three kinds: the result for a scan code without a key, real codes that
  // this keyboard does not have (KEY_POWER, BTN_LEFT), and values outside the key range (-1,
  // KEY_CNT, INT_MAX). Each must be refused by the return value.
  for (int code : {evdevKeyOfScanCode(0x54), KEY_POWER, BTN_LEFT, -1, KEY_CNT, INT_MAX}) {
    EXPECT_FALSE(made.device->key(code, true)) << code;
  }
  ASSERT_TRUE(made.device->key(KEY_Z, true));
  // Reports arrive in order, so anything sent for the refused codes would be read here in place of
  // Z.
  EXPECT_EQ(made.reader->next(), Report{key(KEY_Z, 1)});
}

// Several threads pressing at the same moment: every report still carries one key.
TEST(KeyboardThreads, CallsFromSeveralThreadsNeverShareAReport) {
  auto made = make<Keyboard>(kKeyboardName, [](std::string& e) { return Keyboard::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  const int codes[] = {KEY_Q, KEY_W, KEY_E, KEY_R};
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  // Raised by the main thread to let all threads make their call for that round at about the same
  // time.
  std::atomic<int> round{0};
  // Counts the threads that have made their call in the current round; the main thread starts
  // reading at four.
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the threads run; everything else is
    // shared by reference and must outlive them.
    threads.emplace_back([&, t] {
      for (int r = 1; r <= kRounds; ++r) {
        while (round.load() < r) {
          std::this_thread::yield();
        }
        // Odd rounds press and even rounds release, so every call changes its key. The kernel
        // drops an event that leaves a key as it was, and the round would then come up short.
        made.device->key(codes[t], r % 2 == 1);
        done.fetch_add(1);
      }
    });
  }
  int shared = 0;
  for (int r = 1; r <= kRounds; ++r) {
    // Has to come before the new round is announced: in the other order a fast thread's count
    // could be wiped out, and the loop below would wait for it for ever.
    done.store(0);
    round.store(r);
    while (done.load() < kThreads) {
      std::this_thread::yield();
    }
    // Counts key events up to four, not reports, so a report with several keys does not leave the
    // loop waiting for more. Two reports of one key and one of two keys, for example, give keys 4
    // and shared 1.
    for (std::size_t keys = 0; keys < kThreads;) {
      const Report report = made.reader->next();
      // An empty report means that nothing more came, so the reading of this round ends instead of
      // repeating without end.
      if (report.empty()) {
        break;
      }
      keys += report.size();
      shared += report.size() > 1;
    }
  }
  // The threads use the device and both counters by reference, so they must finish before these
  // go; destroying a thread that was not joined would end the whole program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  // The count of shared reports only means something if the reader has seen them all.
  EXPECT_FALSE(made.reader->lost());
  EXPECT_EQ(shared, 0) << "reports with other than one key event";
}

TEST(Mouse, DeliversItsButtons) {
  auto made = make<Mouse>(kMouseName, [](std::string& e) { return Mouse::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  struct Case {
    MouseButton button;
    int code;
  };
  for (const Case& c : {Case{MouseButton::kLeft, BTN_LEFT}, Case{MouseButton::kRight, BTN_RIGHT},
                        Case{MouseButton::kMiddle, BTN_MIDDLE}}) {
    EXPECT_TRUE(made.device->button(c.button, true));
    // The report must hold the button alone, without any motion beside it.
    EXPECT_EQ(made.reader->next(), Report{key(c.code, 1)});
    EXPECT_TRUE(made.device->button(c.button, false));
    EXPECT_EQ(made.reader->next(), Report{key(c.code, 0)});
  }
}

TEST(Mouse, DeliversRelativeMotionOneReportPerMove) {
  auto made = make<Mouse>(kMouseName, [](std::string& e) { return Mouse::create(e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  struct Case {
    int dx;
    int dy;
    Report expected;
  };
  // An axis without motion is left out of the report, as in 0, 7. The last case repeats the first:
  // relative motion is a distance, not a state, so the same values must arrive again in full.
  const Case cases[] = {
      {5, -3, {{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}}},
      {0, 7, {{EV_REL, REL_Y, 7}}},
      {-20, 0, {{EV_REL, REL_X, -20}}},
      {5, -3, {{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(made.device->move(c.dx, c.dy));
    EXPECT_EQ(made.reader->next(), c.expected) << c.dx << ", " << c.dy;
  }
  // No motion makes no report: the next one read is the next move's.
  EXPECT_TRUE(made.device->move(0, 0));
  // Its values differ from every case above, so the report read next can only be this move's.
  EXPECT_TRUE(made.device->move(1, 1));
  EXPECT_EQ(made.reader->next(), (Report{{EV_REL, REL_X, 1}, {EV_REL, REL_Y, 1}}));
}

TEST(AbsolutePointer, SpansTheDesktopAsAnAbsoluteMouse) {
  auto made = make<AbsolutePointer>(
      kPointerName, [](std::string& e) { return AbsolutePointer::create(1920, 1080, e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  libevdev* device = made.reader->device();
  // The axis data belongs to the libevdev device, so it is valid only as long as the reader; it is
  // null when the device lacks the axis.
  const input_absinfo* x = libevdev_get_abs_info(device, ABS_X);
  const input_absinfo* y = libevdev_get_abs_info(device, ABS_Y);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->minimum, 0);
  // The range includes its maximum, so a width of 1920 ends at 1919.
  EXPECT_EQ(x->maximum, 1919);
  EXPECT_EQ(y->minimum, 0);
  EXPECT_EQ(y->maximum, 1079);
  // The shape udev and libinput take for an absolute pointer rather than a touch screen.
  EXPECT_TRUE(libevdev_has_event_code(device, EV_KEY, BTN_LEFT));
  EXPECT_FALSE(libevdev_has_event_code(device, EV_KEY, BTN_TOUCH));
  EXPECT_FALSE(libevdev_has_property(device, INPUT_PROP_DIRECT));
}

TEST(AbsolutePointer, PlacesThePointerHeldToTheDesktopAlsoWhereItWasLastPut) {
  auto made = make<AbsolutePointer>(
      kPointerName, [](std::string& e) { return AbsolutePointer::create(1920, 1080, e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  struct Case {
    int x;
    int y;
    int expectedX;
    int expectedY;
  };
  // The kernel drops absolute values that have not changed, so a plain write of the same place
  // would be silent. This covers the start at 0, 0, the repeated 100, 200, and 1919, 0, which is
  // where 5000, -1 was already held to.
  const Case cases[] = {
      // Where the device starts: the place must still go out.
      {0, 0, 0, 0},
      {100, 200, 100, 200},
      {100, 200, 100, 200},
      {-5, 2000, 0, 1079},
      {5000, -1, 1919, 0},
      {1919, 0, 1919, 0},
      {INT_MIN, INT_MAX, 0, 1079},
      {960, 1079, 960, 1079},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(made.device->moveTo(c.x, c.y));
    const Report report = made.reader->next();
    // Only the arrival of a report is checked, not its content, as an axis that keeps its value
    // may be missing from it. The place itself is read from libevdev's state below.
    EXPECT_FALSE(report.empty()) << c.x << ", " << c.y << ": no report";
    EXPECT_EQ(libevdev_get_event_value(made.reader->device(), EV_ABS, ABS_X), c.expectedX)
        << c.x << ", " << c.y;
    EXPECT_EQ(libevdev_get_event_value(made.reader->device(), EV_ABS, ABS_Y), c.expectedY)
        << c.x << ", " << c.y;
  }
}

TEST(Gamepad, HasTheLayoutOfAStandardGamepadStartingCentred) {
  for (int player : {1, 2}) {
    auto made = make<Gamepad>(gamepadName(player),
                              [player](std::string& e) { return Gamepad::create(player, e); });
    ASSERT_TRUE(made.reader && made.reader->valid());
    libevdev* device = made.reader->device();
    EXPECT_EQ(libevdev_get_id_vendor(device), kVendorId);
    EXPECT_EQ(libevdev_get_id_product(device), kProductId);
    int buttons = 0;
    for (int code = 0; code < KEY_CNT; ++code) {
      buttons += libevdev_has_event_code(device, EV_KEY, unsigned(code));
    }
    // The total and the check of each button's code below belong together: they leave no room for
    // a button beyond those of the layout.
    EXPECT_EQ(buttons, kGamepadButtons);
    for (int button = 1; button <= kGamepadButtons; ++button) {
      EXPECT_TRUE(libevdev_has_event_code(device, EV_KEY, unsigned(gamepadButtonCode(button))))
          << "button " << button;
    }
    int axes = 0;
    for (int code = 0; code < ABS_CNT; ++code) {
      axes += libevdev_has_event_code(device, EV_ABS, unsigned(code));
    }
    EXPECT_EQ(axes, 4);
    for (unsigned axis : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
      const input_absinfo* info = libevdev_get_abs_info(device, axis);
      ASSERT_TRUE(info) << axis;
      EXPECT_EQ(info->minimum, 0) << axis;
      EXPECT_EQ(info->maximum, 32768) << axis;
      // Half of 32768, read before any update, so a program that opens the pad at once finds the
      // sticks at rest and not at the end of their range.
      EXPECT_EQ(info->value, 16384) << axis;
    }
  }
}

TEST(Gamepad, EachJoystickButtonArrivesOnItsCodeForBothPlayers) {
  for (int player : {1, 2}) {
    auto made = make<Gamepad>(gamepadName(player),
                              [player](std::string& e) { return Gamepad::create(player, e); });
    ASSERT_TRUE(made.reader && made.reader->valid());
    const int c = kGamepadAxisCentre;
    for (int button = 1; button <= kGamepadButtons; ++button) {
      // Button n is bit n - 1, so button 1 is 0x0001 and button 14 is 0x2000. Each mask is the
      // whole state, so the button of the round before is released by the same update.
      EXPECT_TRUE(made.device->update(std::uint16_t(1u << (button - 1)), c, c, c, c));
      Report expected;
      // The release comes first because the lower button is reported first, and the comparison
      // depends on the order. Button 1 has nothing before it to release.
      if (button > 1) {
        expected.push_back(key(gamepadButtonCode(button - 1), 0));
      }
      expected.push_back(key(gamepadButtonCode(button), 1));
      EXPECT_EQ(made.reader->next(), expected) << "player " << player << ", button " << button;
    }
    // The kernel passes at most 12 changes in one report and splits the rest off into
    // another one.
    EXPECT_TRUE(made.device->update(0x3FFF, c, c, c, c));
    // Button 14 is still down from the loop, so 0x3FFF changes only the other 13. That is one more
    // than a report takes, and both parts are added up.
    std::size_t changes = made.reader->next().size();
    changes += made.reader->next().size();
    EXPECT_EQ(changes, std::size_t(kGamepadButtons - 1));
    for (int button = 1; button <= kGamepadButtons; ++button) {
      EXPECT_EQ(libevdev_get_event_value(made.reader->device(), EV_KEY,
                                         unsigned(gamepadButtonCode(button))),
                1)
          << "button " << button;
    }
  }
}

TEST(Gamepad, BitsAboveTheButtonsAreNoButtons) {
  auto made = make<Gamepad>(gamepadName(1), [](std::string& e) { return Gamepad::create(1, e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  const int c = kGamepadAxisCentre;
  // Bits 14 and 15 change nothing, so no report follows, yet the update succeeds. The first report
  // read must therefore be that of button 1.
  EXPECT_TRUE(made.device->update(0xC000, c, c, c, c));
  EXPECT_TRUE(made.device->update(0x0001, c, c, c, c));
  EXPECT_EQ(made.reader->next(), Report{key(BTN_DPAD_UP, 1)});
}

TEST(Gamepad, AxesTakeTheirValueHeldToTheRange) {
  auto made = make<Gamepad>(gamepadName(2), [](std::string& e) { return Gamepad::create(2, e); });
  ASSERT_TRUE(made.reader && made.reader->valid());
  struct Case {
    int axes[4];
    int expected[4];
  };
  // Values outside 0..32768 stop at the nearer end: -4621 becomes 0 and 43164 becomes 32768. Each
  // case moves at least one axis from where the last left it, so each must make a report.
  const Case cases[] = {
      {{0, 32768, 100, 16383}, {0, 32768, 100, 16383}},
      {{-1, 40000, INT_MIN, INT_MAX}, {0, 32768, 0, 32768}},
      {{32769, -4621, 43164, 16384}, {32768, 0, 32768, 16384}},
      {{16384, 16384, 1, 32767}, {16384, 16384, 1, 32767}},
  };
  // In the order in which update takes its axes, so index i stands for the same axis in the values
  // given and expected.
  const unsigned axes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY};
  for (const Case& c : cases) {
    EXPECT_TRUE(made.device->update(0, c.axes[0], c.axes[1], c.axes[2], c.axes[3]));
    EXPECT_FALSE(made.reader->next().empty());
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(libevdev_get_event_value(made.reader->device(), EV_ABS, axes[i]), c.expected[i])
          << "axis " << i << " given " << c.axes[i];
    }
  }
}

TEST(Gamepad, EachPlayerDrivesOnlyItsOwnDevice) {
  auto one = make<Gamepad>(gamepadName(1), [](std::string& e) { return Gamepad::create(1, e); });
  auto two = make<Gamepad>(gamepadName(2), [](std::string& e) { return Gamepad::create(2, e); });
  ASSERT_TRUE(one.reader && one.reader->valid() && two.reader && two.reader->valid());
  EXPECT_NE(one.reader->path(), two.reader->path());
  const int c = kGamepadAxisCentre;
  // 0x0020 is button 6 and 0x0080 below is button 8. Pad 2 goes first, so if its press had reached
  // pad 1 as well, pad 1's first report would hold BTN_A instead of BTN_B.
  EXPECT_TRUE(two.device->update(0x0020, c, c, c, c));
  EXPECT_EQ(two.reader->next(), Report{key(BTN_A, 1)});
  EXPECT_TRUE(one.device->update(0x0080, c, c, c, c));
  EXPECT_EQ(one.reader->next(), Report{key(BTN_B, 1)});
}

TEST(Devices, TheEventNodeIsGoneOnceTheObjectIsDestroyed) {
  struct Kind {
    std::string name;
    // A shared_ptr<void> keeps the deleter of the type it was made from, so devices of unrelated
    // types can go through one loop and still be destroyed properly.
    std::function<std::shared_ptr<void>(std::string&)> create;
  };
  const Kind kinds[] = {
      {kKeyboardName, [](std::string& e) { return std::shared_ptr<void>(Keyboard::create(e)); }},
      {kMouseName, [](std::string& e) { return std::shared_ptr<void>(Mouse::create(e)); }},
      {kPointerName,
       [](std::string& e) { return std::shared_ptr<void>(AbsolutePointer::create(640, 480, e)); }},
      {gamepadName(1), [](std::string& e) { return std::shared_ptr<void>(Gamepad::create(1, e)); }},
      {gamepadName(2), [](std::string& e) { return std::shared_ptr<void>(Gamepad::create(2, e)); }},
  };
  for (const Kind& kind : kinds) {
    std::string error;
    std::shared_ptr<void> device = kind.create(error);
    ASSERT_TRUE(device) << kind.name << ": " << error;
    // Looked up while the device exists, as its name finds nothing afterwards.
    const std::string path = eventNodeNamed(kind.name);
    ASSERT_FALSE(path.empty()) << kind.name;
    // This is the only owner, so the device is destroyed here and its node must be gone when the
    // call returns.
    device.reset();
    struct stat node {};
    EXPECT_EQ(stat(path.c_str(), &node), -1) << kind.name << " still at " << path;
    EXPECT_EQ(errno, ENOENT) << kind.name;
    // The lookup by name must fail too, which shows that the device has not stayed under another
    // path.
    EXPECT_EQ(eventNodeNamed(kind.name), "") << kind.name;
  }
}

}  // namespace
}  // namespace vorlap::uinput
