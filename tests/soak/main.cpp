// vorlap-soak: a long run of a real server program (VorlapWin or VorlapDeb) with both players
// started: thousands of start/stop cycles clicked on its window, presence connections opened
// and dropped, a million mixed datagrams; then whether it still types and lets go of every
// key, and what it holds before and after. Runs on the display of DISPLAY, in a network
// namespace of the caller's own (the players' fixed ports must be free): scripts/soak.sh.
// Prints one figure line per measure; exits 1 when the program died, a key was left down or
// typing failed, 2 on a usage error.

#include <X11/keysym.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/help_and_version.h"
#include "cli/versions.h"
#include "net/pad_packet.h"
#include "system/standard_streams.h"
#include "tests/support/traffic.h"
#include "tests/support/watched_program.h"
#include "tests/support/x_session.h"

namespace {

using namespace vorlap;
using namespace vorlap::soak;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPorts[2] = {2001, 2002};

// How the soak finds its way around one program's window: the centres of player 1's start
// and stop buttons inside the window, and the key that `A` types for each player. The output
// is named, not left to the default: keys must reach this X server (not a uinput device the
// private server never reads), and VorlapDeb's are its XSendEvent ones.
struct Profile {
  const char* name;
  const char* output;
  const char* title;
  Point start1;
  Point stop1;
  unsigned long keyOfA[2];
};

constexpr Profile kProfiles[] = {
    {"VorlapWin",
     "--output=x11",
     "VorlapWin " VORLAPWIN_SERIES " (server)",
     {33, 20},
     {91, 20},
     {XK_c, XK_period}},
    {"VorlapDeb",
     "--output=xsendevent",
     "VorlapDeb " VORLAPDEB_VERSION " (server)",
     {30, 15},
     {87, 15},
     {XK_z, XK_comma}},
};

// Lines of the status log counted on standard error.
enum Needle : std::size_t {
  kUdpUp1,
  kUdpUp2,
  kClosed1,
  kAccepted1,
  kAccepted2,
  kNeedles,
};

std::vector<std::string> needles() {
  std::vector<std::string> list(kNeedles);
  list[kUdpUp1] = "2001 server udp [/]";
  list[kUdpUp2] = "2002 server udp [/]";
  list[kClosed1] = "2001 server close.";
  list[kAccepted1] = "2001 accept connection from";
  list[kAccepted2] = "2002 accept connection from";
  return list;
}

constexpr auto kHandled = 10s;
constexpr int kSenders = 8;
// The flood waits whenever this much waits in a player's receive queue, so that the program,
// not the kernel, sees the datagrams.
constexpr std::uint64_t kQueueHigh = 96 * 1024;
constexpr int kQueueCheckEvery = 32;
constexpr auto kSettle = 2s;

struct Settings {
  std::string program;
  long cycles = 10000;
  long datagrams = 1000000;
  long connections = 3000;
};

const char* const kUsage =
    "usage: vorlap-soak [--cycles=N] [--datagrams=N] [--connections=N] PROGRAM\n"
    "       vorlap-soak --help | --version\n"
    "PROGRAM is the path of VorlapWin or VorlapDeb. Player 1 is stopped and started N times\n"
    "(default 10000), N presence connections go to each player (default 3000), N mixed\n"
    "datagrams to each player (default 1000000). Needs DISPLAY and free ports 2001 and 2002.\n";

// Reads `argument` when it is --NAME=N of one of the counts; false when it is none of them.
// A count that is not a whole number of 0 or more is named in `error`.
bool countOption(const std::string& argument, Settings& settings, std::string* error) {
  const struct {
    const char* name;
    long* value;
  } counts[] = {{"--cycles", &settings.cycles},
                {"--datagrams", &settings.datagrams},
                {"--connections", &settings.connections}};
  const std::string name = argument.substr(0, argument.find('='));
  for (const auto& count : counts) {
    if (name != count.name) {
      continue;
    }
    const std::string text =
        name.size() < argument.size() ? argument.substr(name.size() + 1) : std::string();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (name.size() == argument.size()) {
      *error = name + ": give the count as " + name + "=N";
    } else if (text.empty() || *end != '\0' || text[0] == '-' || errno == ERANGE) {
      *error = argument + ": not a whole number of 0 or more";
    } else {
      *count.value = parsed;
    }
    return true;
  }
  return false;
}

// The settings, or nullopt with what is wrong and why in `error`.
std::optional<Settings> parse(int argc, char** argv, std::string* error) {
  Settings settings;
  for (int i = 1; i < argc && error->empty(); ++i) {
    const std::string argument = argv[i];
    if (countOption(argument, settings, error)) {
      continue;
    }
    if (argument[0] == '-') {
      *error = argument.substr(0, argument.find('=')) + ": unknown option";
    } else if (!settings.program.empty()) {
      *error = argument + ": one PROGRAM only (" + settings.program + " is the first)";
    } else {
      settings.program = argument;
    }
  }
  if (error->empty() && settings.program.empty()) {
    *error = "no PROGRAM given";
  }
  if (!error->empty()) {
    return std::nullopt;
  }
  return settings;
}

const Profile* profileOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const Profile& profile : kProfiles) {
    if (name == profile.name) {
      return &profile;
    }
  }
  return nullptr;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Soak {
 public:
  Soak(const Settings& settings, const Profile& profile, const std::string& display)
      : settings_(settings), profile_(profile), display_(display), x_(display), watcher_(display) {}

  int run();

 private:
  void figure(const char* measure, const std::string& value) {
    std::printf("%s %s: %s\n", profile_.name, measure, value.c_str());
    std::fflush(stdout);
  }
  void problem(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", profile_.name, what.c_str());
    failed_ = true;
  }
  Point on(Point inWindow) const { return {window_.x + inWindow.x, window_.y + inWindow.y}; }
  bool cycles();
  void presence();
  void flood();
  void letGo(DatagramSenders& senders);
  bool types(int player);
  std::string typing();

  const Settings& settings_;
  const Profile& profile_;
  const std::string display_;
  XSession x_;
  KeyWatcher watcher_;
  std::unique_ptr<WatchedProgram> program_;
  Point window_{0, 0};
  bool failed_ = false;
};

