// The mapping driven from several threads at once, as the receive loop, the turbo worker and
// the GUI thread do. Run under ThreadSanitizer as well.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mapping/joystick_output.h"
#include "mapping/turbo.h"
#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 8001;

class MappingThreadsTest : public MappingTest {
 protected:
  void SetUp() override { recording.setRealTime(true); }

  // Matches whole lines, so counting "acquire 1" does not pick up longer lines that merely start
  // with it.
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& recorded : recording.described()) {
      n += recorded == line ? 1 : 0;
    }
    return n;
  }
};

// Every argument is derived from the caller's number t, so a report holding values of two callers
// contradicts itself. Caller 3, for example, sends device 2, buttons 3 and axes 3001 to 3004. With
// four callers on two devices, two threads also compete for each device.
TEST_F(MappingThreadsTest, ReportsNeverMixTwoCallersFields) {
  constexpr int kCallers = 4;
  constexpr int kCalls = 500;
  recording.clear();
  std::vector<std::thread> callers;
  for (int t = 1; t <= kCallers; ++t) {
    callers.emplace_back([this, t] {
      for (int i = 0; i < kCalls; ++i) {
        updateJoystick(recording, 1 + t % 2, static_cast<std::uint16_t>(t), 1000 * t + 1,
                       1000 * t + 2, 1000 * t + 3, 1000 * t + 4);
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  const std::vector<PlatformCall> calls = recording.calls();
  // Each call must leave its own record, 4 * 500 = 2000 in total, even though a caller repeats the
  // same values every time.
  ASSERT_EQ(calls.size(), std::size_t(kCallers * kCalls));
  for (const PlatformCall& call : calls) {
    // The buttons field identifies the caller, and the other fields are then checked against it.
    const int t = call.joystick.buttons;
    EXPECT_EQ(call.a, 1 + t % 2);
    EXPECT_EQ(call.joystick.device, 1 + t % 2);
    EXPECT_EQ(call.joystick.axisX, 1000 * t + 1);
    EXPECT_EQ(call.joystick.axisY, 1000 * t + 2);
    EXPECT_EQ(call.joystick.axisXRot, 1000 * t + 3);
    EXPECT_EQ(call.joystick.axisYRot, 1000 * t + 4);
  }
}

// Dispatch, turbo pulses, goodbyes and mode switches on one mapper at once: each press,
// release and mode switch comes out whole, and once all of them have ended nothing is held.
TEST_F(MappingThreadsTest, OutputEventsAreNeverTorn) {
  setEntry(1, 4, 1020);
  // Counter 4 pulses on every tick, which gives the turbo thread the most chances to collide with
  // the others.
  switches.turbo.rate[0].store(4);
  recording.setAcquireResult(1, true);
  ButtonMapper& mapper = *player1;
  std::atomic<bool> done{false};
  std::thread turbo([&] {
    unsigned tick = 0;
    while (!done.load()) {
      turboPass(
          mapper.turbo(), switches.turbo, tick,
          [&](int face, bool down) { mapper.turboKey(face, down); },
          [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      tick = nextTurboTick(tick);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread modes([&] {
    // The flag is read only between complete enter and leave pairs, so this thread always ends
    // after leaving joystick mode.
    while (!done.load()) {
      mapper.enterJoystickMode();
      mapper.leaveJoystickMode();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 300; ++i) {
    receive(player1, buttons(i % 2 == 0 ? 0x08 : 0x00), kClient);
    if (i % 7 == 0) {
      mapper.releaseSender(kClient);
      // The goodbye lets the client's output go, so the stored datagram is set to "no buttons" to
      // match. Otherwise the next datagram would be compared with a press that no longer stands.
      player1.previous = buttons(0);
    }
    if (i % 20 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Both threads must be joined before the final release, because a later pulse or mode switch
  // could produce output after it.
  done.store(true);
  modes.join();
  turbo.join();
  receive(player1, buttons(0), kClient);
  mapper.releaseHeldOutput();

  EXPECT_GT(count(keyDown(0x2A)), 0);
  EXPECT_GT(count("acquire 1"), 0);
  EXPECT_EQ(count(keyDown(0x2A)), count(keyUp(0x2A)));
  const std::vector<std::string> out = recording.described();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The last event gets an empty successor, so a press, release or acquire that ends the
    // recording without its second half fails too.
    const std::string next = i + 1 < out.size() ? out[i + 1] : "";
    if (out[i] == keyDown(0x2A)) {
      EXPECT_EQ(next, kLeftDown) << "after event " << i;
    } else if (out[i] == keyUp(0x2A)) {
      EXPECT_EQ(next, kLeftUp) << "after event " << i;
    } else if (out[i] == "acquire 1") {
      // rfind with position 0 matches only at the start of the string, which makes this a prefix
      // test.
      EXPECT_EQ(next.rfind("update 1", 0), 0u) << "after event " << i;
    }
  }
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.back(), kLeftDown);
}

}  // namespace
}  // namespace vorlap::testing
