// A message's cost through the phone page's path against the UDP path: the same button
// datagram (Up pressed, then released) to the same key of player 1, from the client's send to
// the key event at the backend. Messages are paced at one a millisecond, inside the page's
// limit of 1000 a second, and only the send-to-key time is counted.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "log/event_log.h"
#include "net/transport.h"
#include "platform/recording_platform.h"
#include "tests/support/loopback.h"
#include "tests/support/websocket_client.h"
#include "web/program_pads.h"
#include "web/web_server.h"

namespace {

using namespace vorlap;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPressed[5] = {'a', 0x80, 0, 0, 0};
constexpr std::uint8_t kReleased[5] = {'a', 0x00, 0, 0, 0};
constexpr auto kPace = std::chrono::milliseconds(1);

// Counts the key events, so that a sender can wait for the one its datagram causes.
class KeyCounting : public RecordingPlatform {
 public:
  void keyDown(std::uint16_t scanCode) override {
    RecordingPlatform::keyDown(scanCode);
    counted();
  }
  void keyUp(std::uint16_t scanCode) override {
    RecordingPlatform::keyUp(scanCode);
    counted();
  }
  void waitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    grown_.wait(lock, [&] { return keys_ >= count; });
  }
  long keys() {
    std::lock_guard<std::mutex> guard(mutex_);
    return keys_;
  }

 private:
  void counted() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++keys_;
    }
    grown_.notify_all();
    // The recording would grow without end over a long run.
    clear();
  }
  std::mutex mutex_;
  std::condition_variable grown_;
  long keys_ = 0;
};

class NullSink : public LogSink {
 public:
  void append(const char*) override {}
};

struct Player {
  Player() : program(backend), slot(program.player1) {
    eventLog().setEchoToStderr(false);
    eventLog().setSink(&sink);
    slot.engine().setPort(0);
    slot.engine().setLogPrefix("bench");
    slot.start();
  }
  ~Player() {
    slot.close();
    slot.engine().waitThreadsEnded(std::chrono::seconds(10));
    eventLog().setSink(nullptr);
  }

  KeyCounting backend;
  NullSink sink;
  Program program;
  PlayerSlot& slot;
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times each send until its key, pausing kPace between them; also counts the CPU time of
// every thread of the process (client, server and slot) a message, "cpu_us".
template <typename Send>
void timeMessages(benchmark::State& state, KeyCounting& backend, Send send) {
  bool press = true;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    const long before = backend.keys();
    const auto sent = Clock::now();
    send(press ? kPressed : kReleased);
    backend.waitFor(before + 1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
    press = !press;
    std::this_thread::sleep_for(kPace);
  }
  state.counters["cpu_us"] = benchmark::Counter((processCpuSeconds() - cpuBefore) * 1e6 /
                                                static_cast<double>(state.iterations()));
}

void BM_UdpDatagramToKey(benchmark::State& state) {
  Player player;
  const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(net::localPort(player.slot.engine().currentRun()->receiveSocket.load()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeMessages(state, player.backend, [&](const std::uint8_t* bytes) {
    ::sendto(client, bytes, 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  });
  ::close(client);
}
BENCHMARK(BM_UdpDatagramToKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_WebMessageToKey(benchmark::State& state) {
  Player player;
  web::ProgramPads pads(player.program);
  web::WebServer server(pads);
  web::WebSettings settings;
  const std::uint16_t port = testing::freePort();
  settings.port = std::to_string(port);
  settings.code = "123456";
  if (!server.start(settings)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  testing::WebSocketClient page;
  if (page.open(port, "/ws/1?code=123456") != 101) {
    state.SkipWithError("the socket did not open");
    return;
  }
  timeMessages(state, player.backend, [&](const std::uint8_t* bytes) {
    page.sendBinary(std::vector<std::uint8_t>(bytes, bytes + 5));
  });
}
BENCHMARK(BM_WebMessageToKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