// A press and a release of `A` from a client of its own: true when the key of `A` went down
// and up again in the focused window.
bool Soak::types(int player) {
  const unsigned keycode = x_.keycodeOf(profile_.keyOfA[player - 1]);
  const KeyWatcher::Tally before = watcher_.of(keycode);
  DatagramSenders client(1);
  const std::uint16_t port = kPorts[player - 1];
  const std::uint8_t press[kPacketSize] = {kButtonPacket, 0x01, 0, 0, 0};
  const std::uint8_t release[kPacketSize] = {kButtonPacket, 0, 0, 0, 0};
  client.send(0, port, press, sizeof press);
  std::this_thread::sleep_for(50ms);
  client.send(0, port, release, sizeof release);
  return keycode != 0 && watcher_.waitForTap(keycode, before, 3s);
}

std::string Soak::typing() {
  if (!watcher_.takeFocus()) {
    problem("the key watcher did not get the input focus");
    return "no focus";
  }
  const bool first = types(1);
  const bool second = types(2);
  if (!first || !second) {
    problem("a button datagram did not type");
  }
  return std::string("player 1 ") + (first ? "types" : "DOES NOT TYPE") + ", player 2 " +
         (second ? "types" : "DOES NOT TYPE");
}

// Player 1 stopped and started again and again with clicks on its buttons; each click is
// waited for in the log.
bool Soak::cycles() {
  const auto start = Clock::now();
  for (long i = 0; i < settings_.cycles; ++i) {
    x_.click(on(profile_.stop1));
    if (!program_->waitForCount(kClosed1, i + 1, kHandled)) {
      problem("player 1 did not stop at cycle " + std::to_string(i + 1));
      return false;
    }
    x_.click(on(profile_.start1));
    if (!program_->waitForCount(kUdpUp1, i + 2, kHandled)) {
      problem("player 1 did not start again at cycle " + std::to_string(i + 1));
      return false;
    }
    if ((i + 1) % 1000 == 0) {
      std::fprintf(stderr, "%s: %ld start/stop cycles\n", profile_.name, i + 1);
    }
  }
  const double seconds = secondsSince(start);
  char text[128];
  std::snprintf(text, sizeof text, "%ld in %.1f s (%.1f ms a cycle)", settings_.cycles, seconds,
                settings_.cycles > 0 ? seconds * 1000 / static_cast<double>(settings_.cycles) : 0);
  figure("start/stop cycles of player 1", text);
  return true;
}

