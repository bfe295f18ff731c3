// The MouseMover thread and the one MouseAssist driven from several threads at once: what
// ThreadSanitizer runs.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"
#include "tests/support/eventually.h"
#include "win/mapping/analog_sticks.h"

namespace vorlap::testing {
namespace {

using namespace std::chrono_literals;

class PointerThreadsTest : public PointerTest {
 protected:
  std::size_t countOf(PlatformCall::Kind kind) const { return callsOf(kind).size(); }

  std::unique_ptr<MouseAssist> assist = std::make_unique<MouseAssist>();
};

TEST_F(PointerThreadsTest, MoverSleepsOnlyWhileAMotionRuns) {
  recording.setRealTime(true);
  std::thread mover([&] { assist->runMover(); });

  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(countOf(PlatformCall::kSleep), 0u) << "the idle mover ticked";

  assist->setUpMotion(0, 156, 0);
  EXPECT_TRUE(eventually([&] { return countOf(PlatformCall::kMoveRelative) >= 3; }, 5s));
  for (const std::string& call : callsOf(PlatformCall::kMoveRelative)) {
    EXPECT_EQ(call, move(18, 0));
  }

  assist->stopMotion();
  const std::size_t moves = countOf(PlatformCall::kMoveRelative);
  const std::size_t sleeps = countOf(PlatformCall::kSleep);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(countOf(PlatformCall::kMoveRelative), moves);
  // At most the sleep of the tick that was running when the motion stopped.
  EXPECT_LE(countOf(PlatformCall::kSleep), sleeps + 1);

  assist->quit = true;
  mover.join();
}

TEST_F(PointerThreadsTest, QuitEndsAMoverThatWaitsOrMoves) {
  recording.setRealTime(true);
  for (const bool moving : {false, true}) {
    auto record = std::make_unique<MouseAssist>();
    std::thread mover([&] { record->runMover(); });
    if (moving) {
      record->setUpMotion(0, 50, 0);
    }
    std::this_thread::sleep_for(10ms);
    record->quit.store(true);
    mover.join();
    EXPECT_TRUE(record->quit.load());
  }
  // Set before the thread runs, the flag is not lost.
  assist->quit = true;
  std::thread late([&] { assist->runMover(); });
  late.join();
}

TEST_F(PointerThreadsTest, EachSetUpIsSeenWhole) {
  recording.setRealTime(true);
  std::thread mover([&] { assist->runMover(); });
  assist->setUpMotion(0, 156, 0);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const MotionState s = assist->motion();
      const bool fast = s.stickX == 156 && s.stepX == 18 && s.stepY == 18 && s.moveDivider == 1 &&
                        s.slopeRatio == 0.0f;
      const bool slow = s.stickX == -11 && s.stickY == -11 && s.stepX == -2 && s.stepY == 2 &&
                        s.moveDivider == 50 && s.slopeRatio == 1.0f;
      if (!fast && !slow) {
        torn.fetch_add(1);
      }
    }
  });
  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&, player] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + player) % 2 == 0) {
          assist->setUpMotion(0, 156, 0);
        } else {
          assist->setUpMotion(kNegativeX | kNegativeY, 11, 11);
        }
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  done = true;
  reader.join();
  assist->quit = true;
  mover.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(PointerThreadsTest, ScansOfBothPlayersShareTheClickSpacing) {
  recording.setScreen(1920, 1080, {});
  recording.setPixel(520, 480, 0x445566);
  recording.setCursor(500, 500);
  assist->colours[0].store(0x445566);
  assist->colourCount.store(1);

  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        assist->detectColour();
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  // Virtual time: the scans fall within one second, so only the first one clicks.
  const std::vector<std::string> buttons = callsOf(PlatformCall::kMouseButton);
  EXPECT_EQ(buttons, (std::vector<std::string>{"mouse 0x8002", "mouse 0x8004"}));
  EXPECT_EQ(countOf(PlatformCall::kSetCursor), 40u);
}

TEST_F(PointerThreadsTest, CapturesOfBothPlayersAppendWholeLines) {
  ScratchDirectory directory;
  WorkingDirectory inside(directory.path());
  recording.setScreen(1920, 1080, {});
  recording.setPixel(100, 100, 0x2233FF);
  recording.setCursor(100, 100);

  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&] {
      ScreenPoint saved{0, 0};
      for (int i = 0; i < 50; ++i) {
        assist->captureColour(saved);
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    expected += "2233ff\n";
  }
  EXPECT_EQ(directory.read("config_color.txt"), expected);
}

// Both players, the MouseMover and a reload at once on the program's one record.
TEST_F(PointerThreadsTest, BothPlayersDriveThePointerAtOnce) {
  recording.setRealTime(true);
  recording.setScreen(640, 480, {});
  recording.setForegroundRect({0, 0, 640, 480});
  switches().padToMouse.store(1);
  switches().padDetectColor.store(1);
  switches().padLclick.store(0);
  ScratchDirectory directory;
  directory.write("config_color.txt", "0\n");

  MouseAssist& shared = mouseAssist();
  shared.quit = false;
  std::thread mover([&] { shared.runMover(); });

  PlayerSlot first(1);
  PlayerSlot second(2);
  std::thread sticks([&] {
    for (int i = 0; i < 100; ++i) {
      const auto x = static_cast<std::uint8_t>(i % 156);
      const std::array<std::uint8_t, kPacketSize> pad{kCirclePadPacket, 0, x, x, 0};
      handleCirclePad(first, pad.data());
      const std::array<std::uint8_t, kPacketSize> stick{kCStickPacket, kNegativeX, x, 40, 0};
      handleCStick(first, stick.data());
    }
  });
  std::thread buttons([&] {
    for (int i = 0; i < 100; ++i) {
      std::lock_guard<std::mutex> guard(second.mapper.mutex);
      second.mapper.held[kR1].store(i % 4 < 2 ? 1 : 0);
      second.mapper.held[kRight].store(i % 2);
      updateButtonMouse(second.mapper);
    }
  });
  std::thread joystick([&] {
    second.mapper.joystickMode.store(1);
    for (int i = 0; i < 100; ++i) {
      const std::array<std::uint8_t, kPacketSize> stick{kCStickPacket, 0,
                                                        static_cast<std::uint8_t>(i), 0, 0};
      handleCStick(second, stick.data());
    }
  });
  for (int i = 0; i < 20; ++i) {
    shared.loadConfiguration(directory.path());
  }
  sticks.join();
  buttons.join();
  joystick.join();
  shared.quit = true;
  mover.join();
  shared.quit = false;

  EXPECT_EQ(shared.colourCount.load(), 1);
  EXPECT_EQ(countOf(PlatformCall::kScreenPixels), 100u);
  EXPECT_EQ(countOf(PlatformCall::kUpdate), 100u);
}

}  // namespace
}  // namespace vorlap::testing
