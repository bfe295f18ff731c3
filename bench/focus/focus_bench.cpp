// Focus switch latency on a private Xvfb, from XChangeProperty of _NET_ACTIVE_WINDOW on the
// root window (as a window manager announces a newly active window) to:
//
//   vorlap: the profile in use in VorlapWin's records (ProfileFollower::current), after which
//           the next press reads the profile's tables; through the X11 backend's focus watch
//           and the follower's match;
//   floor:  a bare client that selects PropertyNotify on the root, then reads the property
//           and the window's WM_CLASS, the same replies the watch waits for.
//
// Each sample switches between a window of profile "beta" and one of no profile, so every
// sample is a switch; the program and the bare client hear of each at once, on their own
// connections. Prints p50, p99 and the maximum in microseconds of each, and their ratio.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/key_latency.h"
#include "engine/program.h"
#include "log/event_log.h"
#include "platform/x11/x11_platform.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_test_support.h"

namespace {

using vorlap::bench::Percentiles;
using vorlap::bench::percentiles;
using vorlap::bench::printPercentiles;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

class Switcher {
 public:
  explicit Switcher(vorlap::xtest::XClient& client) : client_(client) {
    beta_ = classed("beta-app", "Beta");
    other_ = classed("other", "Other");
  }
  // Makes the other of the two windows active; true when it is beta's now.
  bool next() {
    onBeta_ = !onBeta_;
    const long window = static_cast<long>(onBeta_ ? beta_ : other_);
    XChangeProperty(client_.display(), client_.root(),
                    XInternAtom(client_.display(), "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
    XFlush(client_.display());
    return onBeta_;
  }

 private:
  Window classed(const char* instance, const char* windowClass) {
    const Window window = client_.createWindow(0, 0, 50, 50, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
    XSetClassHint(client_.display(), window, &hint);
    client_.sync();
    return window;
  }

  vorlap::xtest::XClient& client_;
  Window beta_ = None;
  Window other_ = None;
  bool onBeta_ = false;
};

// The floor: what the watch does for one change, in a bare client.
class BareWatcher {
 public:
  explicit BareWatcher(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    root_ = DefaultRootWindow(display_);
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display_, root_, PropertyChangeMask);
    XSync(display_, False);
  }
  ~BareWatcher() { XCloseDisplay(display_); }

  // Waits for the change, then reads what it names; true when it read a class.
  bool waitAndRead() {
    XEvent event;
    for (;;) {
      while (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 1000);
      }
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == active_) {
        break;
      }
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, root_, active_, 0, 1, False, XA_WINDOW, &type, &format, &items,
                       &remaining, &data);
    if (data == nullptr) {
      return false;
    }
    const Window window = static_cast<Window>(*reinterpret_cast<const long*>(data));
    XFree(data);
    XClassHint hint{nullptr, nullptr};
    const bool read = XGetClassHint(display_, window, &hint) != 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return read;
  }

 private:
  Display* display_;
  Window root_ = None;
  Atom active_ = None;
};

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
  vorlap::xtest::PrivateXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.problem().c_str());
    return 1;
  }
  vorlap::xtest::XClient client(server.displayName());
  vorlap::X11PlatformOptions options;
  options.displayName = server.displayName();
  options.uinputPath = "/nonexistent/uinput";
  std::string error;
  std::unique_ptr<vorlap::Platform> backend = vorlap::openX11Platform(options, &error);
  if (!client.connected() || !backend) {
    std::fprintf(stderr, "no display: %s\n", error.c_str());
    return 1;
  }
  vorlap::testing::ScratchDirectory user("vorlap-focus-bench");
  const std::filesystem::path beta = std::filesystem::path(user.path()) / "profiles" / "beta";
  std::filesystem::create_directories(beta);
  std::ofstream(beta / "match.txt") << "beta-app\n";
  std::ofstream(beta / "config_press1.txt") << "0\n0\n0\n0\n0\n0\n0\nk\n";

  vorlap::eventLog().setEchoToStderr(false);
  Switcher switcher(client);
  BareWatcher bare(server.displayName());
  auto program = std::make_unique<vorlap::Program>(*backend);
  program->profiles.load(user.path());

  // The bare client reads each change on a thread of its own, side by side with the program's
  // watch, so that both wait on the same X server for the same change.
  std::atomic<int> bareRead{0};
  std::atomic<std::int64_t> bareReadAt{0};
  std::atomic<bool> stop{false};
  std::thread bareThread([&] {
    while (bare.waitAndRead() || !stop.load()) {
      bareReadAt.store(Clock::now().time_since_epoch().count());
      bareRead.fetch_add(1);
      if (stop.load()) {
        break;
      }
    }
  });
  std::vector<double> vorlapSamples;
  std::vector<double> floorSamples;
  int missed = 0;
  for (int i = 0; i < switches; ++i) {
    const int readBefore = bareRead.load();
    const auto start = Clock::now();
    const std::string wanted = switcher.next() ? "beta" : "default";
    bool switched = false;
    bool read = false;
    while (!(switched && read) && since(start) < 1e6) {
      if (!switched && program->profiles.current() == wanted) {
        switched = true;
        vorlapSamples.push_back(since(start));
      }
      if (!read && bareRead.load() > readBefore) {
        read = true;
        const Clock::time_point at{Clock::duration(bareReadAt.load())};
        floorSamples.push_back(std::chrono::duration<double, std::micro>(at - start).count());
      }
      std::this_thread::yield();
    }
    missed += switched && read ? 0 : 1;
  }
  stop.store(true);
  switcher.next();
  bareThread.join();
  std::printf("%d focus switches%s\n", switches,
              missed > 0 ? (", " + std::to_string(missed) + " not seen within 1 s").c_str() : "");
  const Percentiles floorFigures = percentiles(floorSamples);
  const Percentiles vorlapFigures = percentiles(vorlapSamples);
  printPercentiles("floor", floorFigures);
  printPercentiles("vorlap", vorlapFigures);
  vorlap::bench::printRatio(vorlapFigures, floorFigures);
  // The watch's thread calls the follower until the backend goes.
  backend.reset();
  return missed == 0 ? 0 : 1;
}
