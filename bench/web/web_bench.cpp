// A message's cost through the phone page's path against the UDP path: the same button
// datagram (A pressed, then released) to the same key of player 1, from the client's send to
// the key event at the backend, and the process's CPU time a message (client, server and
// slot together). A third path shows what TCP itself costs: a bare thread that reads the same
// frames from a TCP connection with blocking reads and hands them to the slot, with none of
// the server's work. The paths serve one player at once and are measured in interleaved
// blocks, so that whatever else the machine does falls on all alike. Messages are paced at
// one a millisecond, inside the page's limit of 1000 a second; each client sends its bytes
// with one call, made up before the clock starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "log/event_log.h"
#include "net/sender_id.h"
#include "net/transport.h"
#include "platform/recording_platform.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_address.h"
#include "tests/support/websocket_client.h"
#include "tests/support/websocket_frames.h"
#include "web/frames.h"
#include "web/program_pads.h"
#include "web/web_server.h"

namespace {

using namespace vorlap;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kPace = std::chrono::milliseconds(1);
constexpr int kBlocks = 60;
constexpr int kBlock = 100;
constexpr int kWarmUp = 300;
constexpr double kGoal = 1.10;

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

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Path {
  const char* name = "";
  std::function<void(bool press)> send;
  std::vector<double> microseconds;
  double cpuSeconds = 0;
  long messages = 0;
  // Each block's mean send-to-key time and CPU a message, in microseconds.
  std::vector<double> blockMeans;
  std::vector<double> blockCpu;
};

// One block of messages on `path`, alternating press and release.
void runBlock(Path& path, KeyCounting& backend, int count, bool keep) {
  const std::size_t first = path.microseconds.size();
  const double cpuBefore = processCpuSeconds();
  for (int i = 0; i < count; ++i) {
    const long before = backend.keys();
    const auto sent = Clock::now();
    path.send(i % 2 == 0);
    backend.waitFor(before + 1);
    const auto arrived = Clock::now();
    if (keep) {
      path.microseconds.push_back(
          std::chrono::duration<double, std::micro>(arrived - sent).count());
    }
    std::this_thread::sleep_for(kPace);
  }
  if (keep) {
    const double cpu = processCpuSeconds() - cpuBefore;
    path.cpuSeconds += cpu;
    path.messages += count;
    path.blockMeans.push_back(
        std::accumulate(path.microseconds.begin() + static_cast<std::ptrdiff_t>(first),
                        path.microseconds.end(), 0.0) /
        count);
    path.blockCpu.push_back(cpu * 1e6 / count);
  }
}

// The bare TCP reader: accepts one connection on 127.0.0.1 and reads 11-byte frames with
// blocking reads until the connection ends.
class BareTcpReader {
 public:
  explicit BareTcpReader(PlayerSlot& slot) : slot_(slot) {
    listener_ = net::openStreamSocket();
    net::bindLoopback(listener_, 0);
    net::listenOn(listener_, 1);
  }
  ~BareTcpReader() {
    net::shutdownAndClose(client_);
    if (thread_.joinable()) {
      thread_.join();
    }
    net::shutdownAndClose(connection_);
    net::shutdownAndClose(listener_);
  }
  // Connects the client and starts the reader; false when either failed.
  bool connect() {
    std::uint32_t loopback = 0;
    net::parseAddress("127.0.0.1", &loopback);
    client_ = net::openStreamSocket();
    if (!net::connectTo(client_, loopback, net::localPort(listener_))) {
      return false;
    }
    net::setSmallSendBuffer(client_, 16384);
    std::uint16_t port = 0;
    connection_ = net::acceptConnection(listener_, nullptr, &port);
    if (connection_ == net::kInvalidSocket) {
      return false;
    }
    sender_ = SenderId::stream(loopback, port);
    thread_ = std::thread([this] { read(); });
    return true;
  }
  void send(const Bytes& frame) const { net::sendSome(client_, frame.data(), frame.size()); }

 private:
  void read() {
    std::uint8_t frame[11];
    for (;;) {
      std::size_t have = 0;
      while (have < sizeof frame) {
        const int got = net::receiveStream(connection_, frame + have, sizeof frame - have);
        if (got <= 0) {
          return;
        }
        have += static_cast<std::size_t>(got);
      }
      const std::optional<web::FrameHeader> header = web::readFrameHeader(frame, sizeof frame);
      web::unmask(frame + header->size, 5, header->mask);
      slot_.engine().deliverWhileRunning(frame + header->size, 5, sender_);
    }
  }

  PlayerSlot& slot_;
  net::SocketHandle listener_ = net::kInvalidSocket;
  net::SocketHandle client_ = net::kInvalidSocket;
  net::SocketHandle connection_ = net::kInvalidSocket;
  SenderId sender_;
  std::thread thread_;
};

double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The median over the block pairs of figure / floor: each pair ran back to back, so a slow
// spell of the machine weighs on both sides of a ratio.
double pairedRatio(const std::vector<double>& figure, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < figure.size() && i < floor.size(); ++i) {
    ratios.push_back(figure[i] / floor[i]);
  }
  return percentile(ratios, 0.5);
}

}  // namespace

