// Key latency through a uinput keyboard, from sendto of a datagram on the loopback to the key
// event read back from the keyboard's event node, two ways:
//   floor: a bare recvfrom loop that turns each datagram into a key event of the device;
//   full path: VorlapWin's player slot (receive loop, change test, dispatch, mapping) over
//              the uinput platform backend, the Up button typing its default key.
// Needs /dev/uinput, so it runs inside the kernel-test VM:
//   scripts/kernel-tests.sh --bench BUILD_DIR
// Each sample is one press or one release. Prints p50, p99 and the maximum in microseconds,
// from sendto to the kernel's time stamp of the event and to the reader's read; the last line
// is the ratio of the full path to the floor. The two run one after the other, since both
// type on a keyboard of the one name that the reader finds.
// Usage: uinput_latency [presses]

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "log/event_log.h"
#include "platform/uinput/devices.h"
#include "platform/uinput/uinput_platform.h"
#include "tests/support/event_reader.h"

namespace {

constexpr char kStop = 2;
constexpr int kWarmUp = 100;
// The player slot's port inside the VM, which has the loopback to itself.
constexpr std::uint16_t kSlotPort = 2001;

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

void closeAll(std::initializer_list<int> descriptors) {
  for (int descriptor : descriptors) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
}

struct Figures {
  double p50, p99, max;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return {samples[n / 2], samples[std::min(n - 1, n * 99 / 100)], samples.back()};
}

// The keyboard's event node with kernel time stamps on the monotonic clock; -1 when it
// cannot be read.
int openKeyboardNode() {
  const std::string path = vorlap::uinput::eventNodeNamed(vorlap::uinput::kKeyboardName);
  const int node = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int clock = CLOCK_MONOTONIC;
  if (node >= 0 && ioctl(node, EVIOCSCLOCKID, &clock) != 0) {
    close(node);
    return -1;
  }
  return node;
}

// Waits for the next key event of the node; its kernel time stamp, or a negative value when
// the node fails or no key event comes within two seconds (a datagram that made none).
double nextKeyEvent(int node) {
  input_event event{};
  pollfd ready{node, POLLIN, 0};
  while (poll(&ready, 1, 2000) == 1 && read(node, &event, sizeof event) == ssize_t(sizeof event)) {
    if (event.type == EV_KEY) {
      return double(event.input_event_sec) * 1e6 + double(event.input_event_usec);
    }
  }
  return -1;
}

struct Samples {
  std::vector<double> stamped;
  std::vector<double> readBack;
  bool failed = false;
};

// Sends `datagram(i)` to `to` for each press and release, timing it to its key event.
Samples sample(int node, int sender, const sockaddr_in& to, int presses,
               const std::function<std::vector<char>(int)>& datagram) {
  Samples samples;
  for (int i = 0; i < kWarmUp + presses && !samples.failed; ++i) {
    const std::vector<char> payload = datagram(i);
    const double sent = nowMicroseconds();
    sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
    const double stamp = nextKeyEvent(node);
    const double arrived = nowMicroseconds();
    samples.failed = stamp < 0;
    if (i >= kWarmUp) {
      samples.stamped.push_back(stamp - sent);
      samples.readBack.push_back(arrived - sent);
    }
  }
  return samples;
}

void print(const char* title, int presses, const Samples& samples) {
  std::printf("%s, %d samples, microseconds:\n", title, presses);
  const Figures toStamp = figures(samples.stamped);
  const Figures toRead = figures(samples.readBack);
  std::printf("  sendto -> kernel event time  p50 %7.1f  p99 %7.1f  max %7.1f\n", toStamp.p50,
              toStamp.p99, toStamp.max);
  std::printf("  sendto -> event read         p50 %7.1f  p99 %7.1f  max %7.1f\n", toRead.p50,
              toRead.p99, toRead.max);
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

bool measureFloor(int presses, Samples& samples) {
  std::string error;
  std::unique_ptr<vorlap::uinput::Keyboard> keyboard = vorlap::uinput::Keyboard::create(error);
  if (!keyboard) {
    std::fprintf(stderr, "uinput_latency: %s\n", error.c_str());
    return false;
  }
  const int node = openKeyboardNode();
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (node < 0 || receiver < 0 || sender < 0 ||
      bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "uinput_latency: no keyboard node or loopback socket for the floor\n");
    closeAll({receiver, sender, node});
    return false;
  }
  std::thread server(serve, receiver, std::ref(*keyboard));
  samples = sample(node, sender, address, presses, [](int i) {
    return std::vector<char>{char(i % 2 == 0 ? 1 : 0), 0, 0, 0, 0};
  });
  const char stop[5] = {kStop, 0, 0, 0, 0};
  sendto(sender, stop, sizeof stop, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  server.join();
  closeAll({sender, receiver, node});
  if (samples.failed) {
    std::fprintf(stderr, "uinput_latency: the floor's key events stopped\n");
    return false;
  }
  print("uinput floor (recvfrom + uinput key event)", presses, samples);
  return true;
}

bool measureFullPath(int presses, Samples& samples) {
  vorlap::eventLog().setEchoToStderr(false);
  std::string error;
  std::unique_ptr<vorlap::Platform> backend =
      vorlap::openUinputPlatform(vorlap::UinputPlatformOptions{}, nullptr, &error, nullptr);
  if (!backend) {
    std::fprintf(stderr, "uinput_latency: %s\n", error.c_str());
    return false;
  }
  // Left to the process's end, like the program's: the slot's threads may outlive the wait.
  auto* program = new vorlap::Program(*backend.release());
  vorlap::PlayerSlot& slot = program->player1;
  slot.engine().setPort(kSlotPort);
  slot.engine().setLogPrefix("2001");
  const int node = openKeyboardNode();
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (node < 0 || sender < 0 || !slot.start()) {
    std::fprintf(stderr, "uinput_latency: no keyboard node, client socket or player slot\n");
    closeAll({sender, node});
    return false;
  }
  // Up pressed and released, which types player 1's default key for Up.
  samples = sample(node, sender, loopback(kSlotPort), presses, [](int i) {
    return std::vector<char>{'a', char(i % 2 == 0 ? 0x80 : 0x00), 0, 0, 0};
  });
  slot.close();
  slot.engine().waitThreadsEnded(std::chrono::seconds(2));
  closeAll({sender, node});
  if (samples.failed) {
    std::fprintf(stderr, "uinput_latency: the full path's key events stopped\n");
    return false;
  }
  print("uinput full path (player slot, mapping, uinput backend)", presses, samples);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  // One after the other: both read the one keyboard named "Vorlap keyboard".
  Samples floorSamples, fullSamples;
  const bool floor = measureFloor(presses, floorSamples);
  const bool full = measureFullPath(presses, fullSamples);
  if (!floor || !full) {
    return 1;
  }
  const Figures floorFigures = figures(floorSamples.stamped);
  const Figures fullFigures = figures(fullSamples.stamped);
  std::printf("uinput full path / floor (sendto -> kernel event time): p50 %.2fx, p99 %.2fx\n",
              fullFigures.p50 / floorFigures.p50, fullFigures.p99 / floorFigures.p99);
  return 0;
}
