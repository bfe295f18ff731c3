// Floods of the real programs, in a network namespace of this process's own (their fixed
// ports are free there) on a private Xvfb:
//
//   disconnect flood: a million goodbye datagrams to VorlapWin's started player 1, held to
//     the program's pace; its RSS before and after (the target is growth within 2 MB) and
//     what the coalescing log wrote to standard error meanwhile.
//   VorlapDeb flood:  press and release datagrams of A, sent as fast as one socket can, to
//     VorlapDeb's player 1; how many the program took off its socket and how many became key
//     events in the focused window. Each key event waits for the X server's answer about the
//     focus, so under a flood the kernel drops most datagrams: a measure, not a fault. The
//     same at a pace a hand-held sends shows that none is lost then.
//
// Beside each, its floor: the same datagrams, sent the same way, to a bare receive loop of
// this process on a port of its own, which only takes them off its socket.
//
// Run: bin/flood_bench [disconnect datagrams] [VorlapDeb flood seconds]. Needs root (or
// unprivileged user namespaces).

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "net/pad_packet.h"
#include "tests/support/private_network.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/traffic.h"
#include "tests/support/watched_program.h"
#include "tests/support/x_session.h"

namespace {

using namespace vorlap;
using namespace vorlap::soak;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 2001;
constexpr std::uint64_t kQueueHigh = 96 * 1024;
constexpr int kQueueCheckEvery = 32;
constexpr long kGrowthTargetKb = 2048;
constexpr auto kUp = 10s;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor's port, free in this network namespace.
constexpr std::uint16_t kFloorPort = 2003;

// A bare receive loop on kFloorPort: takes datagrams off its socket until it is shut down and
// counts them.
class BareReceiver {
 public:
  BareReceiver() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kFloorPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ready_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    loop_ = std::thread([this] {
      std::uint8_t buffer[64];
      while (::recv(socket_, buffer, sizeof buffer, 0) > 0) {
        ++taken_;
      }
    });
  }
  BareReceiver(const BareReceiver&) = delete;
  BareReceiver& operator=(const BareReceiver&) = delete;
  ~BareReceiver() {
    ::shutdown(socket_, SHUT_RDWR);
    loop_.join();
    ::close(socket_);
  }
  bool ready() const { return ready_; }

 private:
  int socket_;
  bool ready_ = false;
  std::atomic<long> taken_{0};
  std::thread loop_;
};

// Datagrams to the bare receiver: `send` sends them to the port it is given, as to the program;
// returns the seconds until the receiver's queue was empty, and the kernel's drops; negative
// seconds when the receiver could not bind.
struct FloorFigures {
  double seconds;
  std::uint64_t drops;
};
FloorFigures floorOf(const std::function<long(std::uint16_t)>& send) {
  BareReceiver receiver;
  if (!receiver.ready()) {
    return {-1, 0};
  }
  const std::uint64_t dropsBefore = udpSocketState(kFloorPort).drops;
  const auto start = Clock::now();
  send(kFloorPort);
  waitQueueBelow(kFloorPort, 1, kUp);
  return {secondsSince(start), udpSocketState(kFloorPort).drops - dropsBefore};
}

// The floor's line, with the program's rate of handled datagrams beside it.
void reportFloor(long sent, const FloorFigures& f, double programPerSecond) {
  if (f.seconds < 0) {
    std::printf("  floor: no bare receiver (port %u taken)\n", kFloorPort);
    return;
  }
  const double handled = static_cast<double>(static_cast<std::uint64_t>(sent) - f.drops);
  const double perSecond = handled / f.seconds;
  std::printf(
      "  floor (bare receive loop): sent %ld, handled %.0f in %.2f s (%.0f/s), dropped "
      "%llu; the program's %.0f/s is %.1f%% of the floor's rate\n",
      sent, handled, f.seconds, perSecond, static_cast<unsigned long long>(f.drops),
      programPerSecond, 100.0 * programPerSecond / perSecond);
}

