// Datagram handling and turbo of the keyboard-only servers, through a recording key output.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/keyboard_slot.h"
#include "mapping/turbo.h"
#include "net/pad_packet.h"
#include "tests/engine/keyboard_slot/recording_keys.h"

namespace vorlap::keyboard {
namespace {

using testing::down;
using testing::KeyEvent;
using testing::RecordingKeys;
using testing::up;
using Datagram = std::vector<std::uint8_t>;

constexpr SenderId kClient = SenderId::udp(0x0100007F, 40000);

// A slot with its output open and its engine not started: send() hands the datagram over in the
// calling thread, so a test can look at the key events as soon as it returns. The slot is declared
// last because it is built on the keys and counters.
class SlotTest : public ::testing::Test {
 protected:
  SlotTest() : slot(2001, "2001", keys, counters) { slot.openOutput(); }

  void send(const Datagram& datagram, const SenderId& sender = kClient) {
    slot.engine().deliver(datagram.data(), datagram.size(), sender);
  }

  RecordingKeys keys;
  TurboCounters counters;
  KeyboardSlot slot;
};

// The datagrams go in order to a fresh slot, and `expected` is the whole list of events, so one
// event too many fails as well.
struct DatagramCase {
  const char* name;
  std::vector<Datagram> datagrams;
  std::vector<KeyEvent> expected;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const DatagramCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in ::testing::Test a
// second time beside SlotTest's.
class DatagramHandlingTest : public SlotTest, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(DatagramHandlingTest, SendsOneEventPerEdgeInWireOrder) {
  for (const Datagram& datagram : GetParam().datagrams) {
    send(datagram);
  }
  EXPECT_EQ(keys.events(), GetParam().expected);
}

// Codes run from 0 at bit 7 of byte 1 to 7 at its bit 0, then from 8 at bit 7 of byte 2 to 13 at
// its bit 2. So 0x09 in byte 1 is codes 4 and 7, kY and kA, and releases follow code order as
// presses do. In the short case byte 2 keeps 0x04 from the datagram before, so kR2 stays down and
// only kUp is released. In the five-byte case 0xFF and 0x02 lie past the third byte and press
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Edges, DatagramHandlingTest,
    ::testing::Values(
        DatagramCase{"AAndYTogetherSendYFirst", {{'a', 0x09, 0x00}}, {down(kY), down(kA)}},
        DatagramCase{"ReleasesFollowWireOrderToo",
                     {{'a', 0x09, 0x00}, {'a', 0x00, 0x00}},
                     {down(kY), down(kA), up(kY), up(kA)}},
        DatagramCase{"AllFourteenButtonsByte1Bit7First",
                     {{'a', 0xFF, 0xFC}},
                     {down(0), down(1), down(2), down(3), down(4), down(5), down(6), down(7),
                      down(8), down(9), down(10), down(11), down(12), down(13)}},
        DatagramCase{"Byte2Bits1And0SendNothing", {{'a', 0x00, 0x03}, {'a', 0x00, 0x01}}, {}},
        DatagramCase{"RepeatedDatagramSendsNothingMore",
                     {{'a', 0x80, 0x00}, {'a', 0x80, 0x00}, {'a', 0x80, 0x00}},
                     {down(kUp)}},
        DatagramCase{"AnalogAndDisconnectDatagramsReadAsButtonBits",
                     {{'b', 0x01, 0x80, 0x10}, {'c', 0x01, 0x80, 0x20}, {'z', 0x00, 0x00}},
                     {down(kA), down(kL1), up(kA), up(kL1)}},
        DatagramCase{"OneByteDatagramChangesOnlyByte0", {{'a', 0x80, 0x00}, {'b'}}, {down(kUp)}},
        DatagramCase{"ShortDatagramKeepsTheRestOfTheBuffer",
                     {{'a', 0x80, 0x04}, {'a', 0x00}},
                     {down(kUp), down(kR2), up(kUp)}},
        DatagramCase{"FiveByteDatagramIsCutToThree",
                     {{'a', 0x00, 0x00, 0xFF, 0xFF}, {'a', 0x10, 0x00, 0x00, 0x02}},
                     {down(kRight)}},
        DatagramCase{"FirstAllZeroDatagramIsIgnored", {{0, 0, 0}}, {}}),
    [](const ::testing::TestParamInfo<DatagramCase>& info) { return info.param.name; });

// 0x0F is the four face buttons, codes 4 to 7. A face stays armed after its release; the first
// pulse is what disarms it.
TEST_F(SlotTest, FaceButtonsSetHeldAndArmedAndReleaseClearsOnlyHeld) {
  send({'a', 0x0F, 0x00});
  for (int face = 0; face < kFaceButtons; ++face) {
    EXPECT_EQ(slot.turbo().held(face), true) << face;
    EXPECT_EQ(slot.turbo().armed(face), true) << face;
  }
  send({'a', 0x00, 0x00});
  for (int face = 0; face < kFaceButtons; ++face) {
    EXPECT_EQ(slot.turbo().held(face), false) << face;
    EXPECT_EQ(slot.turbo().armed(face), true) << face;
  }
}

TEST_F(SlotTest, ClosingTheOutputReleasesHeldKeysAndIgnoresDatagramsUntilReopened) {
  send({'a', 0x41, 0x80});
  keys.clear();
  slot.closeOutput();
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{up(kDown), up(kA), up(kL1)}));
  // Then the wait for the desktop to take them, as the process may end next.
  EXPECT_EQ(keys.finishes(), std::vector<std::size_t>{3});
  EXPECT_EQ(slot.turbo().held(kA - kFirstFaceCode), false);

