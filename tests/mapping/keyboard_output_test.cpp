// Keyboard output: default keys, the mouse-button entries, scan codes, and the tap rules,
// through the presses and releases that reach each entry.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

class KeyboardOutputTest : public MappingTest {
 protected:
  void pressAndRelease(ButtonMapper& mapper, int code, std::uint8_t layer = 0) {
    mapper.press(code, 1, layer);
    mapper.release(code, 1, layer);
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
    Player player = makePlayer(row.player);
    for (int code = 0; code < kPlainButtonCount; ++code) {
      recording.clear();
      pressAndRelease(*player, code);
      EXPECT_EQ(recording.described(),
                (std::vector<std::string>{keyDown(row.keys[code]), keyUp(row.keys[code])}))
          << "player " << row.player << " code " << code;
    }
  }
}

// Every entry from 14 on that a press can reach: combinations with their taps, layers, Press
// buttons.
TEST_F(KeyboardOutputTest, EmptyEntriesBeyondThePlainButtonsDoNothing) {
  recording.clear();
  for (int player = 1; player <= 2; ++player) {
    Player mapper = makePlayer(player);
    switches.ybxaCombine.store(1);
    switches.udlrCombine.store(1);
    switches.selectStartCombine.store(1);
    for (const int modifier : {kL1, kR1}) {
      mapper->press(modifier, 1, 0);
      for (int code : {kUp, kDown, kLeft, kRight, kY, kB, kX, kA, kSelect, kStart}) {
        pressAndRelease(*mapper, code);
      }
      mapper->release(modifier, 1, 0);
    }
    switches.udlrCombine.store(0);
    for (std::uint8_t layer = 1; layer <= 2; ++layer) {
      for (int code = kUp; code <= kRight; ++code) {
        pressAndRelease(*mapper, code, layer);
      }
    }
    for (int code = kPress1; code <= kPress8; ++code) {
      pressAndRelease(*mapper, code);
    }
  }
  EXPECT_TRUE(recording.calls().empty());
}

TEST_F(KeyboardOutputTest, EntryValuesPickTheirEvents) {
  struct Row {
    std::int32_t value;
    std::vector<std::string> onDown;
    std::vector<std::string> onUp;
  };
  const Row rows[] = {
      {1000, {kLeftDown}, {kLeftUp}},
      {1001, {kRightDown}, {kRightUp}},
      {1020, {keyDown(0x2A), kLeftDown}, {keyUp(0x2A), kLeftUp}},
      {1021, {keyDown(0x2A), kRightDown}, {keyUp(0x2A), kRightUp}},
      {1030, {keyDown(0x1D), kLeftDown}, {keyUp(0x1D), kLeftUp}},
      {1031, {keyDown(0x1D), kRightDown}, {keyUp(0x1D), kRightUp}},
      // Everything else is a scan code, of which the low 16 bits go out.
      {0x39, {keyDown(0x39)}, {keyUp(0x39)}},
      {999, {keyDown(999)}, {keyUp(999)}},
      {1002, {keyDown(1002)}, {keyUp(1002)}},
      {70000, {keyDown(4464)}, {keyUp(4464)}},
      {-1, {keyDown(0xFFFF)}, {keyUp(0xFFFF)}},
  };
  // Entries 0 (Up), 13 (R2), 14 (Press1) and 52 (Right in layer 2, after the empty 48).
  struct Reach {
    int index;
    int code;
    std::uint8_t layer;
  };
  const Reach reaches[] = {{0, kUp, 0}, {13, kR2, 0}, {14, kPress1, 0}, {52, kRight, 2}};
  for (const Row& row : rows) {
    for (const Reach& reach : reaches) {
      setEntry(2, reach.index, row.value);
      recording.clear();
      player2->press(reach.code, 1, reach.layer);
      EXPECT_EQ(recording.described(false), row.onDown) << row.value << " at " << reach.index;
      recording.clear();
      player2->release(reach.code, 1, reach.layer);
      EXPECT_EQ(recording.described(false), row.onUp) << row.value << " at " << reach.index;
    }
  }
}

TEST_F(KeyboardOutputTest, BadPlayerOrCodeDoesNothing) {
  setEntry(1, 0, 0x39);
  setEntry(1, 53, 0x3A);
  recording.clear();
  for (const int number : {0, 3}) {
    Player player = makePlayer(number);
    pressAndRelease(*player, kUp);
    pressAndRelease(*player, kY);
    pressAndRelease(*player, kPress1);
  }
  // Codes that name no button reach no entry.
  for (const int code : {-1, kPlainButtonCount, 99, kPress1 + 21, 1000}) {
    pressAndRelease(*player1, code);
  }
  EXPECT_TRUE(recording.calls().empty());
}

TEST_F(KeyboardOutputTest, TapRules) {
  struct Row {
    const char* name;
    std::int32_t tapEntry;
    std::int32_t buttonEntry;
    std::vector<std::string> released;
  };
  const auto thenTap = [](std::vector<std::string> calls) {
    for (const std::string& call :
         std::vector<std::string>{"sleep 50", keyDown(0x39), "sleep 50", keyUp(0x39)}) {
      calls.push_back(call);
    }
    return calls;
  };
  const Row rows[] = {
      {"empty tap entry", 0, 0x20, {keyUp(0x20)}},
      {"tap equal to the button's entry", 0x39, 0x39, {keyUp(0x39)}},
      {"button that left-clicks", 0x39, 1000, {kLeftUp}},
      {"button that ctrl-right-clicks", 0x39, 1031, {keyUp(0x1D), kRightUp}},
      {"button entry above 999 that is a scan code", 0x39, 1002, {keyUp(1002)}},
      {"button on its default key", 0x39, 0, thenTap({keyUp(0x2A)})},
      {"button on a scan code", 0x39, 0x20, thenTap({keyUp(0x20)})},
      {"button entry 999", 0x39, 999, thenTap({keyUp(999)})},
      {"tap of a click", 1000, 0x20, {keyUp(0x20), "sleep 50", kLeftDown, "sleep 50", kLeftUp}},
  };
  for (const Row& row : rows) {
    setEntry(1, 53, row.tapEntry);
    setEntry(1, 4, row.buttonEntry);
    player1->press(kY, 1, 0);
    recording.clear();
    player1->release(kY, 1, 0);
    EXPECT_EQ(recording.described(false), row.released) << row.name;
  }
}

TEST_F(KeyboardOutputTest, ReleaseOfAFaceButtonTapsAfterItsOwnUp) {
  setEntry(1, 53, 0x39);
  recording.clear();
  pressAndRelease(*player1, kY);
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyDown(0x2A), keyUp(0x2A), "sleep 50", keyDown(0x39),
                                      "sleep 50", keyUp(0x39)}));
}

}  // namespace
}  // namespace vorlap::testing
