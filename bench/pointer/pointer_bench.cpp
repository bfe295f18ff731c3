// The cost of one colour scan and of one configuration load, each beside its floor: the
// capture and one comparison a pixel, and the four files read without being parsed. And the
// pointer's speed in pixels a second: the real MouseMover thread on the system's clock, for
// each "speed" of the direction pad and each row of the stick speed table.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/beside_floor.h"
#include "log/event_log.h"
#include "mapping/button_mapper.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "platform/recording_platform.h"
#include "platform/system_clock.h"

namespace vorlap {
namespace {

// The recording backend without its recording for the calls of a scan, so that millions of
// iterations keep no history; the screen is a copy of a prepared square.
class ScreenPlatform : public RecordingPlatform {
 public:
  ScreenPlatform() : square_(kCaptureBytes) {}
  ScreenPoint cursorPosition() override { return {500, 500}; }
  void setCursorPosition(int, int) override {}
  ScreenRect desktopRect() override { return {0, 0, 1920, 1080}; }
  ScreenRect screenArea() override { return {0, 0, 1920, 1080}; }
  void screenPixels(int, int, int width, int height, std::uint8_t* pixels) override {
    std::memcpy(pixels, square_.data(), static_cast<std::size_t>(width) * height * 4);
  }
  std::vector<std::uint8_t> square_;
};

// A varied screen of blue-green-red pixels that none of the colours is near.
void paint(std::vector<std::uint8_t>& square) {
  for (std::size_t i = 0; i < square.size(); i += 4) {
    square[i] = static_cast<std::uint8_t>(i * 7);
    square[i + 1] = static_cast<std::uint8_t>(i * 13);
    square[i + 2] = 255;
  }
}

void configureColours(ColourList& list, int count) {
  for (int n = 0; n < count; ++n) {
    // Red at most 120: at least 135 away from every pixel's red.
    list.colours[n].store((n * 37 % 256) << 16 | (n * 91 % 256) << 8 | (n * 2));
  }
  list.count.store(count);
}

// The whole square searched without a match: the worst case.
void BM_ColourScanNoMatch(benchmark::State& state) {
  ScreenPlatform screen;
  paint(screen.square_);
  Switches switches;
  Configuration configuration;
  auto assist = std::make_unique<MouseAssist>(screen, switches, configuration);
  configureColours(configuration.colourList, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    assist->detectColour();
  }
  state.SetItemsProcessed(state.iterations() * kCaptureSide * kCaptureSide);
}
BENCHMARK(BM_ColourScanNoMatch)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// Every pixel near 49 of the colours and matching none until the last pixel: each pixel
// has 49 candidates for the exact comparison. The pixels cycle through `distinct` colours.
void BM_ColourScanDenseCandidates(benchmark::State& state) {
  const int distinct = static_cast<int>(state.range(0));
  ScreenPlatform screen;
  for (std::size_t i = 0; i < screen.square_.size(); i += 4) {
    screen.square_[i] = static_cast<std::uint8_t>(100 + (i / 4) % distinct);
    screen.square_[i + 1] = 100;
    screen.square_[i + 2] = 100;
  }
  std::uint8_t* last = screen.square_.data() + kCaptureBytes - 4;
  last[0] = last[1] = last[2] = 50;
  Switches switches;
  switches.padLclick.store(0);
  Configuration configuration;
  auto assist = std::make_unique<MouseAssist>(screen, switches, configuration);
  // Blue 109, green and red 106 to 109: 6 to 9 away on every channel, a distance of at
  // least 10.39; the last colour is exact only at the final pixel.
  ColourList& list = configuration.colourList;
  for (int n = 0; n < 49; ++n) {
    list.colours[n].store(109 << 16 | (106 + n % 4) << 8 | (106 + n / 4 % 4));
  }
  list.colours[49].store(50 << 16 | 50 << 8 | 50);
  list.count.store(50);
  for (auto _ : state) {
    assist->detectColour();
  }
}
BENCHMARK(BM_ColourScanDenseCandidates)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The four files at their caps, in a scratch folder: 20 positions, 2 x 60 press values, 50
// colours.
class ConfigFolder {
 public:
  ConfigFolder() {
    char pattern[] = "/tmp/vorlap-bench-XXXXXX";
    directory_ = mkdtemp(pattern);
    std::string clicks, press, colours;
    for (int n = 0; n < 20; ++n) {
      clicks += std::to_string(n * 10) + "," + std::to_string(n * 20) + "\r\n";
    }
    for (int n = 0; n < 60; ++n) {
      press += "# entry " + std::to_string(n) + "\n" + std::to_string(n + 2) + "\n";
    }
    for (int n = 0; n < 50; ++n) {
      char line[16];
      std::snprintf(line, sizeof line, "%x\n", n * 0x10203);
      colours += line;
    }
    const std::string texts[] = {clicks, press, press, colours};
    for (int n = 0; n < 4; ++n) {
      std::ofstream(path(n), std::ios::binary) << texts[n];
    }
  }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;
  ~ConfigFolder() {
    for (int n = 0; n < 4; ++n) {
      std::remove(path(n).c_str());
    }
    rmdir(directory_.c_str());
  }
  const std::string& directory() const { return directory_; }
  std::string path(int n) const {
    static const char* const kNames[] = {"config_click.txt", "config_press1.txt",
                                         "config_press2.txt", "config_color.txt"};
    return directory_ + "/" + kNames[n];
  }

