// Turbo: which passes pulse at each rate, the shape of a pulse, its hand-off flags, and
// whose port a pulse carries. Passes run one at a time without the pass wait, as the slot
// engine's worker runs them.

#include "mapping/turbo.h"

#include <string>
#include <vector>

#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 7001;
constexpr std::uint16_t kOtherClient = 7002;
constexpr int kPlayer1Y = 0x2A;
constexpr int kPlayer1B = 0x12;
constexpr int kPlayer1A = 0x2E;
constexpr int kPlayer2A = 0x34;

// One player's turbo worker, pass by pass; the pulse pause is recorded where it falls.
class TurboPasses {
 public:
  TurboPasses(ButtonMapper& mapper, const Switches& switches, RecordingPlatform& recording)
      : mapper_(mapper), switches_(switches), recording_(recording) {}

  void run() {
    turboPass(
        mapper_.turbo(), switches_.turbo, tick_,
        [this](int face, bool down) { mapper_.turboKey(face, down); },
        [this] { recording_.sleepMs(10); });
    tick_ = nextTurboTick(tick_);
  }

 private:
  ButtonMapper& mapper_;
  const Switches& switches_;
  RecordingPlatform& recording_;
  unsigned tick_ = 0;
};

class TurboTest : public MappingTest {
 protected:
  TurboPasses passesOf(Player& player) { return TurboPasses(*player, switches, recording); }

  // Runs `passes` passes and returns the numbers of those that pressed `scanCode`.
  std::vector<int> pulsedPasses(TurboPasses& worker, int passes, int scanCode) {
    std::vector<int> pulsed;
    for (int pass = 0; pass < passes; ++pass) {
      recording.clear();
      worker.run();
      for (const std::string& line : recording.described()) {
        if (line == keyDown(scanCode)) {
          pulsed.push_back(pass);
        }
      }
    }
    return pulsed;
  }

  void setRates(double y, double b, double x, double a) {
    switches.turbo.rate[0].store(y);
    switches.turbo.rate[1].store(b);
    switches.turbo.rate[2].store(x);
    switches.turbo.rate[3].store(a);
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
    player1 = makePlayer(1);
    player1.previous = {};
    setRates(row.counter, 0, 0, 0);
    receive(player1, buttons(0x08), kClient);
    TurboPasses worker = passesOf(player1);
    EXPECT_EQ(pulsedPasses(worker, 38, kPlayer1Y), row.passes) << "counter " << row.counter;
  }
}

TEST_F(TurboTest, FirstPulseUndoesTheDispatchPress) {
  setRates(4, 0, 0, 0);
  receive(player1, buttons(0x08), kClient);
  TurboPasses worker = passesOf(player1);
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyUp(kPlayer1Y), keyDown(kPlayer1Y), "sleep 10",
                                      keyUp(kPlayer1Y)}));
  EXPECT_FALSE(player1->turbo().armed(0));
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(false),
            (std::vector<std::string>{keyDown(kPlayer1Y), "sleep 10", keyUp(kPlayer1Y)}));
}

TEST_F(TurboTest, CounterZeroIsAPlainHold) {
  receive(player1, buttons(0x0F), kClient);
  TurboPasses worker = passesOf(player1);
  recording.clear();
  for (int pass = 0; pass < 40; ++pass) {
    worker.run();
  }
  EXPECT_TRUE(recording.described(false).empty());
}

TEST_F(TurboTest, ButtonsTakeTheirTurnsInOrder) {
  setRates(4, 3, 2, 1);
  // B, X and A disarmed: their pulses' presses let the dispatch's press go all the same, so
  // every pulse is a fresh press.
  receive(player1, buttons(0x0F), kClient);
  for (int face = 1; face < kFaceButtons; ++face) {
    player1->turbo().disarm(face);
  }
  TurboPasses worker = passesOf(player1);
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{keyUp(0x2A), keyDown(0x2A), keyUp(0x2A), keyUp(0x12),
                                      keyDown(0x12), keyUp(0x12), keyUp(0x2D), keyDown(0x2D),
                                      keyUp(0x2D), keyUp(0x2E), keyDown(0x2E), keyUp(0x2E)}));
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(), (std::vector<std::string>{keyDown(0x2A), keyUp(0x2A)}));
}

