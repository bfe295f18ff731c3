// What an idle VorlapWin costs: both players started, the MouseMover running, no client
// sending. Every thread should sleep until something happens; the figure is the CPU time the
// process used and how often its threads woke over the measured seconds.

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "engine/program.h"
#include "log/event_log.h"
#include "platform/recording_platform.h"
#include "tests/support/loopback.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long wakeUps() {
  long total = 0;
  DIR* dir = opendir("/proc/self/task");
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string key;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:") {
        long count = 0;
        status >> count;
        total += count;
      }
    }
  }
  closedir(dir);
  return total;
}

}  // namespace

int main() {
  using namespace vorlap;
  eventLog().setEchoToStderr(false);
  RecordingPlatform platform;
  Program& program = *new Program(platform);
  program.switches.turbo.rate[0].store(4);
  std::thread(mouseMover, std::ref(program.assist)).detach();
  for (int player = 1; player <= 2; ++player) {
    const std::uint16_t port = testing::freePort();
    program.slot(player).engine().setPort(port);
    program.slot(player).engine().setLogPrefix(std::to_string(port).c_str());
    if (!program.slot(player).start()) {
      std::fprintf(stderr, "player %d did not start\n", player);
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  constexpr double kSeconds = 5.0;
  // The readings of the wake-ups cost CPU of their own: they stay outside the CPU's window.
  const long wakeBefore = wakeUps();
  const double cpuBefore = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double cpu = cpuSeconds() - cpuBefore;
  // The main thread's own sleep and these readings wake it once.
  const long woken = wakeUps() - wakeBefore - 1;
  std::printf(
      "idle server, both players started, %.0f s: CPU %.4f%% of a core, %ld thread "
      "wake-ups (%.1f per second)\n",
      kSeconds, cpu / kSeconds * 100.0, woken, woken / kSeconds);
  program.player1.close();
  program.player2.close();
  return 0;
}
