// The MouseMover thread and the one MouseAssist driven from several threads at once: what
// ThreadSanitizer runs.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mapping/analog_sticks.h"
#include "net/pad_packet.h"
#include "tests/mapping/pointer/pointer_fixture.h"
#include "tests/support/eventually.h"

namespace vorlap::testing {
namespace {

using namespace std::chrono_literals;

class PointerThreadsTest : public PointerTest {
 protected:
  std::size_t countOf(PlatformCall::Kind kind) const { return callsOf(kind).size(); }
  void setUpMotion(std::uint8_t flags, int x, int y) { assist.setUpMotion(flags, x, y, {}); }
};

TEST_F(PointerThreadsTest, MoverSleepsOnlyWhileAMotionRuns) {
  recording.setRealTime(true);
  std::thread mover([&] { assist.runMover(); });

  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(countOf(PlatformCall::kSleepUntil), 0u) << "the idle mover ticked";

  setUpMotion(0, 156, 0);
  EXPECT_TRUE(eventually([&] { return countOf(PlatformCall::kMoveRelative) >= 3; }, 5s));
  for (const std::string& call : callsOf(PlatformCall::kMoveRelative)) {
    EXPECT_EQ(call, move(18, 0));
  }

  assist.stopMotion();
  const std::size_t moves = countOf(PlatformCall::kMoveRelative);
  const std::size_t sleeps = countOf(PlatformCall::kSleepUntil);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(countOf(PlatformCall::kMoveRelative), moves);
  // At most the sleep of the tick that was running when the motion stopped.
  EXPECT_LE(countOf(PlatformCall::kSleepUntil), sleeps + 1);

  assist.quit.store(true);
  mover.join();
}

// A backend on which every relative move takes 3 ms of virtual time, and the sixth one 40 ms
// (a machine that was suspended); the mover is told to quit after 12 ticks.
class SlowMoves : public RecordingPlatform {
 public:
  void moveRelative(int dx, int dy) override {
    RecordingPlatform::moveRelative(dx, dy);
    sleepMs(++moves_ == 6 ? 40 : 3);
  }
  void sleepUntilUs(std::int64_t deadline) override {
    RecordingPlatform::sleepUntilUs(deadline);
    if (++ticks_ == 12) {
      assist->quit.store(true);
    }
  }
  MouseAssist* assist = nullptr;

