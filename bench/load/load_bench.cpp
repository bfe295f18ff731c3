// One player's flood must not slow the other. The real VorlapWin with both players started
// (--output=x11), on a private Xvfb, in a network namespace of this process's own (the fixed
// ports are free there):
//
//   the flood: player 2's client misbehaves: about 100,000 datagrams a second from 8 source
//     ports (each port presses and releases a button of its own, moves both sticks and says
//     goodbye), and about 300 TCP connections a second to the same port;
//   latency:   player 1's key latency meanwhile, from sendto of a press or release of Up to
//     the raw key event at the X server;
//   its floor: a bare loop of recvfrom, XTestFakeKeyEvent and XFlush typing the same key on a
//     display connection of its own, while a second bare loop takes the same flood on another
//     port and types its keys the same way, so the X server carries the same load.
//
// The flood goes to whichever side is measured, in alternating blocks, so a change of the
// machine's load or clock weighs on both alike. Then the receive loop's CPU a datagram under
// the flood, beside a bare recvfrom loop's on the same datagrams. The last line gives the
// ratios beside their goals. Needs root (or unprivileged user namespaces).
//
// Run: bin/load_bench [presses]

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/key_latency.h"
#include "tests/support/loopback_address.h"
#include "tests/support/private_network.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/traffic.h"
#include "tests/support/watched_program.h"
#include "tests/support/x_session.h"

namespace {

using namespace vorlap;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::loopbackSocket;
using bench::Percentiles;
using bench::portOf;

constexpr std::uint16_t kPlayer1 = 2001;
constexpr std::uint16_t kPlayer2 = 2002;
// The floor's ports, free in this namespace: its typing loop, its flood loop, and the bare
// receive loop of the CPU figure.
constexpr std::uint16_t kFloorProbe = 2003;
constexpr std::uint16_t kFloorFlood = 2004;
constexpr std::uint16_t kBareReceive = 2005;

constexpr int kFloodSenders = 8;
// 100 datagrams a millisecond, 300 connections a second.
constexpr int kDatagramsPerSlice = 100;
constexpr auto kSlice = 1ms;
constexpr auto kConnectionEvery = 3333us;
// The presence connections come from another loopback address than the datagrams: their end
// lets go of what that address holds, which is nothing, so both sides type the same keys.
constexpr std::uint32_t kConnectionAddress = 0x7F000002;  // 127.0.0.2

constexpr int kBlock = 25;
// A hand-held's presses come milliseconds apart.
constexpr auto kProbePause = 1ms;
constexpr auto kProbeTimeout = 1s;
// After the flood changed sides, for the queue it left to drain.
constexpr auto kSettle = 20ms;
constexpr auto kCpuRun = 3s;
constexpr auto kUp = 10s;

constexpr double kP50Goal = 1.1;
constexpr double kP99Goal = 1.3;

// The datagram that presses (or releases) player 1's Up, the probe.
constexpr std::uint8_t kProbePress[5] = {'a', 0x80, 0, 0, 0};
constexpr std::uint8_t kProbeRelease[5] = {'a', 0, 0, 0, 0};
// The button of each flood sender: Up, Down, Left, Right, L1, R1, L2, R2 (byte, mask).
constexpr std::uint8_t kFloodButtons[kFloodSenders][2] = {
    {1, 0x80}, {1, 0x40}, {1, 0x20}, {1, 0x10}, {2, 0x80}, {2, 0x40}, {2, 0x08}, {2, 0x04}};

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void sendTo(int s, std::uint16_t port, const std::uint8_t* bytes, std::size_t length) {
  const sockaddr_in to = vorlap::testing::loopbackAddress(port);
  sendto(s, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// CPU time a thread has used, in seconds: the scheduler's own sum where the kernel shows it,
// else the clock ticks of stat.
double threadCpuSeconds(const std::string& task) {
  std::ifstream sched(task + "/sched");
  std::string line;
  while (std::getline(sched, line)) {
    if (line.rfind("se.sum_exec_runtime", 0) == 0) {
      return std::atof(line.substr(line.find(':') + 1).c_str()) / 1e3;
    }
  }
  std::ifstream stat(task + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long ticks = 0;
  // Fields 14 and 15 (utime, stime), counted from the state, field 3.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n >= 14) {
      ticks += std::atol(field.c_str());
    }
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU time of the threads of `pid` named `name`.
double namedThreadsCpuSeconds(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) {
    return 0;
  }
  double seconds = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = tasks + "/" + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName == name) {
      seconds += threadCpuSeconds(task);
    }
  }
  closedir(directory);
  return seconds;
}

// Raw key events of every device, read as they come by a thread of its own, so that the
// flood's events never back up in front of the one waited for. Each kept event is stamped
// when it is read.
class KeyObserver {
 public:
  struct Seen {
    bool press;
    unsigned keycode;
    Clock::time_point at;
  };

