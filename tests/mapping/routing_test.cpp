// The keyboard+mouse routing, cell by cell: which press-table entries a press of each button
// sends under each combination of switches, held modifiers and layers, and that its release
// lets go of exactly those.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

// Every press-table entry holds a scan code of its own, so each index shows in the output.
constexpr int kEntryBase = 0x100;

enum SwitchBits : unsigned {
  kToMouse = 1,
  kUdlrCombine = 2,
  kYbxaCombine = 4,
  kSelectStartCombine = 8,
};

// A step of a row. kEach stands for each of the four buttons of the row's group in turn.
constexpr int kEach = -1;
struct Step {
  bool press;
  int code;
  std::uint8_t layer;
};
Step P(int code, std::uint8_t layer = 0) {
  return {true, code, layer};
}
Step R(int code, std::uint8_t layer = 0) {
  return {false, code, layer};
}

// Expected output: down or up of an index, plus the group position when `each` is set.
struct Act {
  bool down;
  int index;
  bool each;
};
Act D(int index) {
  return {true, index, false};
}
Act U(int index) {
  return {false, index, false};
}
Act Di(int index) {
  return {true, index, true};
}
Act Ui(int index) {
  return {false, index, true};
}

constexpr int kNoGroup = -1;
constexpr int kDirections = kUp;
constexpr int kFaces = kY;

struct RoutingRow {
  const char* name;
  unsigned on;
  int group;
  std::vector<Step> before;  // not recorded: sets up held modifiers
  std::vector<Step> steps;
  std::vector<Act> expected;
};