void Soak::presence() {
  DatagramSenders senders(kSenders);
  const auto start = Clock::now();
  PresenceCounts counts[2];
  for (int p = 0; p < 2; ++p) {
    counts[p] = presenceConnections(kPorts[p], static_cast<int>(settings_.connections), senders,
                                    static_cast<std::uint32_t>(7 + p));
  }
  // The program accepts each connection from the backlog, even one already dropped.
  const bool all = program_->waitForCount(kAccepted1, counts[0].opened, 30s) &&
                   program_->waitForCount(kAccepted2, counts[1].opened, 30s);
  char text[256];
  for (int p = 0; p < 2; ++p) {
    const long accepted = program_->count(p == 0 ? kAccepted1 : kAccepted2);
    std::snprintf(text, sizeof text,
                  "%d opened (%d closed, %d reset, %d given a goodbye datagram), %ld accepted",
                  counts[p].opened, counts[p].closed, counts[p].reset, counts[p].goodbyes,
                  accepted);
    figure(p == 0 ? "presence connections, player 1" : "presence connections, player 2", text);
  }
  if (!all) {
    problem("not every presence connection was accepted");
  }
  std::snprintf(text, sizeof text, "%.1f s", secondsSince(start));
  figure("presence phase", text);
}

// The clients of the flood go away as real ones do: sticks at rest, then a goodbye, from
// every source port. To VorlapDeb the goodbye is a datagram with no button held.
void Soak::letGo(DatagramSenders& senders) {
  const std::uint8_t rest[][kPacketSize] = {
      {kCStickPacket, 0, 0, 0, 0},
      {kPointerMotionPacket, 0, 0, 0, 0},
      {kDisconnectPacket, 0, 0, 0, 0},
  };
  for (int s = 0; s < senders.count(); ++s) {
    for (const std::uint16_t port : kPorts) {
      for (const auto& datagram : rest) {
        senders.send(s, port, datagram, sizeof datagram);
      }
    }
  }
}

void Soak::flood() {
  DatagramSenders senders(kSenders);
  MixedDatagrams mix(1);
  std::mt19937 pick(2);
  std::uint64_t dropsBefore[2];
  for (int p = 0; p < 2; ++p) {
    dropsBefore[p] = udpSocketState(kPorts[p]).drops;
  }
  const KeyWatcher::Tally keysBefore = watcher_.total();
  std::uint64_t lengths[2] = {0, 0};
  const long total = settings_.datagrams * 2;
  const auto start = Clock::now();
  std::uint8_t datagram[MixedDatagrams::kLongest];
  bool stalled = false;
  for (long i = 0; i < total; ++i) {
    const int p = static_cast<int>(i % 2);
    const std::size_t length = mix.next(datagram);
    lengths[p] += length;
    senders.send(static_cast<int>(pick() % kSenders), kPorts[p], datagram, length);
    if (i % kQueueCheckEvery == 0) {
      for (const std::uint16_t port : kPorts) {
        if (!waitQueueBelow(port, kQueueHigh, kHandled) && !stalled) {
          stalled = true;
          problem("a receive queue did not drain for " + std::to_string(kHandled.count()) + " s");
        }
      }
    }
    if ((i + 1) % 200000 == 0) {
      std::fprintf(stderr, "%s: %ld datagrams\n", profile_.name, i + 1);
    }
  }
  letGo(senders);
  for (const std::uint16_t port : kPorts) {
    waitQueueBelow(port, 1, kHandled);
  }
  const double seconds = secondsSince(start);
  char text[256];
  for (int p = 0; p < 2; ++p) {
    const UdpSocketState after = udpSocketState(kPorts[p]);
    std::snprintf(text, sizeof text,
                  "%ld sent (mean length %.1f bytes) from %d source ports, %llu dropped by the "
                  "kernel, %s",
                  settings_.datagrams,
                  settings_.datagrams > 0
                      ? static_cast<double>(lengths[p]) / static_cast<double>(settings_.datagrams)
                      : 0.0,
                  kSenders,
                  static_cast<unsigned long long>(after.found ? after.drops - dropsBefore[p] : 0),
                  after.found ? "still receiving" : "RECEIVE SOCKET GONE");
    figure(p == 0 ? "mixed datagrams, player 1" : "mixed datagrams, player 2", text);
  }
  const KeyWatcher::Tally keysAfter = watcher_.total();
  std::snprintf(text, sizeof text, "%.1f s, %.0f datagrams/s; %llu key presses and %llu releases",
                seconds, seconds > 0 ? static_cast<double>(total) / seconds : 0.0,
                static_cast<unsigned long long>(keysAfter.presses - keysBefore.presses),
                static_cast<unsigned long long>(keysAfter.releases - keysBefore.releases));
  figure("flood", text);
}

