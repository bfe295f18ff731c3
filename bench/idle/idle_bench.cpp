// What an idle program costs: VorlapWin and VorlapDeb as processes on a private Xvfb, both
// players started, no client sending; then VorlapWin with the phone page on, first with no
// page connected, then with one page connected that only answers the server's pings and
// hears its heartbeat, once a second. Every thread should sleep until something happens; the figure
// is how often the program's threads woke over 10 s (their context switches, from
// /proc/<pid>/task/*/status), which threads they were, and the CPU time it used. The fixed ports
// are bound in a network namespace of the bench's own. VorlapWin is measured a second time with
// profiles, following the focus: the bench sets the root window's _NET_ACTIVE_WINDOW to a window of
// a profile's class, as a window manager would, waits for the switch in the log, and then changes
// nothing, so the focus watch's thread and connection are counted while they wait.

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/websocket_client.h"
#include "tests/support/x_test_support.h"

namespace {

constexpr int kSeconds = 10;

// Context switches of each thread of `pid`, voluntary and not, by "name (tid)".
std::map<std::string, long> wakeUpsByThread(pid_t pid) {
  std::map<std::string, long> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) {
    return threads;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = tasks + "/" + entry->d_name;
    std::ifstream comm(task + "/comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream status(task + "/status");
    std::string key;
    long total = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        long count = 0;
        status >> count;
        total += count;
      }
    }
    threads[name + " (" + entry->d_name + ")"] = total;
  }
  closedir(dir);
  return threads;
}

// User and system CPU time of `pid`, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) {
      ticks += std::stol(field);
    }
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The wake-ups of `pid` over kSeconds: their sum, and the threads that woke, one "name: N"
// each.
long measureWakeUps(pid_t pid, double* cpu, std::string* threads) {
  const std::map<std::string, long> before = wakeUpsByThread(pid);
  const double cpuBefore = cpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const std::map<std::string, long> after = wakeUpsByThread(pid);
  *cpu = cpuSeconds(pid) - cpuBefore;
  long woken = 0;
  for (const auto& [thread, count] : after) {
    const auto earlier = before.find(thread);
    const long more = count - (earlier == before.end() ? 0 : earlier->second);
    if (more > 0) {
      woken += more;
      *threads += (threads->empty() ? "" : ", ") + thread + ": " + std::to_string(more);
    }
  }
  return woken;
}

// Both players listen and `settle`, when given, has brought the program where it should be;
// false when it did not get there.
bool started(const char* name, vorlap::testing::ChildProcess& program,
             const std::function<bool(vorlap::testing::ChildProcess&)>& settle = nullptr) {
  if (!program.waitFor("2001 server udp [/]\n") || !program.waitFor("2002 server udp [/]\n")) {
    std::fprintf(stderr, "%s did not start both players:\n%s", name, program.errorOutput().c_str());
    return false;
  }
  if (settle && !settle(program)) {
    std::fprintf(stderr, "%s did not settle:\n%s", name, program.errorOutput().c_str());
    return false;
  }
  // The start's own threads (the address lookup) end, the window settles.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return true;
}

bool measure(const char* name, const std::vector<std::string>& command, const std::string& display,
             const std::vector<std::string>& environment = {},
             const std::function<bool(vorlap::testing::ChildProcess&)>& settle = nullptr) {
  vorlap::testing::ChildProcess program(command, display, "", environment);
  if (!started(name, program, settle)) {
    return false;
  }
  double cpu = 0;
  std::string threads;
  const long woken = measureWakeUps(program.pid(), &cpu, &threads);
  std::printf(
      "%s idle, both players started, %d s: %ld wake-ups (target: at most 1), CPU %.2f s%s%s\n",
      name, kSeconds, woken, cpu, threads.empty() ? "" : "; woken: ", threads.c_str());
  program.signal(SIGTERM);
  program.waitForExit();
  return true;
}