const std::vector<RoutingRow>& routingRows() {
  static const std::vector<RoutingRow> rows = {
      // Directions.
      {"direction plain", 0, kDirections, {}, {P(kEach), R(kEach)}, {Di(0), Ui(0)}},
      // The companion goes down first and up last, like a modifier.
      {"direction layer 1",
       0,
       kDirections,
       {},
       {P(kEach, 1), R(kEach, 1)},
       {D(43), Di(44), Ui(44), U(43)}},
      {"direction layer 2",
       0,
       kDirections,
       {},
       {P(kEach, 2), R(kEach, 2)},
       {D(48), Di(49), Ui(49), U(48)}},
      // The release lets go what the press sent, whatever layer the release carries.
      {"direction released in another layer",
       0,
       kDirections,
       {},
       {P(kEach, 1), R(kEach, 2)},
       {D(43), Di(44), Ui(44), U(43)}},
      // Pressed again in the other layer, a held direction follows that layer's press cell:
      // the old companion goes up first, then the old direction entry, then the new ones
      // go down.
      {"direction held from layer 1 to 2 and back",
       0,
       kDirections,
       {},
       {P(kEach, 1), P(kEach, 2), P(kEach, 1)},
       {D(43), Di(44), U(43), Ui(44), D(48), Di(49), U(48), Ui(49), D(43), Di(44)}},
      {"other layers act as plain",
       0,
       kDirections,
       {},
       {P(kEach, 3), R(kEach, 255)},
       {Di(0), Ui(0)}},
      {"udlr_combine with L1 beats the layer",
       kUdlrCombine,
       kDirections,
       {P(kL1)},
       {P(kEach, 1), R(kEach, 1)},
       {Di(31), Ui(31)}},
      {"udlr_combine with R1",
       kUdlrCombine,
       kDirections,
       {P(kR1)},
       {P(kEach, 2), R(kEach, 2)},
       {Di(35), Ui(35)}},
      {"udlr_combine with L1 and R1: L1 wins",
       kUdlrCombine,
       kDirections,
       {P(kR1), P(kL1)},
       {P(kEach), R(kEach)},
       {Di(31), Ui(31)}},
      {"modifier pressed while a direction is held",
       kUdlrCombine,
       kDirections,
       {},
       {P(kEach), P(kL1), R(kEach)},
       {Di(0), Ui(0)}},
      {"L1 held without udlr_combine",
       kYbxaCombine | kSelectStartCombine,
       kDirections,
       {P(kL1)},
       {P(kEach), R(kEach)},
       {Di(0), Ui(0)}},
      {"udlr_to_mouse silences directions",
       kToMouse | kUdlrCombine,
       kDirections,
       {P(kL1)},
       {P(kEach, 1), R(kEach, 1), P(kEach), R(kEach)},
       {}},
      // Face buttons: each release taps the entry of its kind.
      {"face plain", 0, kFaces, {}, {P(kEach), R(kEach)}, {Di(4), Ui(4), D(53), U(53)}},
      {"ybxa_combine with L1",
       kYbxaCombine,
       kFaces,
       {P(kL1)},
       {P(kEach), R(kEach)},
       {Di(23), Ui(23), D(54), U(54)}},
      {"ybxa_combine with R1",
       kYbxaCombine,
       kFaces,
       {P(kR1)},
       {P(kEach), R(kEach)},
       {Di(27), Ui(27), D(55), U(55)}},
      {"ybxa_combine with L1 and R1: L1 wins",
       kYbxaCombine,
       kFaces,
       {P(kL1), P(kR1)},
       {P(kEach), R(kEach)},
       {Di(23), Ui(23), D(54), U(54)}},
      {"L1 held without ybxa_combine",
       kUdlrCombine | kSelectStartCombine,
       kFaces,
       {P(kL1)},
       {P(kEach), R(kEach)},
       {Di(4), Ui(4), D(53), U(53)}},
      // The combination's entry goes up even after its modifier has gone: nothing outlives
      // the button.
      {"modifier let go before the face button",
       kYbxaCombine,
       kFaces,
       {P(kL1)},
       {P(kEach), R(kL1), R(kEach)},
       {Di(23), Ui(23), D(54), U(54)}},
      {"modifier pressed while the face button is held",
       kYbxaCombine,
       kFaces,
       {},
       {P(kEach), P(kL1), R(kEach)},
       {Di(4), Ui(4), D(53), U(53)}},
      {"udlr_to_mouse leaves face buttons alone",
       kToMouse,
       kFaces,
       {},
       {P(kEach), R(kEach)},
       {Di(4), Ui(4), D(53), U(53)}},
      // Shoulder buttons.
      {"L1 plain", 0, kNoGroup, {}, {P(kL1), R(kL1)}, {D(8), U(8)}},
      {"L1 is a pure modifier with ybxa_combine", kYbxaCombine, kNoGroup, {}, {P(kL1), R(kL1)}, {}},
      {"L1 is a pure modifier with udlr_combine", kUdlrCombine, kNoGroup, {}, {P(kL1), R(kL1)}, {}},
      {"select_start_combine alone keeps L1's key",
       kSelectStartCombine,
       kNoGroup,
       {},
       {P(kL1), R(kL1)},
       {D(8), U(8)}},
      {"R1 plain", 0, kNoGroup, {}, {P(kR1), R(kR1)}, {D(9), U(9)}},
      {"R1 is a pure modifier with ybxa_combine", kYbxaCombine, kNoGroup, {}, {P(kR1), R(kR1)}, {}},
      {"R1 is a pure modifier with udlr_combine", kUdlrCombine, kNoGroup, {}, {P(kR1), R(kR1)}, {}},
      {"udlr_to_mouse silences R1", kToMouse, kNoGroup, {}, {P(kR1), R(kR1)}, {}},
      {"select_start_combine alone keeps R1's key",
       kSelectStartCombine,
       kNoGroup,
       {},
       {P(kR1), R(kR1)},
       {D(9), U(9)}},
      // Menu buttons.
      {"SELECT plain", 0, kNoGroup, {}, {P(kSelect), R(kSelect)}, {D(10), U(10)}},
      {"SELECT with L1",
       kSelectStartCombine,
       kNoGroup,
       {P(kL1)},
       {P(kSelect), R(kSelect)},
       {D(39), U(39)}},
      {"SELECT with R1",
       kSelectStartCombine,
       kNoGroup,
       {P(kR1)},
       {P(kSelect), R(kSelect)},
       {D(41), U(41)}},
      {"SELECT with L1 and R1: L1 wins",
       kSelectStartCombine,
       kNoGroup,
       {P(kR1), P(kL1)},
       {P(kSelect), R(kSelect)},
       {D(39), U(39)}},
      {"SELECT with L1 without select_start_combine",
       kYbxaCombine | kUdlrCombine,
       kNoGroup,
       {P(kL1)},
       {P(kSelect), R(kSelect)},
       {D(10), U(10)}},
      {"START plain", 0, kNoGroup, {}, {P(kStart), R(kStart)}, {D(11), U(11)}},
      {"START with L1",
       kSelectStartCombine,
       kNoGroup,
       {P(kL1)},
       {P(kStart), R(kStart)},
       {D(40), U(40)}},
      {"START with R1",
       kSelectStartCombine,
       kNoGroup,
       {P(kR1)},
       {P(kStart), R(kStart)},
       {D(42), U(42)}},
      // START lets go the combination it pressed, not the plain key it never sent.
      {"START's release after L1 let go",
       kSelectStartCombine,
       kNoGroup,
       {P(kL1)},
       {P(kStart), R(kL1), R(kStart)},
       {D(40), U(8), U(40)}},
      // L2, R2 and the Press buttons ignore every switch and modifier.
      {"L2",
       kYbxaCombine | kUdlrCombine | kSelectStartCombine,
       kNoGroup,
       {P(kL1)},
       {P(kL2), R(kL2)},
       {D(12), U(12)}},
      {"R2",
       kYbxaCombine | kUdlrCombine | kSelectStartCombine | kToMouse,
       kNoGroup,
       {P(kR1)},
       {P(kR2), R(kR2)},
       {D(13), U(13)}},
      {"Press1 to Press8",
       kYbxaCombine | kUdlrCombine | kSelectStartCombine,
       kNoGroup,
       {P(kL1)},
       {P(100, 1), P(103, 2), P(107), R(107), R(103), R(100)},
       {D(14), D(17), D(21), U(21), U(17), U(14)}},
  };
  return rows;
}

