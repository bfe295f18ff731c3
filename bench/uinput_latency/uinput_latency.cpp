// The floor of key latency through a uinput keyboard: a datagram sent on the loopback, a bare
// recvfrom loop that turns it into a key event of the keyboard device, and a reader of the
// device's event node. Needs /dev/uinput, so it runs inside the kernel-test VM:
//   scripts/kernel-tests.sh --bench BUILD_DIR
// Each sample is one press or one release of A. Prints p50, p99 and the maximum in
// microseconds, from sendto to the kernel's time stamp of the event and to the reader's read.
// Usage: uinput_latency [presses]

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/uinput/event_reader.h"
#include "uinput/devices.h"

namespace {

constexpr char kStop = 2;

double nowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

struct Figures {
  double p50, p99, max;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return {samples[n / 2], samples[std::min(n - 1, n * 99 / 100)], samples.back()};
}

// The bare server: each datagram's first byte says key down (1) or up (0), kStop ends it.
void serve(int socket, vorlap::uinput::Keyboard& keyboard) {
  char payload[5];
  for (;;) {
    const ssize_t got = recvfrom(socket, payload, sizeof payload, 0, nullptr, nullptr);
    if (got < 1 || payload[0] == kStop) {
      return;
    }
    keyboard.key(KEY_A, payload[0] == 1);
  }
}

// Blocks until the next key event of the node; its kernel time stamp, or a negative value
// when the node fails.
double nextKeyEvent(int node) {
  input_event event{};
  while (read(node, &event, sizeof event) == ssize_t(sizeof event)) {
    if (event.type == EV_KEY) {
      return double(event.input_event_sec) * 1e6 + double(event.input_event_usec);
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  constexpr int kWarmUp = 100;

  std::string error;
  std::unique_ptr<vorlap::uinput::Keyboard> keyboard = vorlap::uinput::Keyboard::create(error);
  if (!keyboard) {
    std::fprintf(stderr, "uinput_latency: %s\n", error.c_str());
    return 1;
  }
  const std::string path = vorlap::uinput::eventNodeNamed(vorlap::uinput::kKeyboardName);
  const int node = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int clock = CLOCK_MONOTONIC;
  if (node < 0 || ioctl(node, EVIOCSCLOCKID, &clock) != 0) {
    std::fprintf(stderr, "uinput_latency: cannot read the keyboard's event node\n");
    if (node >= 0) {
      close(node);
    }
    return 1;
  }

  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (receiver < 0 || sender < 0 ||
      bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "uinput_latency: no loopback socket\n");
    for (int descriptor : {receiver, sender, node}) {
      if (descriptor >= 0) {
        close(descriptor);
      }
    }
    return 1;
  }
  std::thread server(serve, receiver, std::ref(*keyboard));

  std::vector<double> stamped;
  std::vector<double> readBack;
  bool failed = false;
  for (int i = 0; i < kWarmUp + presses && !failed; ++i) {
    const char payload[5] = {char(i % 2 == 0 ? 1 : 0), 0, 0, 0, 0};
    const double sent = nowMicroseconds();
    sendto(sender, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&address),
           sizeof address);
    const double stamp = nextKeyEvent(node);
    const double arrived = nowMicroseconds();
    failed = stamp < 0;
    if (i >= kWarmUp) {
      stamped.push_back(stamp - sent);
      readBack.push_back(arrived - sent);
    }
  }
  const char stop[5] = {kStop, 0, 0, 0, 0};
  sendto(sender, stop, sizeof stop, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  server.join();
  close(sender);
  close(receiver);
  close(node);
  if (failed) {
    std::fprintf(stderr, "uinput_latency: the event node failed\n");
    return 1;
  }

  std::printf("uinput floor (recvfrom + uinput key event), %d samples, microseconds:\n", presses);
  const Figures toStamp = figures(stamped);
  const Figures toRead = figures(readBack);
  std::printf("  sendto -> kernel event time  p50 %7.1f  p99 %7.1f  max %7.1f\n", toStamp.p50,
              toStamp.p99, toStamp.max);
  std::printf("  sendto -> event read         p50 %7.1f  p99 %7.1f  max %7.1f\n", toRead.p50,
              toRead.p99, toRead.max);
  return 0;
}
