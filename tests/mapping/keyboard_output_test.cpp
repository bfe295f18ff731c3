// Keyboard output: default keys, the mouse-button entries, scan codes, and the tap rules.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

class KeyboardOutputTest : public MappingTest {
 protected:
  // entryDown and friends expect the mapper's lock to be held.
  void down(ButtonMapper& mapper, int index) {
    std::lock_guard<std::mutex> guard(mapper.mutex);
    mapper.entryDown(index);
  }
  void up(ButtonMapper& mapper, int index) {
    std::lock_guard<std::mutex> guard(mapper.mutex);
    mapper.entryUp(index);
  }
  void tap(ButtonMapper& mapper, int tapIndex, int buttonIndex) {
    std::lock_guard<std::mutex> guard(mapper.mutex);
    mapper.tapEntry(tapIndex, buttonIndex);
  }
};

TEST_F(KeyboardOutputTest, EmptyTablesTypeTheDefaultKeys) {
  struct Row {
    int player;
    std::vector<int> keys;  // Up Down Left Right Y B X A L1 R1 SELECT START L2 R2
  };
  const Row rows[] = {
      // W S A D, left Shift, E X C, Q R V B F M
      {1, {0x11, 0x1F, 0x1E, 0x20, 0x2A, 0x12, 0x2D, 0x2E, 0x10, 0x13, 0x2F, 0x30, 0x21, 0x32}},
      // I K J L N O , . U P / right Shift ; '
      {2, {0x17, 0x25, 0x24, 0x26, 0x31, 0x18, 0x33, 0x34, 0x16, 0x19, 0x35, 0x36, 0x27, 0x28}},
  };
  for (const Row& row : rows) {
    PlayerSlot slot(row.player);
    for (int code = 0; code < kPlainButtonCount; ++code) {
      recording.clear();
      slot.mapper.press(code, 1, 0);
      slot.mapper.release(code, 1, 0);
      EXPECT_EQ(recording.described(),
                (std::vector<std::string>{keyDown(row.keys[code]), keyUp(row.keys[code])}))
          << "player " << row.player << " code " << code;
    }
  }
}

TEST_F(KeyboardOutputTest, EmptyEntriesBeyondThePlainButtonsDoNothing) {
  for (int player = 1; player <= 2; ++player) {
    PlayerSlot slot(player);
    for (int index = kPlainButtonCount; index < kPressEntries; ++index) {
      down(slot.mapper, index);
      up(slot.mapper, index);
    }
    // Combinations, layers, Press buttons and taps.
    switches().ybxaCombine.store(1);
    switches().udlrCombine.store(1);
    switches().selectStartCombine.store(1);
    slot.mapper.press(kL1, 1, 0);
    for (int code : {int(kUp), int(kY), int(kSelect), int(kStart), 100, 107}) {
      slot.mapper.press(code, 1, 0);
      slot.mapper.release(code, 1, 0);
    }
  }
  EXPECT_TRUE(recording.described(false).empty());
}

TEST_F(KeyboardOutputTest, EntryValuesPickTheirEvents) {
  struct Row {
    std::int32_t value;
    std::vector<std::string> onDown;
    std::vector<std::string> onUp;
  };
  const Row rows[] = {
      {1000, {"mouse 0x8002"}, {"mouse 0x8004"}},
      {1001, {"mouse 0x8008"}, {"mouse 0x8010"}},
      {1020, {keyDown(0x2A), "mouse 0x8002"}, {keyUp(0x2A), "mouse 0x8004"}},
      {1021, {keyDown(0x2A), "mouse 0x8008"}, {keyUp(0x2A), "mouse 0x8010"}},
      {1030, {keyDown(0x1D), "mouse 0x8002"}, {keyUp(0x1D), "mouse 0x8004"}},
      {1031, {keyDown(0x1D), "mouse 0x8008"}, {keyUp(0x1D), "mouse 0x8010"}},
      // Everything else is a scan code, of which the low 16 bits go out.
      {0x39, {keyDown(0x39)}, {keyUp(0x39)}},
      {999, {keyDown(999)}, {keyUp(999)}},
      {1002, {keyDown(1002)}, {keyUp(1002)}},
      {70000, {keyDown(4464)}, {keyUp(4464)}},
      {-1, {keyDown(0xFFFF)}, {keyUp(0xFFFF)}},
  };
  for (const Row& row : rows) {
    for (const int index : {0, 13, 14, 59}) {
      setEntry(2, index, row.value);
      recording.clear();
      down(slot2->mapper, index);
      EXPECT_EQ(recording.described(false), row.onDown) << row.value << " at " << index;
      recording.clear();
      up(slot2->mapper, index);
      EXPECT_EQ(recording.described(false), row.onUp) << row.value << " at " << index;
    }
  }
}

TEST_F(KeyboardOutputTest, BadPlayerOrIndexDoesNothing) {
  setEntry(1, 0, 0x39);
  for (const int player : {0, 3}) {
    PlayerSlot slot(player);
    slot.mapper.press(kUp, 1, 0);
    slot.mapper.release(kUp, 1, 0);
    tap(slot.mapper, 53, 0);
  }
  for (const int index : {-1, kPressEntries, 1000}) {
    down(slot1->mapper, index);
    up(slot1->mapper, index);
    tap(slot1->mapper, index, 0);
    tap(slot1->mapper, 53, index);
  }
  EXPECT_TRUE(recording.described(false).empty());
}

TEST_F(KeyboardOutputTest, TapRules) {
  struct Row {
    const char* name;
    std::int32_t tapEntry;
    std::int32_t buttonEntry;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> tapSpace = {"sleep 50", keyDown(0x39), "sleep 50", keyUp(0x39)};
  const Row rows[] = {
      {"empty tap entry", 0, 0x20, {}},
      {"tap equal to the button's entry", 0x39, 0x39, {}},
      {"button that left-clicks", 0x39, 1000, {}},
      {"button that ctrl-right-clicks", 0x39, 1031, {}},
      {"button entry above 999 that is a scan code", 0x39, 1002, {}},
      {"button on its default key", 0x39, 0, tapSpace},
      {"button on a scan code", 0x39, 0x20, tapSpace},
      {"button entry 999", 0x39, 999, tapSpace},
      {"tap of a click", 1000, 0x20, {"sleep 50", "mouse 0x8002", "sleep 50", "mouse 0x8004"}},
  };
  for (const Row& row : rows) {
    setEntry(1, 53, row.tapEntry);
    setEntry(1, 4, row.buttonEntry);
    recording.clear();
    tap(slot1->mapper, 53, 4);
    EXPECT_EQ(recording.described(false), row.expected) << row.name;
  }
}

TEST_F(KeyboardOutputTest, ReleaseOfAFaceButtonTapsAfterItsOwnUp) {
  setEntry(1, 53, 0x39);
  slot1->mapper.press(kY, 1, 0);
  slot1->mapper.release(kY, 1, 0);
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyDown(0x2A), keyUp(0x2A), "sleep 50", keyDown(0x39),
                                      "sleep 50", keyUp(0x39)}));
}

TEST_F(KeyboardOutputTest, LeavingJoystickModeResetsTheKeyboardRecord) {
  slot1->mapper.press(kUp, 1, 0);
  slot1->mapper.leaveJoystickMode();
  EXPECT_EQ(slot1->mapper.keyboardRecord.scanCode, 0);
  EXPECT_EQ(slot1->mapper.keyboardRecord.flags, 0u);
}

}  // namespace
}  // namespace vorlap::testing