class RoutingTest : public MappingTest {
 protected:
  void SetUp() override {
    for (int index = 0; index < kPressEntries; ++index) {
      setEntry(1, index, kEntryBase + index);
    }
  }

  void apply(const Step& step, int member) {
    const int code = step.code == kEach ? member : step.code;
    if (step.press) {
      player1->press(code, 7, step.layer);
    } else {
      player1->release(code, 7, step.layer);
    }
  }
};

TEST_F(RoutingTest, EveryCellSendsItsEntriesInOrder) {
  for (const RoutingRow& row : routingRows()) {
    const int members = row.group == kNoGroup ? 1 : 4;
    for (int i = 0; i < members; ++i) {
      player1 = makePlayer(1);
      switches.udlrToMouse.store((row.on & kToMouse) ? 1 : 0);
      switches.udlrCombine.store((row.on & kUdlrCombine) ? 1 : 0);
      switches.ybxaCombine.store((row.on & kYbxaCombine) ? 1 : 0);
      switches.selectStartCombine.store((row.on & kSelectStartCombine) ? 1 : 0);
      const int member = row.group == kNoGroup ? 0 : row.group + i;
      for (const Step& step : row.before) {
        apply(step, member);
      }
      recording.clear();
      for (const Step& step : row.steps) {
        apply(step, member);
      }
      std::vector<std::string> expected;
      for (const Act& act : row.expected) {
        const int index = kEntryBase + act.index + (act.each ? i : 0);
        expected.push_back(act.down ? keyDown(index) : keyUp(index));
      }
      EXPECT_EQ(keysAndButtons(), expected) << row.name << ", button " << member;
    }
  }
}

TEST_F(RoutingTest, HeldFlagsFollowPressAndRelease) {
  // L2 is the one plain button without a held flag.
  for (int code = 0; code < kPlainButtonCount; ++code) {
    player1->press(code, 7, 0);
    EXPECT_EQ(player1->held(code), code != kL2) << "code " << code;
    player1->release(code, 7, 0);
    EXPECT_FALSE(player1->held(code)) << "code " << code;
  }
}

// The release lets go of the entry its press sent, so a key the press sent cannot be left
// down by a switch changed in between.
TEST_F(RoutingTest, SwitchChangedWhileHeldLeavesTheReleaseAsPressed) {
  player1->press(kL1, 7, 0);
  player1->press(kB, 7, 0);
  switches.ybxaCombine.store(1);
  player1->release(kB, 7, 0);
  EXPECT_EQ(keysAndButtons(),
            (std::vector<std::string>{keyDown(kEntryBase + 8), keyDown(kEntryBase + 5),
                                      keyUp(kEntryBase + 5), keyDown(kEntryBase + 53),
                                      keyUp(kEntryBase + 53)}));
}

// A reload between press and release changes what the next press sends, not what this
// release lets go.
TEST_F(RoutingTest, ReloadWhileHeldLetsGoTheValueThatWentDown) {
  player1->press(kSelect, 7, 0);
  setEntry(1, 10, 0x99);
  player1->release(kSelect, 7, 0);
  player1->press(kSelect, 7, 0);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(kEntryBase + 10),
                                                        keyUp(kEntryBase + 10), keyDown(0x99)}));
}

TEST_F(RoutingTest, PressOfAHeldButtonLetsTheEarlierPressGoFirst) {
  player1->press(kUp, 7, 1);
  player1->press(kUp, 7, 0);
  player1->release(kUp, 7, 0);
  EXPECT_EQ(keysAndButtons(),
            (std::vector<std::string>{keyDown(kEntryBase + 43), keyDown(kEntryBase + 44),
                                      keyUp(kEntryBase + 44), keyUp(kEntryBase + 43),
                                      keyDown(kEntryBase + 0), keyUp(kEntryBase + 0)}));
}

TEST_F(RoutingTest, PressRecordsTheOwnerPortOfPlainButtons) {
  player1->press(kR2, 4001, 0);
  player1->release(kR2, 4002, 0);
  player1->press(100, 4003, 0);
  EXPECT_EQ(player1->ownerPort(kR2), 4001);
  for (int code = 0; code < kPlainButtonCount; ++code) {
    if (code != kR2) {
      EXPECT_EQ(player1->ownerPort(code), 0) << "code " << code;
    }
  }
  EXPECT_EQ(player1->ownerPort(100), 0);
}

}  // namespace
}  // namespace vorlap::testing