  explicit KeyObserver(const std::string& displayName)
      : display_(XOpenDisplay(displayName.c_str())) {
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (display_ == nullptr ||
        !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
      return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
    thread_ = std::thread([this] { drain(); });
  }
  ~KeyObserver() {
    quit_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  KeyObserver(const KeyObserver&) = delete;
  KeyObserver& operator=(const KeyObserver&) = delete;

  bool ready() const { return thread_.joinable(); }

  // From now on only the events of `keycode` are kept; 0 keeps every key's.
  void watch(unsigned keycode) {
    watched_.store(keycode);
    clear();
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    seen_.clear();
  }
  // The first kept press (or release) since the last clear, once it came within `timeout`;
  // it and what came before it are taken.
  std::optional<Seen> next(bool press, Clock::duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Seen> found;
    arrived_.wait_for(lock, timeout, [&] {
      while (!seen_.empty()) {
        const Seen first = seen_.front();
        seen_.pop_front();
        if (first.press == press) {
          found = first;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  void drain() {
    const int fd = ConnectionNumber(display_);
    while (!quit_.load()) {
      if (XPending(display_) == 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
          !XGetEventData(display_, cookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const auto keycode = static_cast<unsigned>(raw->detail);
      const bool press = cookie->evtype == XI_RawKeyPress;
      XFreeEventData(display_, cookie);
      const unsigned watched = watched_.load();
      if (watched == 0 || watched == keycode) {
        const Clock::time_point at = Clock::now();
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back({press, keycode, at});
        arrived_.notify_all();
      }
    }
  }

  Display* display_;
  int opcode_ = -1;
  std::atomic<unsigned> watched_{0};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Seen> seen_;
  std::thread thread_;
};

// The keys the floor types: player 1's Up, and each flood sender's (by its port) as VorlapWin
// types them.
struct FloorKeys {
  unsigned probe = 0;
  std::array<std::uint16_t, kFloodSenders> senderPorts{};
  std::array<unsigned, kFloodSenders> flood{};
};

// A bare receive loop on a socket of its own, with an X connection of its own when it types;
// `each` handles one datagram.
class BareLoop {
 public:
  using Each = void (*)(BareLoop& loop, const std::uint8_t* bytes, ssize_t length,
                        std::uint16_t senderPort);

  BareLoop(std::uint16_t port, const std::string& displayName, const FloorKeys& floorKeys,
           Each each)
      : keys(floorKeys),
        socket_(loopbackSocket(SOCK_DGRAM, port)),
        display_(displayName.empty() ? nullptr : XOpenDisplay(displayName.c_str())),
        each_(each) {
    if (socket_ >= 0 && (displayName.empty() || display_ != nullptr)) {
      thread_ = std::thread([this] { run(); });
    }
  }
  ~BareLoop() {
    if (socket_ >= 0) {
      shutdown(socket_, SHUT_RDWR);
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    if (socket_ >= 0) {
      close(socket_);
    }
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  BareLoop(const BareLoop&) = delete;
  BareLoop& operator=(const BareLoop&) = delete;

  bool ready() const { return thread_.joinable(); }
  // The loop's thread in /proc, once it runs.
  std::string task() const { return "/proc/self/task/" + std::to_string(tid_.load()); }

  void type(unsigned keycode, bool press) {
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    XFlush(display_);
  }

  const FloorKeys keys;
  // Which of the flood senders' keys the loop holds down.
  std::array<bool, kFloodSenders> down{};

 private:
  void run() {
    tid_.store(syscall(SYS_gettid));
    std::uint8_t buffer[64];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got =
          recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) {
        return;
      }
      each_(*this, buffer, got, ntohs(from.sin_port));
    }
  }

  int socket_;
  Display* display_;
  Each each_;
  std::atomic<long> tid_{0};
  std::thread thread_;
};

// The floor's typing loop: player 1's Up as its key.
void typeProbe(BareLoop& loop, const std::uint8_t* bytes, ssize_t length, std::uint16_t) {
  if (length == 5 && bytes[0] == 'a') {
    loop.type(loop.keys.probe, bytes[1] != 0);
  }
}

// The floor's flood loop: each sender's button as its key, let go at its goodbye.
void typeFlood(BareLoop& loop, const std::uint8_t* bytes, ssize_t length, std::uint16_t port) {
  const auto& ports = loop.keys.senderPorts;
  const auto sender = std::find(ports.begin(), ports.end(), port);
  if (length != 5 || sender == ports.end()) {
    return;
  }
  const auto k = static_cast<std::size_t>(sender - ports.begin());
  if (bytes[0] == 'a') {
    const bool down = (bytes[1] | bytes[2]) != 0;
    if (down != loop.down[k]) {
      loop.type(loop.keys.flood[k], down);
      loop.down[k] = down;
    }
  } else if (bytes[0] == 'z' && loop.down[k]) {
    loop.type(loop.keys.flood[k], false);
    loop.down[k] = false;
  }
}

void onlyReceive(BareLoop&, const std::uint8_t*, ssize_t, std::uint16_t) {}

// Accepts connections and holds the newest, as a presence listener does; the floor's.
class BareListener {
 public:
  explicit BareListener(std::uint16_t port) : socket_(loopbackSocket(SOCK_STREAM, port)) {
    if (socket_ >= 0 && listen(socket_, 64) == 0) {
      thread_ = std::thread([this] { run(); });
    }
  }
  ~BareListener() {
    quit_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
    if (socket_ >= 0) {
      close(socket_);
    }
  }
  BareListener(const BareListener&) = delete;
  BareListener& operator=(const BareListener&) = delete;
  bool ready() const { return thread_.joinable(); }

 private:
  void run() {
    int held = -1;
    while (!quit_.load()) {
      pollfd p[2] = {{socket_, POLLIN, 0}, {held, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) {
        continue;
      }
      if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char discarded[8];
        if (recv(held, discarded, sizeof discarded, 0) <= 0) {
          close(held);
          held = -1;
        }
      }
      if ((p[0].revents & POLLIN) != 0) {
        const int accepted = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
          if (held >= 0) {
            close(held);
          }
          held = accepted;
        }
      }
    }
    if (held >= 0) {
      close(held);
    }
  }

  int socket_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// Player 2's misbehaving client: the datagrams and the connections, to the port it is aimed
// at, paced by deadlines so the rate holds whatever a send costs.
class Flood {
 public:
  Flood() {
    for (int k = 0; k < kFloodSenders; ++k) {
      const int s = loopbackSocket(SOCK_DGRAM, 0);
      senders_.push_back(s);
      ports[static_cast<std::size_t>(k)] = s >= 0 ? portOf(s) : 0;
    }
  }
  ~Flood() {
    stop();
    for (const int s : senders_) {
      if (s >= 0) {
        close(s);
      }
    }
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  bool ready() const {
    return std::none_of(senders_.begin(), senders_.end(), [](int s) { return s < 0; });
  }
  void start() {
    datagrams_ = std::thread([this] { sendDatagrams(); });
    connections_ = std::thread([this] { connect(); });
  }
  void stop() {
    quit_.store(true);
    if (datagrams_.joinable()) {
      datagrams_.join();
    }
    if (connections_.joinable()) {
      connections_.join();
    }
  }
  void aim(std::uint16_t port) { port_.store(port); }
  long sent() const { return sent_.load(); }
  long connections() const { return connected_.load(); }
  // One sender's press (or release) of its button, as the flood sends it.
  static void button(int k, bool down, std::uint8_t (&datagram)[5]) {
    std::memset(datagram, 0, sizeof datagram);
    datagram[0] = 'a';
    if (down) {
      datagram[kFloodButtons[k][0]] = kFloodButtons[k][1];
    }
  }
  void sendFrom(int k, std::uint16_t port, const std::uint8_t* bytes) {
    sendTo(senders_[static_cast<std::size_t>(k)], port, bytes, 5);
  }

  std::array<std::uint16_t, kFloodSenders> ports{};

 private:
  // Each sender in turn; a sender's eight steps: press, circle pad, release, c-stick (at rest),
  // press, circle pad, release, goodbye. Every stick datagram differs from the one before.
  void sendDatagrams() {
    std::uint8_t step[kFloodSenders] = {};
    std::uint8_t stick = 0;
    int k = 0;
    Clock::time_point due = Clock::now();
    while (!quit_.load()) {
      const std::uint16_t port = port_.load();
      for (int n = 0; n < kDatagramsPerSlice; ++n, k = (k + 1) % kFloodSenders) {
        std::uint8_t datagram[5] = {};
        const int s = step[k]++ % 8;
        ++stick;
        if (s % 4 == 0 || s % 4 == 2) {
          button(k, s % 4 == 0, datagram);
        } else if (s % 4 == 1) {
          const std::uint8_t pad[5] = {'b', 0, stick, static_cast<std::uint8_t>(stick * 3), 0};
          std::memcpy(datagram, pad, sizeof pad);
        } else if (s == 3) {
          const std::uint8_t rest[5] = {'c', 0, static_cast<std::uint8_t>(stick % 8), 0, 0};
          std::memcpy(datagram, rest, sizeof rest);
        } else {
          datagram[0] = 'z';
        }
        sendFrom(k, port, datagram);
      }
      sent_.fetch_add(kDatagramsPerSlice);
      due += kSlice;
      std::this_thread::sleep_until(due);
    }
  }

  // Each connection is held until the next one is up, then closed.
  void connect() {
    int held = -1;
    Clock::time_point due = Clock::now();
    while (!quit_.load()) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in from = vorlap::testing::loopbackAddress(0, kConnectionAddress);
      const sockaddr_in to = vorlap::testing::loopbackAddress(port_.load());
      if (s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
          ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        connected_.fetch_add(1);
        if (held >= 0) {
          close(held);
        }
        held = s;
      } else if (s >= 0) {
        close(s);
      }
      due += kConnectionEvery;
      std::this_thread::sleep_until(due);
    }
    if (held >= 0) {
      close(held);
    }
  }

  std::vector<int> senders_;
  std::atomic<std::uint16_t> port_{kFloorFlood};
  std::atomic<bool> quit_{false};
  std::atomic<long> sent_{0};
  std::atomic<long> connected_{0};
  std::thread datagrams_;
  std::thread connections_;
};

// `presses` presses and releases of the probe to `port`, each timed to its raw key event.
// Returns the number of probes that brought no event.
int measure(KeyObserver& observer, int sender, std::uint16_t port, int presses,
            std::vector<double>& samples) {
  int lost = 0;
  for (int i = 0; i < presses * 2; ++i) {
    const bool press = i % 2 == 0;
    observer.clear();
    const Clock::time_point start = Clock::now();
    sendTo(sender, port, press ? kProbePress : kProbeRelease, 5);
    const std::optional<KeyObserver::Seen> seen = observer.next(press, kProbeTimeout);
    if (seen) {
      samples.push_back(microseconds(seen->at - start));
    } else {
      ++lost;
    }
    std::this_thread::sleep_for(kProbePause);
  }
  return lost;
}

// The keycode that a datagram `send` makes reach the X server, pressed then released.
unsigned keycodeOf(KeyObserver& observer, const std::function<void(bool down)>& send) {
  observer.watch(0);
  send(true);
  const std::optional<KeyObserver::Seen> pressed = observer.next(true, kProbeTimeout);
  send(false);
  const std::optional<KeyObserver::Seen> released = observer.next(false, kProbeTimeout);
  return pressed && released && pressed->keycode == released->keycode ? pressed->keycode : 0;
}

void report(const char* name, const Percentiles& f) {
  std::printf("  %-28s samples %5zu  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", name, f.samples,
              f.p50, f.p99, f.max);
}

// CPU a datagram of a receive loop under `seconds` of the flood aimed at `port`: the CPU
// `cpu` reports over the datagrams the loop took (those sent less those the kernel dropped).
struct CpuFigures {
  double nsPerDatagram;
  double coreShare;
  long handled;
  std::uint64_t drops;
};
CpuFigures cpuUnderFlood(Flood& flood, std::uint16_t port, const std::function<double()>& cpu) {
  flood.aim(port);
  std::this_thread::sleep_for(kSettle);
  const std::uint64_t dropsBefore = soak::udpSocketState(port).drops;
  const long sentBefore = flood.sent();
  const double cpuBefore = cpu();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(kCpuRun);
  const double cpuAfter = cpu();
  const long sent = flood.sent() - sentBefore;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t drops = soak::udpSocketState(port).drops - dropsBefore;
  const long handled = std::max(1L, sent - static_cast<long>(drops));
  return {(cpuAfter - cpuBefore) * 1e9 / static_cast<double>(handled),
          (cpuAfter - cpuBefore) / seconds, handled, drops};
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(kBlock, std::atoi(argv[1])) : 2000;
  std::string why;
  if (!testing::enterPrivateNetwork(&why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  XInitThreads();
  testing::PrivateXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.problem().c_str());
    return 1;
  }
  const std::string& display = server.displayName();
  KeyObserver observer(display);
  // The focused window the keys go to, as a game's would; not VorlapWin's own.
  soak::KeyWatcher focused(display);
  Flood flood;
  const int prober = loopbackSocket(SOCK_DGRAM, 0);
  if (!observer.ready() || !focused.ready() || !focused.takeFocus() || !flood.ready() ||
      prober < 0) {
    std::fprintf(stderr, "no XInput2 or no focus on the private display, or no sockets\n");
    return 1;
  }

  testing::ScratchDirectory directory("vorlap-load");
  soak::WatchedProgram program({VORLAPWIN_PATH, "--start=1,2", "--output=x11"}, display,
                               directory.path(), {"2001 server udp [/]", "2002 server udp [/]"});
  if (!program.waitForCount(0, 1, kUp) || !program.waitForCount(1, 1, kUp)) {
    std::fprintf(stderr, "VorlapWin did not start both players:\n%s\n",
                 program.errorTail().c_str());
    return 1;
  }

  // The keys as VorlapWin types them: player 1's Up, and each flood sender's button on
  // player 2; the floor types the same ones.
  FloorKeys keys;
  keys.probe = keycodeOf(observer, [&](bool down) {
    sendTo(prober, kPlayer1, down ? kProbePress : kProbeRelease, 5);
  });
  if (keys.probe == 0) {
    std::fprintf(stderr, "player 1's Up typed no key\n");
    return 1;
  }
  keys.senderPorts = flood.ports;
  for (int k = 0; k < kFloodSenders; ++k) {
    const unsigned keycode = keycodeOf(observer, [&](bool down) {
      std::uint8_t datagram[5];
      Flood::button(k, down, datagram);
      flood.sendFrom(k, kPlayer2, datagram);
    });
    if (keycode == 0 || keycode == keys.probe) {
      std::fprintf(stderr, "player 2's button %d typed no key of its own\n", k);
      return 1;
    }
    keys.flood[static_cast<std::size_t>(k)] = keycode;
  }
  observer.watch(keys.probe);
  BareLoop floorProbe(kFloorProbe, display, keys, typeProbe);
  BareLoop floorFlood(kFloorFlood, display, keys, typeFlood);
  BareListener floorListener(kFloorFlood);
  if (!floorProbe.ready() || !floorFlood.ready() || !floorListener.ready()) {
    std::fprintf(stderr, "a floor port is taken\n");
    return 1;
  }

  flood.start();
  std::vector<double> vorlapSamples, floorSamples;
  int lost = 0;
  const Clock::time_point floodStart = Clock::now();
  const long sentStart = flood.sent();
  const long connectionsStart = flood.connections();
  for (int done = 0; done < presses; done += kBlock) {
    const int block = std::min(kBlock, presses - done);
    flood.aim(kPlayer2);
    std::this_thread::sleep_for(kSettle);
    lost += measure(observer, prober, kPlayer1, block, vorlapSamples);
    flood.aim(kFloorFlood);
    std::this_thread::sleep_for(kSettle);
    lost += measure(observer, prober, kFloorProbe, block, floorSamples);
  }
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
  const double datagramRate = static_cast<double>(flood.sent() - sentStart) / floodSeconds;
  const double connectionRate =
      static_cast<double>(flood.connections() - connectionsStart) / floodSeconds;

  const CpuFigures receive = cpuUnderFlood(
      flood, kPlayer2, [&] { return namedThreadsCpuSeconds(program.pid(), "vorlap-receive"); });
  flood.aim(kFloorFlood);
  BareLoop bare(kBareReceive, "", keys, onlyReceive);
  CpuFigures bareFigures{0, 0, 0, 0};
  if (bare.ready()) {
    std::this_thread::sleep_for(10ms);
    bareFigures = cpuUnderFlood(flood, kBareReceive, [&] { return threadCpuSeconds(bare.task()); });
  }
  flood.stop();
  const bool alive = program.alive();

  const Percentiles vorlapFigures = bench::percentiles(vorlapSamples);
  const Percentiles floorFigures = bench::percentiles(floorSamples);
  std::printf("player 2 flooded: %.0f datagrams/s from %d ports, %.0f connections/s\n",
              datagramRate, kFloodSenders, connectionRate);
  std::printf("player 1's key latency, %d presses in alternating blocks of %d (%d lost):\n",
              presses, kBlock, lost);
  report("floor (recvfrom + XTest)", floorFigures);
  report("VorlapWin player 1", vorlapFigures);
  std::printf(
      "receive loop under the flood: %.0f ns a datagram (%.0f%% of a core, %ld taken, "
      "%llu dropped)\n",
      receive.nsPerDatagram, 100 * receive.coreShare, receive.handled,
      static_cast<unsigned long long>(receive.drops));
  std::printf(
      "bare recvfrom loop:           %.0f ns a datagram (%.0f%% of a core, %ld taken, "
      "%llu dropped)\n",
      bareFigures.nsPerDatagram, 100 * bareFigures.coreShare, bareFigures.handled,
      static_cast<unsigned long long>(bareFigures.drops));
  if (!alive) {
    std::printf("VorlapWin died under the flood:\n%s\n", program.errorTail().c_str());
    return 1;
  }
  if (floorFigures.samples == 0 || vorlapFigures.samples == 0 || bareFigures.nsPerDatagram <= 0) {
    std::printf("load: no ratio, a side has no samples\n");
    return 1;
  }
  std::printf(
      "load: player 1 beside the floor p50 %.2fx (goal %.1fx), p99 %.2fx (goal %.1fx); "
      "receive CPU a datagram %.2fx a bare recvfrom loop\n",
      vorlapFigures.p50 / floorFigures.p50, kP50Goal, vorlapFigures.p99 / floorFigures.p99,
      kP99Goal, receive.nsPerDatagram / bareFigures.nsPerDatagram);
  return 0;
}
