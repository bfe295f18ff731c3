// How long a datagram takes from the client's sendto to the receive loop's dispatch, and how
// many changed datagrams a slot takes per second. The disconnect datagram is the probe: its
// log line is the first thing the loop does after the dispatch.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/program.h"
#include "log/event_log.h"
#include "net/transport.h"
#include "platform/recording_platform.h"

namespace {

using namespace vorlap;

class CountingSink : public LogSink {
 public:
  void append(const char* text) override {
    if (std::strstr(text, "disconnection") == nullptr) {
      return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    grown_.notify_all();
  }
  void waitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    grown_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  long count_ = 0;
};

struct RunningSlot {
  RunningSlot()
      : program(backend), slot(program.player1), client(::socket(AF_INET, SOCK_DGRAM, 0)) {
    eventLog().setEchoToStderr(false);
    eventLog().setSink(&sink);
    // Port 0: the system picks the UDP port, read back from the socket.
    slot.engine().setPort(0);
    slot.engine().setLogPrefix("bench");
    slot.start();
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(net::localPort(slot.engine().currentRun()->receiveSocket.load()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~RunningSlot() {
    slot.close();
    slot.engine().waitThreadsEnded(std::chrono::seconds(10));
    eventLog().setSink(nullptr);
    ::close(client);
  }
  void send(const std::uint8_t* bytes, std::size_t size) {
    ::sendto(client, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  RecordingPlatform backend;
  CountingSink sink;
  Program program;
  PlayerSlot& slot;
  int client;
  sockaddr_in to;
  long probes = 0;
};

void BM_DatagramToDispatch(benchmark::State& state) {
  RunningSlot running;
  const std::uint8_t probe[1] = {'z'};
  for (auto _ : state) {
    running.send(probe, sizeof probe);
    running.sink.waitFor(++running.probes);
  }
}
BENCHMARK(BM_DatagramToDispatch)->UseRealTime();

// Changed circle-pad datagrams in a burst of 64, then one probe.
void BM_ChangedDatagramBurst(benchmark::State& state) {
  RunningSlot running;
  constexpr int kBurst = 64;
  std::uint8_t datagram[kPacketSize] = {'b', 0, 0, 0, 0};
  const std::uint8_t probe[1] = {'z'};
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      ++datagram[2];
      running.send(datagram, sizeof datagram);
    }
    running.send(probe, sizeof probe);
    running.sink.waitFor(++running.probes);
  }
  state.SetItemsProcessed(state.iterations() * (kBurst + 1));
}
BENCHMARK(BM_ChangedDatagramBurst)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