// VorlapWin with --web: no page, then one page that only answers the server's pings and
// hears its heartbeat. The phone it pairs is kept in a configuration folder of the bench's own.
bool measureWeb(const std::string& display) {
  const char* name = "VorlapWin --web";
  vorlap::testing::ScratchDirectory config("vorlap-idle-web");
  vorlap::testing::ChildProcess program({VORLAPWIN_PATH, "--output=x11", "--start=1,2", "--web"},
                                        display, "", {"XDG_CONFIG_HOME=" + config.path()});
  if (!started(name, program) || !program.waitFor("pairing code: ")) {
    return false;
  }
  double cpu = 0;
  std::string threads;
  long woken = measureWakeUps(program.pid(), &cpu, &threads);
  std::printf(
      "%s idle, both players started, no page, %d s: %ld wake-ups (goal: 0), CPU %.2f s%s%s\n",
      name, kSeconds, woken, cpu, threads.empty() ? "" : "; woken: ", threads.c_str());

  std::smatch found;
  const std::string log = program.errorOutput();
  std::regex_search(log, found, std::regex("pairing code: ([0-9]{6})"));
  vorlap::testing::WebSocketClient page;
  if (page.open(2080, "/ws/1?code=" + found[1].str()) != 101) {
    std::fprintf(stderr, "%s: the page's socket did not open\n", name);
    return false;
  }
  std::atomic<bool> reading{true};
  std::thread answering([&] {
    while (reading) {
      page.read(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int pingsBefore = page.pingsSeen();
  const int beatsBefore = page.statusesSeen();
  threads.clear();
  woken = measureWakeUps(program.pid(), &cpu, &threads);
  const int pings = page.pingsSeen() - pingsBefore;
  const int beats = page.statusesSeen() - beatsBefore;
  reading = false;
  answering.join();
  // A ping goes with a heartbeat, in the same wake-up.
  std::printf(
      "%s, both players started, one page that only answers pings, %d s: %ld wake-ups for "
      "%d heartbeats and %d pings (goal: one a heartbeat, and one a pong), CPU %.2f s%s%s\n",
      name, kSeconds, woken, beats, pings, cpu,
      threads.empty() ? "" : "; woken: ", threads.c_str());
  page.drop();
  program.signal(SIGTERM);
  program.waitForExit();
  return true;
}

}  // namespace

int main() {
  std::string why;
  if (!vorlap::testing::enterPrivateNetwork(&why)) {
    std::fprintf(stderr, "no network namespace for the fixed ports: %s\n", why.c_str());
    return 1;
  }
  vorlap::testing::PrivateXServer xserver;
  if (!xserver.running()) {
    std::fprintf(stderr, "no Xvfb: %s\n", xserver.problem().c_str());
    return 1;
  }
  const bool win =
      measure("VorlapWin", {VORLAPWIN_PATH, "--output=x11", "--start=1,2"}, xserver.displayName());

  // A profile for windows of class "beta-app", and such a window made active.
  vorlap::testing::ScratchDirectory config("vorlap-idle-bench");
  const std::filesystem::path beta =
      std::filesystem::path(config.path()) / "vorlap" / "profiles" / "beta";
  std::filesystem::create_directories(beta);
  std::ofstream(beta / "match.txt") << "beta-app\n";
  vorlap::xtest::XClient client(xserver.displayName());
  const auto activateBeta = [&client](vorlap::testing::ChildProcess& program) {
    const Window window = client.createWindow(0, 0, 50, 50, 0);
    XClassHint hint{const_cast<char*>("beta-app"), const_cast<char*>("Beta")};
    XSetClassHint(client.display(), window, &hint);
    client.setProperty(client.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {long(window)});
    return program.waitFor("profile: beta (window class \"beta-app\")\n");
  };
  const bool profiles =
      client.connected() &&
      measure("VorlapWin (a profile, following the focus)",
              {VORLAPWIN_PATH, "--output=x11", "--start=1,2"}, xserver.displayName(),
              {"XDG_CONFIG_HOME=" + config.path()}, activateBeta);
  const bool deb = measure("VorlapDeb", {VORLAPDEB_PATH, "--output=xtest", "--start=1,2"},
                           xserver.displayName());
  const bool web = measureWeb(xserver.displayName());
  return win && profiles && deb && web ? 0 : 1;
}