int Soak::run() {
  if (!x_.ready() || !watcher_.ready()) {
    std::fprintf(stderr, "%s: no X display with XTest at \"%s\"\n", profile_.name,
                 display_.c_str());
    return 1;
  }
  char directoryTemplate[] = "/tmp/vorlap-soak-XXXXXX";
  const char* directory = mkdtemp(directoryTemplate);
  if (directory == nullptr) {
    std::fprintf(stderr, "%s: no scratch directory\n", profile_.name);
    return 1;
  }
  watcher_.takeFocus();
  program_ = std::make_unique<WatchedProgram>(
      std::vector<std::string>{settings_.program, "--start=1,2", profile_.output}, display_,
      directory, needles());
  const std::optional<Point> shown = x_.waitForWindow(profile_.title, 20s);
  if (!shown || !program_->waitForCount(kUdpUp1, 1, kHandled) ||
      !program_->waitForCount(kUdpUp2, 1, kHandled)) {
    std::fprintf(stderr, "%s: did not come up with both players started:\n%s\n", profile_.name,
                 program_->errorTail().c_str());
    return 1;
  }
  window_ = *shown;
  std::this_thread::sleep_for(kSettle);
  const ProcessFigures before = figuresOf(program_->pid());
  const std::string typingBefore = typing();

  const auto start = Clock::now();
  bool alive = cycles() && program_->alive();
  if (alive) {
    presence();
    alive = program_->alive();
  }
  if (alive) {
    flood();
    alive = program_->alive();
  }
  std::this_thread::sleep_for(kSettle);
  alive = alive && program_->alive();

  const ProcessFigures after = figuresOf(program_->pid());
  char text[256];
  if (alive) {
    std::snprintf(text, sizeof text, "before %ld kB, after %ld kB, growth %+ld kB", before.rssKb,
                  after.rssKb, after.rssKb - before.rssKb);
    figure("RSS", text);
    std::snprintf(text, sizeof text, "before %d, after %d", before.descriptors, after.descriptors);
    figure("open descriptors", text);
    std::snprintf(text, sizeof text, "before %d, after %d", before.threads, after.threads);
    figure("threads", text);
  }
  std::snprintf(text, sizeof text, "%llu bytes",
                static_cast<unsigned long long>(program_->errorBytes()));
  figure("standard error written", text);
  figure("typing before", typingBefore);
  if (alive) {
    figure("typing after", typing());
    const bool allUp = x_.keyboardAllUp();
    const int held = watcher_.keysHeld();
    if (!allUp || held != 0) {
      problem("a key was left down");
    }
    std::snprintf(text, sizeof text, "%s; %d keys last seen pressed by the focused window",
                  allUp ? "all up (XQueryKeymap all zero)" : "SOME DOWN (XQueryKeymap)", held);
    figure("keys at the end", text);
    x_.requestClose(profile_.title);
    const std::optional<int> status = program_->waitForExit(kHandled);
    figure("window closed", status ? "exit status " + std::to_string(*status) : "did not end");
    if (!status || *status != 0) {
      problem("the program did not end with status 0 when its window was closed");
    }
  } else {
    problem("the program died:\n" + program_->errorTail());
    const std::optional<int> status = program_->waitForExit(1s);
    figure("died", status ? "exit status " + std::to_string(*status) : "hangs");
  }
  std::snprintf(text, sizeof text, "%.1f s", secondsSince(start));
  figure("soak", text);
  figure("result", failed_ ? "FAILED" : "passed");
  // VorlapWin may have appended colours to a configuration file there.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return failed_ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  if (const std::optional<int> answered =
          cli::answerHelpOrVersion(argc, argv, kUsage, "vorlap-soak " VORLAPWIN_VERSION)) {
    return *answered;
  }
  std::string error;
  const std::optional<Settings> settings = parse(argc, argv, &error);
  const Profile* profile = settings ? profileOf(settings->program) : nullptr;
  if (settings && profile == nullptr) {
    error = settings->program + ": not a path to VorlapWin or VorlapDeb";
  } else if (settings && access(settings->program.c_str(), X_OK) != 0) {
    error = settings->program + ": " + std::strerror(errno);
  }
  if (!error.empty()) {
    return cli::usageError(stderr, "vorlap-soak", error, kUsage);
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fputs("vorlap-soak: DISPLAY is not set: run it on an X display (scripts/soak.sh does)\n",
               stderr);
    return cli::kFailure;
  }
  // The program runs in a scratch directory, so a relative path would not find it.
  Settings absolute = *settings;
  absolute.program = std::filesystem::absolute(settings->program).string();
  Soak soak(absolute, *profile, display);
  return soak.run();
}
