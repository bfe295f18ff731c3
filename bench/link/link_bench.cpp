// How long a datagram takes from the client's sendto to the receive loop's dispatch, and how
// many changed datagrams a slot takes per second, each beside its floor: a bare thread that
// only receives the same datagrams from the same loopback socket and wakes the sender.
//
// The probe is a press or a release of Up: its key event is the dispatch's output, and each
// probe differs from the one before, so the receive loop's change test lets every one through.
// A probe that brings no key event within a second ends its benchmark with an error instead of
// waiting for ever.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/beside_floor.h"
#include "engine/program.h"
#include "log/event_log.h"
#include "net/pad_packet.h"
#include "net/transport.h"
#include "platform/recording_platform.h"

namespace {

using namespace vorlap;
using namespace std::chrono_literals;

constexpr int kBurst = 64;
constexpr auto kProbeTimeout = 1s;

// Counts the probes that have come through and wakes the sender.
class ProbeCount {
 public:
  void arrived() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    grown_.notify_all();
  }
  bool waitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(lock, kProbeTimeout, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  long count_ = 0;
};

// The recording backend, whose key calls only count: millions of probes keep no history.
class ProbePlatform : public RecordingPlatform {
 public:
  void keyDown(std::uint16_t) override { probes.arrived(); }
  void keyUp(std::uint16_t) override { probes.arrived(); }
  ProbeCount probes;
};

class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { ::close(socket_); }
  void send(const std::uint8_t* bytes, std::size_t size) {
    ::sendto(socket_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }
  // The next press or release of Up, then its wait.
  bool probe(ProbeCount& count) {
    const std::uint8_t datagram[kPacketSize] = {
        kButtonPacket, static_cast<std::uint8_t>(probes_ % 2 == 0 ? 0x80 : 0), 0, 0, 0};
    send(datagram, sizeof datagram);
    return count.waitFor(++probes_);
  }

 private:
  int socket_;
  sockaddr_in to_{};
  long probes_ = 0;
};

// Player 1 of the program records, started on a port the system picks.
struct RunningSlot {
  RunningSlot() : program(backend), slot(program.player1) {
    eventLog().setEchoToStderr(false);
    slot.engine().setPort(0);
    slot.engine().setLogPrefix("bench");
    slot.start();
  }
  RunningSlot(const RunningSlot&) = delete;
  RunningSlot& operator=(const RunningSlot&) = delete;
  ~RunningSlot() {
    slot.close();
    slot.engine().waitThreadsEnded(std::chrono::seconds(10));
  }
  std::uint16_t port() { return net::localPort(slot.engine().currentRun()->receiveSocket.load()); }
  ProbeCount& probes() { return backend.probes; }

  ProbePlatform backend;
  Program program;
  PlayerSlot& slot;
};

// The floor: a thread that receives from a loopback socket and counts the button datagrams.
struct BareReceiver {
  BareReceiver() : socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    loop = std::thread([this] {
      std::uint8_t buffer[64];
      for (;;) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) {
          return;
        }
        if (buffer[0] == kButtonPacket) {
          count.arrived();
        }
      }
    });
  }
  BareReceiver(const BareReceiver&) = delete;
  BareReceiver& operator=(const BareReceiver&) = delete;
  ~BareReceiver() {
    // Wakes the blocked recv, which then returns 0.
    ::shutdown(socket, SHUT_RDWR);
    loop.join();
    ::close(socket);
  }
  std::uint16_t port() const { return net::localPort(socket); }
  ProbeCount& probes() { return count; }

  int socket;
  ProbeCount count;
  std::thread loop;
};

template <typename Receiver>
void datagramToDispatch(benchmark::State& state) {
  Receiver receiver;
  Client client(receiver.port());
  for (auto _ : state) {
    if (!client.probe(receiver.probes())) {
      state.SkipWithError("a probe brought no dispatch within a second");
      break;
    }
  }
}
BENCHMARK_TEMPLATE(datagramToDispatch, RunningSlot)->Name("BM_DatagramToDispatch")->UseRealTime();
BENCHMARK_TEMPLATE(datagramToDispatch, BareReceiver)
    ->Name("BM_DatagramToDispatch_floor")
    ->UseRealTime();

// Changed circle-pad datagrams in a burst of 64, then one probe.
template <typename Receiver>
void changedDatagramBurst(benchmark::State& state) {
  Receiver receiver;
  Client client(receiver.port());
  std::uint8_t datagram[kPacketSize] = {kCirclePadPacket, 0, 0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      ++datagram[2];
      client.send(datagram, sizeof datagram);
    }
    if (!client.probe(receiver.probes())) {
      state.SkipWithError("a burst's probe brought no dispatch within a second");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kBurst + 1));
}
BENCHMARK_TEMPLATE(changedDatagramBurst, RunningSlot)
    ->Name("BM_ChangedDatagramBurst")
    ->UseRealTime();
BENCHMARK_TEMPLATE(changedDatagramBurst, BareReceiver)
    ->Name("BM_ChangedDatagramBurst_floor")
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vorlap::bench::runBesideFloors(
      argc, argv,
      {{"datagram to dispatch", "BM_DatagramToDispatch/real_time",
        "BM_DatagramToDispatch_floor/real_time"},
       {"burst of 64 changed datagrams and a probe", "BM_ChangedDatagramBurst/real_time",
        "BM_ChangedDatagramBurst_floor/real_time"}});
}