TEST_F(TurboTest, ReleaseEndsThePulsesAndTheNextPressArmsAgain) {
  setRates(0, 0, 0, 4);
  receive(player1, buttons(0x01), kClient);
  TurboPasses worker = passesOf(player1);
  worker.run();
  receive(player1, buttons(0), kClient);
  recording.clear();
  worker.run();
  worker.run();
  EXPECT_TRUE(recording.described().empty());
  receive(player1, buttons(0x01), kClient);
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{keyUp(kPlayer1A), keyDown(kPlayer1A), keyUp(kPlayer1A)}));
}

// Whatever ended the output, no pulse presses the button again afterwards.
TEST_F(TurboTest, NoPulseAfterTheOutputWasLetGo) {
  struct Row {
    const char* name;
    void (*end)(ButtonMapper& mapper);
  };
  const Row rows[] = {
      {"goodbye", [](ButtonMapper& mapper) { mapper.releaseSender(kClient); }},
      {"stop", [](ButtonMapper& mapper) { mapper.releaseHeldOutput(); }},
      {"switch to joystick", [](ButtonMapper& mapper) { mapper.enterJoystickMode(); }},
      {"switch to keyboard", [](ButtonMapper& mapper) { mapper.leaveJoystickMode(); }},
  };
  recording.setAcquireResult(1, true);
  setRates(4, 4, 0, 0);
  for (const Row& row : rows) {
    player1 = makePlayer(1);
    player1.previous = {};
    receive(player1, buttons(0x0C), kClient);
    TurboPasses worker = passesOf(player1);
    worker.run();
    row.end(*player1);
    recording.clear();
    for (int pass = 0; pass < 5; ++pass) {
      worker.run();
    }
    EXPECT_TRUE(recording.described().empty()) << row.name;
    EXPECT_FALSE(player1->turbo().held(0)) << row.name;
    EXPECT_FALSE(player1->turbo().held(1)) << row.name;
  }
}

// A pulse presses under the port of the client holding the button, so a datagram of another
// client cannot become its owner and refuse the real owner's release.
TEST_F(TurboTest, PulsesKeepTheOwnersPort) {
  setRates(0, 4, 0, 0);
  receive(player1, buttons(0x04), kClient);
  // Another client's datagram with B set as well, and Up of its own.
  receive(player1, buttons(0x84), kOtherClient);
  TurboPasses worker = passesOf(player1);
  worker.run();
  worker.run();
  EXPECT_EQ(player1->ownerPort(kB), kClient);
  // The owner's release is accepted: no set-back into the previous copy, no more pulses.
  receive(player1, buttons(0x80), kClient);
  EXPECT_EQ(player1.previous[1], 0x80);
  EXPECT_FALSE(player1->turbo().held(1));
  recording.clear();
  worker.run();
  EXPECT_TRUE(recording.described().empty());
}

TEST_F(TurboTest, JoystickModePulsesTheJoystickBit) {
  recording.setAcquireResult(1, true);
  player1->enterJoystickMode();
  setRates(0, 0, 4, 0);
  receive(player1, buttons(0x02), kClient);
  TurboPasses worker = passesOf(player1);
  recording.clear();
  worker.run();
  EXPECT_EQ(recording.described(),
            (std::vector<std::string>{joystickReport(1, 0), joystickReport(1, 0x40),
                                      joystickReport(1, 0)}));
}

TEST_F(TurboTest, PlayersPulseIndependentlyEachWithItsOwnTick) {
  setRates(0, 0, 0, 2);
  receive(player1, buttons(0x01), kClient);
  receive(player2, buttons(0x01), kClient);
  TurboPasses first = passesOf(player1);
  TurboPasses second = passesOf(player2);
  first.run();  // the first worker starts one pass earlier
  std::vector<int> firstPulses;
  std::vector<int> secondPulses;
  for (int pass = 1; pass < 12; ++pass) {
    recording.clear();
    first.run();
    second.run();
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
