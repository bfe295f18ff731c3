// One colour scan as the circle pad makes it, on a private Xvfb: VorlapWin's colour detection
// through its X11 backend, the 200 x 200 square around the cursor searched for 50 colours of
// which none is on the screen (the whole square is searched).
//
//   floor: the same square read with MIT-SHM on a connection of its own, then each pixel
//          compared once with one colour: what any scan must at least cost.
//
// Scans and floors run in alternating blocks, so that a change of the machine's load weighs
// on both alike. Prints the median and p99 of each in microseconds; the last line is the
// ratio of the medians beside the goal.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/key_latency.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "platform/x11/x11_platform.h"
#include "tests/support/private_x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColours = 50;
constexpr int kBlock = 100;
constexpr double kGoal = 2.0;
// The cursor, in the middle of a painted window that covers the square.
constexpr int kCursor = 500;
constexpr int kPainted = 400;

// A window of varied pixels around the cursor: red 255 everywhere, so that colours with red
// of at most 120 are far from every pixel.
bool paintScreen(Display* display) {
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), kCursor - kPainted / 2,
                          kCursor - kPainted / 2, kPainted, kPainted, 0, 0, 0);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                               static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                               nullptr, kPainted, kPainted, 32, 0);
  if (image == nullptr) {
    return false;
  }
  image->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * kPainted));
  for (int y = 0; y < kPainted; ++y) {
    for (int x = 0; x < kPainted; ++x) {
      const unsigned long i = static_cast<unsigned long>(y * kPainted + x) * 4;
      XPutPixel(image, x, y, 0xFF0000 | ((i * 13) & 0xFF) << 8 | ((i * 7) & 0xFF));
    }
  }
  // The window keeps the pixels only while nothing covers it; it stays on top.
  XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, kPainted, kPainted);
  XDestroyImage(image);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kCursor, kCursor);
  XSync(display, False);
  return true;
}

void configureColours(vorlap::ColourList& list) {
  for (int n = 0; n < kColours; ++n) {
    list.colours[n].store((n * 37 % 256) << 16 | (n * 91 % 256) << 8 | (n * 2));
  }
  list.count.store(kColours);
}

// The floor: a shared-memory image of the square, read and compared once a pixel.
class CaptureFloor {
 public:
  explicit CaptureFloor(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen),
                             static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                             &segment_, vorlap::kCaptureSide, vorlap::kCaptureSide);
    if (image_ == nullptr) {
      return;
    }
    segment_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
               IPC_CREAT | 0600);
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    image_->data = segment_.shmaddr;
    ready_ = XShmAttach(display, &segment_) != 0;
    XSync(display, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  ~CaptureFloor() {
    if (image_ != nullptr) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      shmdt(segment_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  CaptureFloor(const CaptureFloor&) = delete;
  CaptureFloor& operator=(const CaptureFloor&) = delete;

  bool ready() const { return ready_; }

  int scan() {
    const int corner = kCursor - vorlap::kCaptureSide / 2;
    XShmGetImage(display_, DefaultRootWindow(display_), image_, corner, corner, AllPlanes);
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(image_->data);
    int matches = 0;
    for (int i = 0; i < vorlap::kCaptureSide * vorlap::kCaptureSide; ++i, pixel += 4) {
      matches += pixel[0] == 50 && pixel[1] == 50 && pixel[2] == 50;
    }
    return matches;
  }

 private:
  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool ready_ = false;
};

template <typename Scan>
void timeBlock(Scan&& scan, std::vector<double>& samples) {
  for (int i = 0; i < kBlock; ++i) {
    const auto start = Clock::now();
    scan();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int scans = argc > 1 ? std::max(kBlock, std::atoi(argv[1])) : 5000;
  vorlap::testing::PrivateXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.problem().c_str());
    return 1;
  }
  Display* painter = XOpenDisplay(server.displayName().c_str());
  Display* floorDisplay = XOpenDisplay(server.displayName().c_str());
  if (painter == nullptr || floorDisplay == nullptr || !paintScreen(painter)) {
    std::fprintf(stderr, "cannot paint the private display\n");
    return 1;
  }
  auto floor = std::make_unique<CaptureFloor>(floorDisplay);
  if (!floor->ready()) {
    std::fprintf(stderr, "no MIT-SHM on the private display\n");
    return 1;
  }

  vorlap::X11PlatformOptions options;
  options.displayName = server.displayName();
  std::string error;
  const std::unique_ptr<vorlap::Platform> backend = vorlap::openX11Platform(options, &error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vorlap::Switches switches;
  vorlap::Configuration configuration;
  configureColours(configuration.colourList);
  auto assist = std::make_unique<vorlap::MouseAssist>(*backend, switches, configuration);

  std::vector<double> scanSamples, floorSamples;
  int matches = 0;
  for (int done = 0; done < scans; done += kBlock) {
    timeBlock([&] { assist->detectColour(); }, scanSamples);
    timeBlock([&] { matches += floor->scan(); }, floorSamples);
  }
  const vorlap::ScreenPoint cursor = backend->cursorPosition();
  if (matches != 0 || cursor.x != kCursor || cursor.y != kCursor) {
    std::fprintf(stderr,
                 "a colour was found on the painted square: the scan did not search it whole\n");
    return 1;
  }
  const vorlap::bench::Percentiles scan = vorlap::bench::percentiles(scanSamples);
  const vorlap::bench::Percentiles capture = vorlap::bench::percentiles(floorSamples);
  std::printf("%zu scans of %d colours in alternating blocks of %d\n", scanSamples.size(), kColours,
              kBlock);
  std::printf("floor    p50 %7.1f us  p99 %7.1f us\n", capture.p50, capture.p99);
  std::printf("scan     p50 %7.1f us  p99 %7.1f us\n", scan.p50, scan.p99);
  std::printf("colour scan / its capture floor: %.2fx (goal: at most %.1fx)\n",
              scan.p50 / capture.p50, kGoal);
  assist.reset();
  floor.reset();
  XCloseDisplay(floorDisplay);
  XCloseDisplay(painter);
  return 0;
}
