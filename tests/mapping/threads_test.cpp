// The mapping driven from several threads at once, as the receive loop, the turbo worker and
// the GUI thread do. Run under ThreadSanitizer as well.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/mapping/mapping_fixture.h"
#include "tests/support/eventually.h"
#include "win/mapping/joystick_output.h"
#include "win/mapping/turbo_worker.h"

namespace vorlap::testing {
namespace {

constexpr std::uint16_t kClient = 8001;

class MappingThreadsTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    recording.setRealTime(true);
  }

  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& recorded : recording.described()) {
      n += recorded == line ? 1 : 0;
    }
    return n;
  }
};

TEST_F(MappingThreadsTest, ReportsNeverMixTwoCallersFields) {
  constexpr int kCallers = 4;
  constexpr int kCalls = 500;
  std::vector<std::thread> callers;
  for (int t = 1; t <= kCallers; ++t) {
    callers.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i) {
        updateJoystick(1 + t % 2, static_cast<std::uint16_t>(t), 1000 * t + 1, 1000 * t + 2,
                       1000 * t + 3, 1000 * t + 4);
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  const std::vector<PlatformCall> calls = recording.calls();
  ASSERT_EQ(calls.size(), std::size_t(kCallers * kCalls));
  for (const PlatformCall& call : calls) {
    const int t = call.joystick.buttons;
    EXPECT_EQ(call.a, 1 + t % 2);
    EXPECT_EQ(call.joystick.device, 1 + t % 2);
    EXPECT_EQ(call.joystick.axisX, 1000 * t + 1);
    EXPECT_EQ(call.joystick.axisY, 1000 * t + 2);
    EXPECT_EQ(call.joystick.axisXRot, 1000 * t + 3);
    EXPECT_EQ(call.joystick.axisYRot, 1000 * t + 4);
  }
}

// Dispatch, turbo pulses and mode switches on one mapper at once: each press, release and
// mode switch comes out whole.
TEST_F(MappingThreadsTest, OutputEventsAreNeverTorn) {
  setEntry(1, 4, 1020);
  switches().turboY.store(4);
  recording.setAcquireResult(1, true);
  PlayerSlot& slot = *slot1;
  auto run = std::make_shared<SlotRun>();
  std::thread turbo(turboWorker, std::ref(slot), run);
  std::atomic<bool> done{false};
  std::thread modes([&] {
    while (!done.load()) {
      slot.mapper.enterJoystickMode();
      slot.mapper.leaveJoystickMode();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 300; ++i) {
    receive(slot, buttons(i % 2 == 0 ? 0x08 : 0x00), kClient);
    if (i % 20 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  done.store(true);
  run->requestStop();
  modes.join();
  turbo.join();

  EXPECT_GT(count(keyDown(0x2A)), 0);
  EXPECT_GT(count("acquire 1"), 0);
  const std::vector<std::string> out = recording.described();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string next = i + 1 < out.size() ? out[i + 1] : "";
    if (out[i] == keyDown(0x2A)) {
      EXPECT_EQ(next, "mouse 0x8002") << "after event " << i;
    } else if (out[i] == keyUp(0x2A)) {
      EXPECT_EQ(next, "mouse 0x8004") << "after event " << i;
    } else if (out[i] == "acquire 1") {
      EXPECT_EQ(next.rfind("update 1", 0), 0u) << "after event " << i;
    }
  }
}

TEST_F(MappingThreadsTest, BothPlayersPulseUntilTheirRunsStop) {
  switches().turboA.store(4);
  receive(*slot1, buttons(0x01), kClient);
  receive(*slot2, buttons(0x01), kClient);
  auto run1 = std::make_shared<SlotRun>();
  auto run2 = std::make_shared<SlotRun>();
  std::thread first(turboWorker, std::ref(*slot1), run1);
  std::thread second(turboWorker, std::ref(*slot2), run2);
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x2E)) >= 4; }));
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x34)) >= 4; }));

  // Stopping player 1's run ends its worker only.
  run1->requestStop();
  first.join();
  const int firstPulses = count(keyDown(0x2E));
  const int secondPulses = count(keyDown(0x34));
  EXPECT_TRUE(eventually([&] { return count(keyDown(0x34)) >= secondPulses + 2; }));
  EXPECT_EQ(count(keyDown(0x2E)), firstPulses);
  run2->requestStop();
  second.join();
}

}  // namespace
}  // namespace vorlap::testing