  keys.clear();
  send({'a', 0x80, 0x00});
  EXPECT_TRUE(keys.events().empty());

  // The client still holds its buttons after a restart: they are pressed afresh.
  slot.openOutput();
  // The same bits as before the close give key downs again, so the close must have forgotten them.
  // No up(kUp) comes with them, which shows that the 0x80 sent while closed was not remembered
  // either.
  send({'a', 0x41, 0x80});
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{down(kDown), down(kA), down(kL1)}));
}

TEST_F(SlotTest, ClosingWithNothingHeldSendsNothing) {
  send({'a', 0x80, 0x00});
  send({'a', 0x00, 0x00});
  keys.clear();
  slot.closeOutput();
  EXPECT_TRUE(keys.events().empty());
}

// One turbo pass of the slot's worker at `tick`, with `pause` between a pulse's down and up.
template <typename Pause>
void runPass(KeyboardSlot& slot, const TurboCounters& counters, unsigned tick, Pause pause) {
  turboPass(
      slot.turbo(), counters, tick,
      [&slot](int face, bool down) { slot.sendKey(kFirstFaceCode + face, down); }, pause);
}

// Runs `passes` turbo passes from tick 0 and returns the index of each pass that pulsed.
std::vector<int> pulsedPasses(KeyboardSlot& slot, const TurboCounters& counters,
                              RecordingKeys& keys, int passes) {
  // A pass counts as pulsed when it added any event, so this tells when pulses come, not how many.
  // The tick restarts at 0 on each call and moves on through nextTurboTick, which brings in the
  // real wrap.
  std::vector<int> pulsed;
  unsigned tick = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const std::size_t before = keys.events().size();
    runPass(slot, counters, tick, [] {});
    if (keys.events().size() != before) {
      pulsed.push_back(pass);
    }
    tick = nextTurboTick(tick);
  }
  return pulsed;
}

struct RateCase {
  double counter;
  std::vector<int> pulsedPasses;  // of passes 0 to 23: one whole cycle and the wrap
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << "counter " << c.counter;
}

class TurboRateTest : public SlotTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TurboRateTest, PulsesOnTheTicksOfItsRateAcrossTheWrap) {
  counters.rate[kB - kFirstFaceCode].store(GetParam().counter);
  send({'a', 0x04, 0x00});
  keys.clear();
  EXPECT_EQ(pulsedPasses(slot, counters, keys, 24), GetParam().pulsedPasses);
}

// Ticks run from 0 to 18, so pass 19 is tick 0 again. Counter 2 pulses on every third tick: passes
// 0 to 18 in threes, then 19 and 22, which are ticks 0 and 3. 2.7 behaves as 2, while 0 and 6 give
// no pulses at all.
INSTANTIATE_TEST_SUITE_P(
    Rates, TurboRateTest,
    ::testing::Values(RateCase{0, {}},
                      // Ticks 0, 5, 10, 15, then 0 again four passes later at the wrap (pass 19).
                      RateCase{1, {0, 5, 10, 15, 19}},
                      RateCase{2, {0, 3, 6, 9, 12, 15, 18, 19, 22}},
                      RateCase{2.7, {0, 3, 6, 9, 12, 15, 18, 19, 22}},
                      RateCase{3, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 19, 21, 23}},
                      RateCase{4, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
                      RateCase{6, {}}));

