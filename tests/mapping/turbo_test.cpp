// Turbo: which passes pulse at each rate, the shape of a pulse, and its hand-off flags.
// Passes run one at a time without the pass wait; the pulse pause is virtual time.

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"
#include "win/mapping/turbo_worker.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 7001;
constexpr int kPlayer1Y = 0x2A;
constexpr int kPlayer1A = 0x2E;
constexpr int kPlayer2A = 0x34;

class TurboTest : public MappingTest {
 protected:
  // Runs `passes` passes and returns the numbers of those that pressed `scanCode`.
  std::vector<int> pulsedPasses(TurboWorker& worker, int passes, int scanCode) {
    std::vector<int> pulsed;
    for (int pass = 0; pass < passes; ++pass) {
      recording.clear();
      worker.runPass();
      for (const std::string& line : recording.described()) {
        if (line == keyDown(scanCode)) {
          pulsed.push_back(pass);
        }
      }
    }
    return pulsed;
  }
};

TEST_F(TurboTest, RateRuleOverTwoCyclesOfTheTick) {
  struct Row {
    double counter;
    std::vector<int> passes;  // of 38: ticks 0..18 twice
  };
  const Row rows[] = {
      {1, {0, 5, 10, 15, 19, 24, 29, 34}},
      {2, {0, 3, 6, 9, 12, 15, 18, 19, 22, 25, 28, 31, 34, 37}},
      {3, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37}},
      {4, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37}},
      {2.9, {0, 3, 6, 9, 12, 15, 18, 19, 22, 25, 28, 31, 34, 37}},
      {0.5, {}},
      {6, {}},
  };
  for (const Row& row : rows) {
    slot1 = std::make_unique<PlayerSlot>(1);
    switches().turboY.store(row.counter);
    receive(*slot1, buttons(0x08), kClient);
    TurboWorker worker(*slot1);
    EXPECT_EQ(pulsedPasses(worker, 38, kPlayer1Y), row.passes) << "counter " << row.counter;
    EXPECT_EQ(worker.tick(), 0u);
  }
}

TEST_F(TurboTest, FirstPulseUndoesTheDispatchPress) {
  switches().turboY.store(4);
  receive(*slot1, buttons(0x08), kClient);
  TurboWorker worker(*slot1);
  recording.clear();
  worker.runPass();
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyUp(kPlayer1Y), keyDown(kPlayer1Y), "sleep 10",
                                      keyUp(kPlayer1Y)}));
  EXPECT_EQ(slot1->turboArmed[0].load(), 0);
  recording.clear();
  worker.runPass();
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyDown(kPlayer1Y), "sleep 10", keyUp(kPlayer1Y)}));
}

TEST_F(TurboTest, CounterZeroIsAPlainHold) {
  receive(*slot1, buttons(0x0F), kClient);
  TurboWorker worker(*slot1);
  recording.clear();
  for (int pass = 0; pass < 40; ++pass) {
    worker.runPass();
  }
  EXPECT_TRUE(recording.described(false).empty());
  EXPECT_EQ(worker.tick(), 40u % kTurboTicks);
}

TEST_F(TurboTest, ButtonsTakeTheirTurnsInOrder) {
  switches().turboY.store(4);
  switches().turboB.store(3);
  switches().turboX.store(2);
  switches().turboA.store(1);
  // B, X and A held since an earlier hold: no armed release for them.
  receive(*slot1, buttons(0x0F), kClient);
  for (int i = 1; i < 4; ++i) {
    slot1->turboArmed[i].store(0);
  }
  TurboWorker worker(*slot1);
  recording.clear();
  worker.runPass();
  EXPECT_EQ(
      recording.described(),
      (std::vector<std::string>{keyUp(0x2A), keyDown(0x2A), keyUp(0x2A), keyDown(0x12), keyUp(0x12),
                                keyDown(0x2D), keyUp(0x2D), keyDown(0x2E), keyUp(0x2E)}));
}

TEST_F(TurboTest, ReleaseEndsThePulsesAndTheNextPressArmsAgain) {
  switches().turboA.store(4);
  receive(*slot1, buttons(0x01), kClient);
  TurboWorker worker(*slot1);
  worker.runPass();
  receive(*slot1, buttons(0), kClient);
  recording.clear();
  worker.runPass();
  worker.runPass();
  EXPECT_TRUE(recording.described().empty());
  receive(*slot1, buttons(0x01), kClient);
  recording.clear();
  worker.runPass();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{keyUp(kPlayer1A), keyDown(kPlayer1A), keyUp(kPlayer1A)}));
}

TEST_F(TurboTest, PulsesCarryTheLatestSenderPort) {
  switches().turboB.store(4);
  receive(*slot1, buttons(0x04), kClient);
  slot1->senderPort.store(7002);
  TurboWorker worker(*slot1);
  worker.runPass();
  EXPECT_EQ(slot1->mapper.ownerPorts[kB].load(), 7002);
}

TEST_F(TurboTest, JoystickModePulsesTheJoystickBit) {
  recording.setAcquireResult(1, true);
  slot1->mapper.enterJoystickMode();
  switches().turboX.store(4);
  receive(*slot1, buttons(0x02), kClient);
  TurboWorker worker(*slot1);
  recording.clear();
  worker.runPass();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 0), joystickReport(1, 0x40),
                                      joystickReport(1, 0)}));
}

TEST_F(TurboTest, PlayersPulseIndependentlyEachWithItsOwnTick) {
  switches().turboA.store(2);
  receive(*slot1, buttons(0x01), kClient);
  receive(*slot2, buttons(0x01), kClient);
  TurboWorker first(*slot1);
  TurboWorker second(*slot2);
  first.runPass();  // the first worker starts one pass earlier
  std::vector<int> firstPulses;
  std::vector<int> secondPulses;
  for (int pass = 1; pass < 12; ++pass) {
    recording.clear();
    first.runPass();
    second.runPass();
    for (const std::string& line : recording.described()) {
      if (line == keyDown(kPlayer1A)) {
        firstPulses.push_back(pass);
      }
      if (line == keyDown(kPlayer2A)) {
        secondPulses.push_back(pass);
      }
    }
  }
  EXPECT_EQ(firstPulses, (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(secondPulses, (std::vector<int>{1, 4, 7, 10}));
}

}  // namespace
}  // namespace vorlap::testing