int main() {
  const Bytes kPressed = {'a', 0x01, 0, 0, 0};
  const Bytes kReleased = {'a', 0x00, 0, 0, 0};
  KeyCounting backend;
  NullSink sink;
  eventLog().setEchoToStderr(false);
  eventLog().setSink(&sink);
  Program program(backend);
  PlayerSlot& slot = program.player1;
  slot.engine().setPort(0);
  slot.engine().setLogPrefix("bench");
  if (!slot.start()) {
    std::fprintf(stderr, "player 1 did not start\n");
    return 1;
  }

  web::ProgramPads pads(program);
  web::WebServer server(pads);
  web::WebSettings settings;
  const std::uint16_t port = testing::freePort();
  settings.port = std::to_string(port);
  settings.code = "123456";
  // The client reads nothing back; no ping may end its socket during the run.
  settings.pingInterval = std::chrono::minutes(10);
  settings.pongTimeout = std::chrono::minutes(20);
  testing::WebSocketClient page;
  if (!server.start(settings) || page.open(port, "/ws/1?code=123456") != 101) {
    std::fprintf(stderr, "the page's socket did not open\n");
    return 1;
  }
  // Binary frames, masked as a browser sends them.
  const Bytes pressFrame = testing::pageFrame(2, kPressed, {0x37, 0xFA, 0x21, 0x3D});
  const Bytes releaseFrame = testing::pageFrame(2, kReleased, {0x37, 0xFA, 0x21, 0x3D});
  BareTcpReader bare(slot);
  if (!bare.connect()) {
    std::fprintf(stderr, "the bare TCP reader did not connect\n");
    return 1;
  }

  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to =
      testing::loopbackAddress(net::localPort(slot.engine().currentRun()->receiveSocket.load()));

  Path paths[3];
  paths[0].name = "UDP";
  paths[0].send = [&](bool press) {
    ::sendto(udp, (press ? kPressed : kReleased).data(), 5, 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  paths[1].name = "page socket";
  paths[1].send = [&](bool press) { page.sendRaw(press ? pressFrame : releaseFrame); };
  paths[2].name = "bare TCP reader";
  paths[2].send = [&](bool press) { bare.send(press ? pressFrame : releaseFrame); };
  for (Path& path : paths) {
    runBlock(path, backend, kWarmUp, false);
  }
  for (int block = 0; block < kBlocks; ++block) {
    // Each path goes first in turn.
    for (int i = 0; i < 3; ++i) {
      runBlock(paths[(block + i) % 3], backend, kBlock, true);
    }
  }
  ::close(udp);
  server.stop();
  slot.close();
  slot.engine().waitThreadsEnded(std::chrono::seconds(10));
  eventLog().setSink(nullptr);

  for (const Path& path : paths) {
    std::printf(
        "%s, send to key over %ld messages: mean %.1f us, p50 %.1f us, p99 %.1f us; "
        "CPU %.1f us a message\n",
        path.name, path.messages, mean(path.microseconds), percentile(path.microseconds, 0.5),
        percentile(path.microseconds, 0.99),
        path.cpuSeconds * 1e6 / static_cast<double>(path.messages));
  }
  const Path& floor = paths[0];
  const Path& figure = paths[1];
  const Path& tcp = paths[2];
  std::printf(
      "what TCP itself costs: the bare TCP reader %.2fx UDP in time, %.2fx in CPU; the "
      "page socket %.2fx the bare TCP reader in time, %.2fx in CPU\n",
      pairedRatio(tcp.blockMeans, floor.blockMeans), pairedRatio(tcp.blockCpu, floor.blockCpu),
      pairedRatio(figure.blockMeans, tcp.blockMeans), pairedRatio(figure.blockCpu, tcp.blockCpu));
  std::printf(
      "page socket send to key: %.1f us beside its floor, the same press by UDP, %.1f us: "
      "%.2fx the floor, the median of %d interleaved blocks (goal: at most %.2fx)\n",
      mean(figure.microseconds), mean(floor.microseconds),
      pairedRatio(figure.blockMeans, floor.blockMeans), kBlocks, kGoal);
  std::printf(
      "page socket CPU a message: %.1f us beside its floor, UDP, %.1f us: %.2fx the floor, "
      "the median of %d interleaved blocks (goal: at most %.2fx)\n",
      figure.cpuSeconds * 1e6 / static_cast<double>(figure.messages),
      floor.cpuSeconds * 1e6 / static_cast<double>(floor.messages),
      pairedRatio(figure.blockCpu, floor.blockCpu), kBlocks, kGoal);
  return 0;
}