 private:
  int moves_ = 0;
  int ticks_ = 0;
};

// 64 ticks a second, each at a deadline a period after the one before: the wait after a tick
// is what is left of the period once the tick's work is done. A tick that ends more than a
// period late is followed by one tick at once, not by a burst that makes up for the lost
// time.
TEST(MouseMoverTicks, At64HzDeadlinesWhateverEachTickTakes) {
  ASSERT_EQ(kMoverTickUs, 1000000 / 64);
  SlowMoves platform;
  Switches switches;
  Configuration configuration;
  MouseAssist assist(platform, switches, configuration);
  platform.assist = &assist;
  assist.setUpMotion(0, 156, 0, {});
  std::thread mover([&] { assist.runMover(); });
  mover.join();
  std::vector<std::string> waits;
  for (const PlatformCall& call : platform.calls()) {
    if (call.kind == PlatformCall::kSleepUntil) {
      waits.push_back(describe(call));
    }
  }
  const std::string normal = "sleepUntil +" + std::to_string(kMoverTickUs - 3000) + "us";
  std::vector<std::string> expected(12, normal);
  expected[5] = "sleepUntil +0us";
  EXPECT_EQ(waits, expected);
}

TEST_F(PointerThreadsTest, QuitEndsAMoverThatWaitsOrMoves) {
  recording.setRealTime(true);
  // The mover's end is seen through a flag it sets on its way out, waited for with a bound,
  // so a mover that misses the quit fails the test instead of hanging it.
  const auto endsWithin = [](MouseAssist& record, const std::function<void()>& beforeQuit) {
    std::atomic<bool> ended{false};
    std::thread mover([&] {
      record.runMover();
      ended.store(true);
    });
    beforeQuit();
    record.quit.store(true);
    const bool seen = eventually([&] { return ended.load(); });
    if (!seen) {
      record.quit.store(true);
    }
    mover.join();
    return seen;
  };
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving" : "waiting");
    auto record = std::make_unique<MouseAssist>(recording, switches, configuration);
    EXPECT_TRUE(endsWithin(*record, [&] {
      if (moving) {
        record->setUpMotion(0, 50, 0, {});
        ASSERT_TRUE(eventually([&] {
          const std::vector<PlatformCall> calls = recording.calls();
          return std::any_of(calls.begin(), calls.end(), [](const PlatformCall& call) {
            return call.kind == PlatformCall::kMoveRelative;
          });
        }));
      }
      std::this_thread::sleep_for(10ms);
    }));
  }
  // Set before the thread runs, the flag is not lost.
  assist.quit.store(true);
  std::atomic<bool> ended{false};
  std::thread late([&] {
    mouseMover(assist);
    ended.store(true);
  });
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  late.join();
}

TEST_F(PointerThreadsTest, EachSetUpIsSeenWhole) {
  recording.setRealTime(true);
  std::thread mover([&] { assist.runMover(); });
  setUpMotion(0, 156, 0);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const MotionState s = assist.motion();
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
          setUpMotion(0, 156, 0);
        } else {
          setUpMotion(kNegativeX | kNegativeY, 11, 11);
        }
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  done = true;
  reader.join();
  assist.quit.store(true);
  mover.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(PointerThreadsTest, ScansOfBothPlayersShareTheClickSpacing) {
  recording.setScreen(1920, 1080, {});
  recording.setPixel(520, 480, 0x445566);
  recording.setCursor(500, 500);
  configuration.colourList.colours[0].store(0x445566);
  configuration.colourList.count.store(1);

  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        assist.detectColour();
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  // Virtual time: the scans fall within one second, so only the first one clicks.
  const std::vector<std::string> buttons = callsOf(PlatformCall::kMouseButton);
  EXPECT_EQ(buttons, (std::vector<std::string>{kLeftDown, kLeftUp}));
  EXPECT_EQ(countOf(PlatformCall::kSetCursor), 40u);
}

// Each append checks the file and writes its line as one step: the same colours appended
// from both players' threads end up once each, on lines of their own.
TEST_F(PointerThreadsTest, AppendsOfBothPlayersAddEachColourOnce) {
  ScratchDirectory directory;
  const std::string path = directory.path() + "/config_color.txt";
  constexpr unsigned kColours = 40;
  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&, player] {
      for (unsigned n = 0; n < kColours; ++n) {
        appendColour(path, 0x100000u + (player == 0 ? n : kColours - 1 - n));
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  std::vector<std::string> lines;
  const std::string text = directory.read("config_color.txt");
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << text;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (unsigned n = 0; n < kColours; ++n) {
    char line[16];
    std::snprintf(line, sizeof line, "%x", 0x100000u + n);
    expected.push_back(line);
  }
  EXPECT_EQ(lines, expected);
}

TEST_F(PointerThreadsTest, CapturesOfBothPlayersAppendTheColourOnce) {
  ScratchDirectory directory;
  configuration.setColourFile(directory.path() + "/config_color.txt");
  recording.setScreen(1920, 1080, {});
  recording.setPixel(100, 100, 0x2233FF);
  recording.setCursor(100, 100);

  std::vector<std::thread> players;
  for (int player = 0; player < 2; ++player) {
    players.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        assist.captureColour();
      }
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  EXPECT_EQ(directory.read("config_color.txt"), "2233ff\n");
}

// Both players, the MouseMover and a reload at once on the program's one record.
TEST_F(PointerThreadsTest, BothPlayersDriveThePointerAtOnce) {
  recording.setRealTime(true);
  recording.setScreen(640, 480, {});
  recording.setForegroundRect({0, 0, 640, 480});
  recording.setAcquireResult(2, true);
  switches.padToMouse.store(1);
  switches.padDetectColor.store(1);
  switches.padLclick.store(0);
  ScratchDirectory directory;
  directory.write("config_color.txt", "0\n");

  std::thread mover([&] { assist.runMover(); });

  std::unique_ptr<ButtonMapper> first = makeMapper(1);
  std::unique_ptr<ButtonMapper> second = makeMapper(2);
  // Player 2 once more, in joystick mode: its sticks set axes and move no pointer.
  std::unique_ptr<ButtonMapper> joystick = makeMapper(2);
  joystick->enterJoystickMode();
  recording.clear();
  std::thread sticks([&] {
    for (int i = 0; i < 100; ++i) {
      const auto x = static_cast<std::uint8_t>(i % 156);
      const std::array<std::uint8_t, kPacketSize> pad{kCirclePadPacket, 0, x, x, 0};
      handleCirclePad(*first, assist, pad.data());
      const std::array<std::uint8_t, kPacketSize> stick{kCStickPacket, kNegativeX, x, 40, 0};
      handleCStick(*first, assist, stick.data(), 1);
    }
  });
  std::thread buttons([&] {
    for (int i = 0; i < 100; ++i) {
      const int code = i % 2 == 0 ? kR1 : kRight;
      if (i % 4 < 2) {
        second->press(code, 2, 0);
      } else {
        second->release(code, 2, 0);
      }
    }
  });
  std::thread axes([&] {
    for (int i = 0; i < 100; ++i) {
      const std::array<std::uint8_t, kPacketSize> stick{kCStickPacket, 0,
                                                        static_cast<std::uint8_t>(i), 0, 0};
      handleCStick(*joystick, assist, stick.data(), 3);
    }
  });
  for (int i = 0; i < 20; ++i) {
    loadConfiguration(configuration, directory.path());
  }
  sticks.join();
  buttons.join();
  axes.join();
  assist.quit.store(true);
  mover.join();

  EXPECT_EQ(configuration.colourList.count.load(), 1);
  EXPECT_EQ(countOf(PlatformCall::kScreenPixels), 100u);
  EXPECT_EQ(countOf(PlatformCall::kUpdate), 100u);
}

}  // namespace
}  // namespace vorlap::testing
