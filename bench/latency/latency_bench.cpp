// Key latency from sendto of a button datagram to the raw key event an X client receives.
//
//   vorlap: the receive loop of player 1, the button dispatch and keyboard output, and the
//           X11 backend, all as VorlapWin runs them;
//   floor:  a bare loop that only does recvfrom and XTestFakeKeyEvent.
//
// Each sample is one press or one release of Up (scan code 0x11). Both run side by side and
// are measured in alternating blocks, so that a change of the machine's load or clock during
// the run weighs on both alike. Prints p50, p99 and the maximum in microseconds of each; the
// last line is the ratio of the two.

#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/key_latency.h"
#include "engine/program.h"
#include "log/event_log.h"
#include "platform/x11/x11_platform.h"
#include "tests/support/x_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vorlap::bench::loopbackSocket;
using vorlap::bench::Percentiles;
using vorlap::bench::portOf;
using vorlap::bench::printPercentiles;

// Sends `presses` press and release datagrams of Up from `sender` to `port` and times each to
// its raw key event, adding the samples to `samples`.
void measure(vorlap::xtest::XClient& observer, int sender, std::uint16_t port, int presses,
             std::vector<double>& samples) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  observer.discardEvents();
  for (int i = 0; i < presses * 2; ++i) {
    const std::uint8_t datagram[5] = {'a', static_cast<std::uint8_t>(i % 2 == 0 ? 0x80 : 0), 0, 0,
                                      0};
    const auto start = Clock::now();
    sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const auto events = observer.rawEvents(
        1s, [](const std::vector<vorlap::xtest::RawEvent>& seen) { return !seen.empty(); });
    const auto end = Clock::now();
    if (events.empty()) {
      std::fprintf(stderr, "no key event for datagram %d\n", i);
      continue;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  vorlap::xtest::PrivateXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.problem().c_str());
    return 1;
  }
  vorlap::xtest::XClient observer(server.displayName());
  if (!observer.connected() || !observer.selectRawEvents()) {
    std::fprintf(stderr, "no XInput2 on the private display\n");
    return 1;
  }

  // VorlapWin's path.
  vorlap::X11PlatformOptions options;
  options.displayName = server.displayName();
  std::string error;
  std::unique_ptr<vorlap::Platform> backend = vorlap::openX11Platform(options, &error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The floor: recvfrom, then one XTest key event and a flush.
  Display* display = XOpenDisplay(server.displayName().c_str());
  const int floorSocket = loopbackSocket(SOCK_DGRAM, 0);
  const std::uint16_t floorPort = portOf(floorSocket);
  std::atomic<bool> stop{false};
  std::thread floorLoop([&] {
    std::uint8_t buffer[16];
    while (!stop.load()) {
      const ssize_t n = recv(floorSocket, buffer, sizeof buffer, 0);
      if (n == 5) {
        XTestFakeKeyEvent(display, 0x11 + 8, buffer[1] != 0 ? True : False, CurrentTime);
        XFlush(display);
      }
    }
  });

  vorlap::eventLog().setEchoToStderr(false);
  const int probe = loopbackSocket(SOCK_DGRAM, 0);
  const std::uint16_t port = portOf(probe);
  close(probe);
  auto program = std::make_unique<vorlap::Program>(*backend);
  vorlap::PlayerSlot& slot = program->player1;
  slot.engine().setPort(port);
  slot.engine().setLogPrefix(std::to_string(port).c_str());
  const bool started = slot.start();
  if (!started) {
    std::fprintf(stderr, "player 1 did not start on port %u\n", port);
  } else {
    // Blocks of presses, the program's and the floor's in turn; each press is two samples,
    // so every block leaves the key up.
    constexpr int kBlock = 100;
    const int sender = loopbackSocket(SOCK_DGRAM, 0);
    std::vector<double> vorlapSamples, floorSamples;
    vorlapSamples.reserve(static_cast<std::size_t>(presses) * 2);
    floorSamples.reserve(static_cast<std::size_t>(presses) * 2);
    for (int done = 0; done < presses; done += kBlock) {
      const int block = std::min(kBlock, presses - done);
      measure(observer, sender, port, block, vorlapSamples);
      measure(observer, sender, floorPort, block, floorSamples);
    }
    close(sender);
    const Percentiles vorlapFigures = vorlap::bench::percentiles(vorlapSamples);
    const Percentiles floorFigures = vorlap::bench::percentiles(floorSamples);
    std::printf("%d presses in alternating blocks of %d\n", presses, kBlock);
    printPercentiles("floor", floorFigures);
    printPercentiles("vorlap", vorlapFigures);
    vorlap::bench::printRatio(vorlapFigures, floorFigures);
  }

  stop.store(true);
  shutdown(floorSocket, SHUT_RDWR);
  floorLoop.join();
  close(floorSocket);
  XCloseDisplay(display);
  slot.close();
  // The records go only once the slot's threads, which use them, have ended.
  if (!slot.engine().waitThreadsEnded(10s)) {
    std::fprintf(stderr, "player 1's threads did not end\n");
    static_cast<void>(program.release());
    static_cast<void>(backend.release());
    return 1;
  }
  return started ? 0 : 1;
}