// The program on `display` with player 1 started, in a scratch directory; null when it did
// not come up. The output is named: keys must reach this X server, and VorlapDeb's are the
// XSendEvent ones whose focus question is measured.
std::unique_ptr<WatchedProgram> startPlayer1(const std::string& program, const char* output,
                                             const std::string& display,
                                             const testing::ScratchDirectory& directory,
                                             const std::vector<std::string>& needles) {
  auto started = std::make_unique<WatchedProgram>(
      std::vector<std::string>{program, "--start=1", output}, display, directory.path(), needles);
  if (!started->waitForCount(0, 1, kUp)) {
    std::fprintf(stderr, "%s did not start player 1:\n%s\n", program.c_str(),
                 started->errorTail().c_str());
    return nullptr;
  }
  // Start-up allocations settle before the first figure.
  std::this_thread::sleep_for(2s);
  return started;
}

bool disconnectFlood(const std::string& display, long count) {
  testing::ScratchDirectory directory("vorlap-flood");
  const std::unique_ptr<WatchedProgram> program =
      startPlayer1(VORLAPWIN_PATH, "--output=x11", display, directory,
                   {"2001 server udp [/]", "2001 disconnection."});
  if (!program) {
    return false;
  }
  DatagramSenders client(1);
  const ProcessFigures before = figuresOf(program->pid());
  const std::uint64_t bytesBefore = program->errorBytes();
  const std::uint64_t dropsBefore = udpSocketState(kPort).drops;
  const std::uint8_t goodbye[kPacketSize] = {kDisconnectPacket, 0, 0, 0, 0};
  const auto sendGoodbyes = [&](std::uint16_t port) {
    for (long i = 0; i < count; ++i) {
      client.send(0, port, goodbye, sizeof goodbye);
      if (i % kQueueCheckEvery == 0) {
        waitQueueBelow(port, kQueueHigh, kUp);
      }
    }
    return count;
  };
  const auto start = Clock::now();
  sendGoodbyes(kPort);
  waitQueueBelow(kPort, 1, kUp);
  const double seconds = secondsSince(start);
  const std::uint64_t drops = udpSocketState(kPort).drops - dropsBefore;
  // The log's repeat count says how many the program handled; it is written within a second.
  program->waitForCount(1, count - static_cast<long>(drops), 5s);
  std::this_thread::sleep_for(1s);
  const ProcessFigures after = figuresOf(program->pid());
  const long growth = after.rssKb - before.rssKb;
  std::printf("disconnect flood: %ld goodbye datagrams to VorlapWin player 1 in %.1f s (%.0f/s)\n",
              count, seconds, static_cast<double>(count) / seconds);
  std::printf("  handled (the log's disconnection count) %lld, dropped by the kernel %llu\n",
              static_cast<long long>(program->count(1)), static_cast<unsigned long long>(drops));
  std::printf("  RSS before %ld kB, after %ld kB, growth %+ld kB (target: within %ld kB) %s\n",
              before.rssKb, after.rssKb, growth, kGrowthTargetKb,
              growth <= kGrowthTargetKb ? "met" : "MISSED");
  std::printf("  standard error written meanwhile: %llu bytes\n",
              static_cast<unsigned long long>(program->errorBytes() - bytesBefore));
  std::printf("  descriptors %d -> %d, threads %d -> %d\n", before.descriptors, after.descriptors,
              before.threads, after.threads);
  reportFloor(count, floorOf(sendGoodbyes),
              static_cast<double>(static_cast<std::uint64_t>(count) - drops) / seconds);
  return program->alive();
}

struct FloodFigures {
  long sent;
  double sendSeconds;
  double seconds;  // until the program's receive queue was empty
  std::uint64_t drops;
  std::uint64_t keyEvents;
};

