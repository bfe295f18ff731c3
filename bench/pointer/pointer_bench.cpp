// The cost of one colour scan and of one configuration load.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log/event_log.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "platform/recording_platform.h"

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

// The four files at their caps: 20 positions, 2 x 60 press values, 50 colours.
void BM_ConfigLoad(benchmark::State& state) {
  char pattern[] = "/tmp/vorlap-bench-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(directory + "/" + name, std::ios::binary) << text;
  };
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
  write("config_click.txt", clicks);
  write("config_press1.txt", press);
  write("config_press2.txt", press);
  write("config_color.txt", colours);

  eventLog().setEchoToStderr(false);
  Configuration configuration;
  for (auto _ : state) {
    loadConfiguration(configuration, directory);
  }
  for (const char* name :
       {"config_click.txt", "config_press1.txt", "config_press2.txt", "config_color.txt"}) {
    std::remove((directory + "/" + name).c_str());
  }
  rmdir(directory.c_str());
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlap

BENCHMARK_MAIN();