 private:
  std::string directory_;
};

void BM_ConfigLoad(benchmark::State& state) {
  const ConfigFolder folder;
  eventLog().setEchoToStderr(false);
  Configuration configuration;
  for (auto _ : state) {
    loadConfiguration(configuration, folder.directory());
  }
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

// The floor of a load: the same files read whole, nothing parsed.
void BM_ConfigReadFloor(benchmark::State& state) {
  const ConfigFolder folder;
  for (auto _ : state) {
    for (int n = 0; n < 4; ++n) {
      std::ifstream file(folder.path(n), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
      benchmark::DoNotOptimize(text.data());
    }
  }
}
BENCHMARK(BM_ConfigReadFloor)->Unit(benchmark::kMicrosecond);

// The floor of a scan: the same capture, then each pixel compared once with one colour.
void BM_ColourScanFloor(benchmark::State& state) {
  ScreenPlatform screen;
  paint(screen.square_);
  std::vector<std::uint8_t> pixels(kCaptureBytes);
  for (auto _ : state) {
    screen.screenPixels(400, 400, kCaptureSide, kCaptureSide, pixels.data());
    int matches = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      matches += pixels[i] == 50 && pixels[i + 1] == 50 && pixels[i + 2] == 50;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * kCaptureSide * kCaptureSide);
}
BENCHMARK(BM_ColourScanFloor)->Unit(benchmark::kMicrosecond);

// The system's clock and sleeps, and a pointer that only adds up the moves it is given.
class MovingPlatform : public SystemClockPlatform {
 public:
  void keyDown(std::uint16_t) override {}
  void keyUp(std::uint16_t) override {}
  void mouseButton(MouseButton, bool) override {}
  ScreenPoint cursorPosition() override { return {960, 540}; }
  void setCursorPosition(int, int) override {}
  void moveRelative(int dx, int dy) override {
    x.fetch_add(dx);
    y.fetch_add(dy);
  }
  bool foregroundWindowRect(ScreenRect& rect) override {
    rect = {0, 0, 1920, 1080};
    return true;
  }
  ScreenRect desktopRect() override { return {0, 0, 1920, 1080}; }
  ScreenRect screenArea() override { return {0, 0, 1920, 1080}; }
  void screenPixels(int, int, int, int, std::uint8_t*) override {}
  Joystick& joystick() override { return joystick_; }

  std::atomic<long> x{0};
  std::atomic<long> y{0};

 private:
  NoJoystick joystick_;
};

constexpr auto kRun = std::chrono::seconds(2);

// Runs the MouseMover for kRun after `setUp` started a motion; the distance covered over the
// time taken, straight (px/s) and along each axis, and the x speed beside the one intended.
template <typename SetUp>
void measureMotion(benchmark::State& state, SetUp setUp) {
  for (auto _ : state) {
    MovingPlatform platform;
    Switches switches;
    switches.udlrToMouse.store(1);
    Configuration configuration;
    MouseAssist assist(platform, switches, configuration);
    ButtonMapper mapper(1, platform, assist, configuration.pressTables, switches);
    setUp(switches, assist, mapper);
    // Beside the measured speed, the one the tables intend: a step every `divider` ticks of
    // exactly kMoverTickUs.
    const MotionState motion = assist.motion();
    const double intendedX = std::abs(motion.stepX) * (1e6 / kMoverTickUs) / motion.moveDivider;
    const auto start = std::chrono::steady_clock::now();
    std::thread mover([&] { assist.runMover(); });
    std::this_thread::sleep_for(kRun);
    assist.quit.store(true);
    mover.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const double dx = static_cast<double>(platform.x.load());
    const double dy = static_cast<double>(platform.y.load());
    state.counters["px/s"] = std::sqrt(dx * dx + dy * dy) / seconds;
    state.counters["x px/s"] = std::fabs(dx) / seconds;
    state.counters["y px/s"] = std::fabs(dy) / seconds;
    state.counters["s across 1920"] = 1920.0 / (std::sqrt(dx * dx + dy * dy) / seconds);
    state.counters["intended x px/s"] = intendedX;
    state.counters["x of intended"] = std::fabs(dx) / seconds / intendedX;
  }
}

// The direction pad with "to mouse" on: Right (range 0) or Up and Right (range 1) held, at the
// "speed" counter's value (range 1).
void BM_PadPointerSpeed(benchmark::State& state) {
  const bool diagonal = state.range(0) != 0;
  const double speed = static_cast<double>(state.range(1));
  measureMotion(state, [&](Switches& switches, MouseAssist&, ButtonMapper& mapper) {
    switches.mouseSpeed.store(speed);
    constexpr int kUpCode = 0, kRightCode = 3;
    if (diagonal) {
      mapper.press(kUpCode, 4000, 0);
    }
    mapper.press(kRightCode, 4000, 0);
  });
}
BENCHMARK(BM_PadPointerSpeed)
    ->ArgsProduct({{0, 1}, {1, 2, 3, 4}})
    ->ArgNames({"diagonal", "speed"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A stick pushed straight right to magnitude m (range 0): one m from each row of the speed
// table, from the fastest row down.
void BM_StickPointerSpeed(benchmark::State& state) {
  const int magnitude = static_cast<int>(state.range(0));
  measureMotion(state, [&](Switches&, MouseAssist& assist, ButtonMapper&) {
    assist.setUpMotion(0, magnitude, 0, {1, SenderId::udp(0x0100007F, 4000), true});
  });
}
BENCHMARK(BM_StickPointerSpeed)
    ->ArgName("m")
    ->Arg(166)
    ->Arg(156)
    ->Arg(146)
    ->Arg(136)
    ->Arg(126)
    ->Arg(116)
    ->Arg(106)
    ->Arg(96)
    ->Arg(85)
    ->Arg(75)
    ->Arg(60)
    ->Arg(45)
    ->Arg(30)
    ->Arg(11)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlap

int main(int argc, char** argv) {
  return vorlap::bench::runBesideFloors(
      argc, argv,
      {{"colour scan, no match, 50 colours", "BM_ColourScanNoMatch/50", "BM_ColourScanFloor"},
       {"colour scan, 49 candidates a pixel, 4 pixel colours", "BM_ColourScanDenseCandidates/4",
        "BM_ColourScanFloor"},
       {"configuration load", "BM_ConfigLoad", "BM_ConfigReadFloor"}});
}