// Alternating press and release datagrams of A for `duration`: every datagram the program
// takes differs from the one before it unless the kernel dropped the one between. `pause`
// between datagrams, none for a flood.
FloodFigures sendAlternating(KeyWatcher& watcher, unsigned keycode,
                             std::chrono::steady_clock::duration duration,
                             std::chrono::microseconds pause) {
  DatagramSenders client(1);
  const std::uint64_t dropsBefore = udpSocketState(kPort).drops;
  const KeyWatcher::Tally keysBefore = watcher.of(keycode);
  FloodFigures f{0, 0, 0, 0, 0};
  const auto start = Clock::now();
  while (Clock::now() - start < duration) {
    const std::uint8_t datagram[kShortPacketSize] = {kButtonPacket,
                                                     static_cast<std::uint8_t>(f.sent % 2 == 0)};
    client.send(0, kPort, datagram, sizeof datagram);
    ++f.sent;
    if (pause.count() > 0) {
      std::this_thread::sleep_for(pause);
    }
  }
  f.sendSeconds = secondsSince(start);
  waitQueueBelow(kPort, 1, kUp);
  f.seconds = secondsSince(start);
  // The key events of the last datagrams are on their way to the watcher.
  std::this_thread::sleep_for(200ms);
  f.drops = udpSocketState(kPort).drops - dropsBefore;
  const KeyWatcher::Tally keysAfter = watcher.of(keycode);
  f.keyEvents = keysAfter.presses - keysBefore.presses + keysAfter.releases - keysBefore.releases;
  // Ends on a release, so no key stays down for the next run.
  const std::uint8_t release[kShortPacketSize] = {kButtonPacket, 0, 0};
  client.send(0, kPort, release, sizeof release);
  std::this_thread::sleep_for(100ms);
  return f;
}

void report(const char* name, const FloodFigures& f) {
  const double handled = static_cast<double>(static_cast<std::uint64_t>(f.sent) - f.drops);
  std::printf(
      "  %s: sent %ld in %.2f s (%.0f/s); handled %.0f (%.0f/s), dropped by the kernel "
      "%llu; key events %llu (%.0f/s), %.1f%% of the datagrams sent\n",
      name, f.sent, f.sendSeconds, static_cast<double>(f.sent) / f.sendSeconds, handled,
      handled / f.seconds, static_cast<unsigned long long>(f.drops),
      static_cast<unsigned long long>(f.keyEvents), static_cast<double>(f.keyEvents) / f.seconds,
      100.0 * static_cast<double>(f.keyEvents) / static_cast<double>(f.sent));
}

bool keyboardFlood(const std::string& display, double seconds) {
  XSession x(display);
  KeyWatcher watcher(display);
  if (!x.ready() || !watcher.ready() || !watcher.takeFocus()) {
    std::fprintf(stderr, "no X display with XTest and a focus for the key watcher\n");
    return false;
  }
  testing::ScratchDirectory directory("vorlap-flood");
  const std::unique_ptr<WatchedProgram> program = startPlayer1(
      VORLAPDEB_PATH, "--output=xsendevent", display, directory, {"2001 server udp [/]"});
  if (!program) {
    return false;
  }
  const unsigned keycode = x.keycodeOf(XK_z);
  const auto duration =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::printf("VorlapDeb flood: press/release datagrams of A to player 1, one key event each\n");
  const FloodFigures flooded = sendAlternating(watcher, keycode, duration, 0us);
  report("flooded", flooded);
  long floorSent = 0;
  const FloorFigures floor = floorOf([&](std::uint16_t port) {
    DatagramSenders client(1);
    const auto start = Clock::now();
    for (; Clock::now() - start < duration; ++floorSent) {
      const std::uint8_t datagram[kShortPacketSize] = {
          kButtonPacket, static_cast<std::uint8_t>(floorSent % 2 == 0)};
      client.send(0, port, datagram, sizeof datagram);
    }
    return floorSent;
  });
  reportFloor(floorSent, floor,
              static_cast<double>(static_cast<std::uint64_t>(flooded.sent) - flooded.drops) /
                  flooded.seconds);
  report("at 500 datagrams/s", sendAlternating(watcher, keycode, duration, 2000us));
  return program->alive();
}

}  // namespace

int main(int argc, char** argv) {
  const long goodbyes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
  const double seconds = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3.0;
  std::string why;
  if (!testing::enterPrivateNetwork(&why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  testing::PrivateXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.problem().c_str());
    return 1;
  }
  bool ok = disconnectFlood(server.displayName(), goodbyes);
  ok = keyboardFlood(server.displayName(), seconds) && ok;
  return ok ? 0 : 1;
}