// At counter 4 both ticks pulse. The press left the key down and the face armed, so pass 0 sends
// three events, the first an extra key up, and pass 1 sends two.
TEST_F(SlotTest, FirstPulseReleasesThePressedKeyThenEveryPulseIsDownPauseUp) {
  counters.rate[kY - kFirstFaceCode].store(4);
  send({'a', 0x08, 0x00});
  keys.clear();
  std::vector<std::size_t> pausedAfter;
  auto pause = [&] { pausedAfter.push_back(keys.events().size()); };
  runPass(slot, counters, 0, pause);
  runPass(slot, counters, 1, pause);
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{up(kY), down(kY), up(kY), down(kY), up(kY)}));
  // Each pause falls between a pulse's key down and its key up.
  EXPECT_EQ(pausedAfter, (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(slot.turbo().armed(kY - kFirstFaceCode), false);
}

TEST_F(SlotTest, OnePassPulsesYThenBThenXThenA) {
  for (auto& rate : counters.rate) {
    rate.store(4);
  }
  send({'a', 0x0F, 0x00});
  keys.clear();
  runPass(slot, counters, 0, [] {});
  EXPECT_EQ(keys.events(),
            (std::vector<KeyEvent>{up(kY), down(kY), up(kY), up(kB), down(kB), up(kB), up(kX),
                                   down(kX), up(kX), up(kA), down(kA), up(kA)}));
}

// The events are not cleared here, so the list holds the plain press and release with a whole
// cycle of 19 passes between them.
TEST_F(SlotTest, CounterAtZeroGivesOneDownAndOneUpAndNoPulses) {
  send({'a', 0x08, 0x00});
  EXPECT_TRUE(pulsedPasses(slot, counters, keys, 19).empty());
  send({'a', 0x00, 0x00});
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{down(kY), up(kY)}));
}

// The counter is read afresh in each pass: at 4, every one of these five would have pulsed.
TEST_F(SlotTest, CounterTurnedToZeroWhileHeldStopsThePulses) {
  counters.rate[kX - kFirstFaceCode].store(4);
  send({'a', 0x02, 0x00});
  runPass(slot, counters, 0, [] {});
  counters.rate[kX - kFirstFaceCode].store(0);
  keys.clear();
  EXPECT_TRUE(pulsedPasses(slot, counters, keys, 5).empty());
}

// The window close ends the process right after closing the output: a pulse under way must
// have sent its key up by then, or the key stays down in the receiving window.
TEST_F(SlotTest, ClosingTheOutputWaitsForAPulseUnderWayToEnd) {
  counters.rate[kY - kFirstFaceCode].store(4);
  send({'a', 0x08, 0x00});
  // Disarming by hand leaves out the first pulse's extra key up, so the pulse below is just a down
  // and an up.
  ASSERT_TRUE(slot.turbo().disarm(kY - kFirstFaceCode));
  keys.clear();
  std::atomic<bool> pausing{false};
  std::atomic<bool> resume{false};
  std::thread worker([&] {
    runPass(slot, counters, 0, [&] {
      pausing.store(true);
      while (!resume.load()) {
        std::this_thread::yield();
      }
    });
  });
  while (!pausing.load()) {
    std::this_thread::yield();
  }
  // closeOutput() blocks this thread until the pulse ends, so another thread has to end the pause.
  // The 50 ms give the close time to begin while the key is still down.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    resume.store(true);
  });
  slot.closeOutput();
  // Copied before the join, to hold only what was sent by the time the close returned: the pulse's
  // down and up, then the close's own up for the button still held.
  const std::vector<KeyEvent> atClose = keys.events();
  worker.join();
  releaser.join();
  EXPECT_EQ(atClose, (std::vector<KeyEvent>{down(kY), up(kY), up(kY)}));
  EXPECT_EQ(keys.events(), atClose) << "nothing after the close";
}

// The face is still armed from its press, so this shows that a pulse needs the button held as
// well.
TEST_F(SlotTest, ReleasedButtonIsNotPulsed) {
  counters.rate[kA - kFirstFaceCode].store(4);
  send({'a', 0x01, 0x00});
  send({'a', 0x00, 0x00});
  keys.clear();
  EXPECT_TRUE(pulsedPasses(slot, counters, keys, 3).empty());
}

}  // namespace
}  // namespace vorlap::keyboard
