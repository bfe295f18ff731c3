// The status log on the receive path. First what one append costs a receive loop while
// standard error is a pipe that is read (empty) and one that nobody reads (full): the append
// only queues, so neither waits for the reader. Then memory under a flood, as a client that
// sends disconnect datagrams without pause makes one: a worker thread appends a million lines
// through EventLog into a real FLTK text buffer, which the GUI thread fills as the programs
// do. Beside each figure, its floor: the same lines handed over under a lock, with nothing
// kept. Prints the figures; nothing here passes or fails.

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/fltk_log_sink.h"
#include "log/event_log.h"

namespace {

using vorlap::EventLog;
using vorlap::FltkLogSink;

constexpr int kLines = 1000000;

// A field of /proc/self/status in kB.
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// Lets the peak (VmHWM) start again from the current size.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double megabytes(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

constexpr int kAppends = 200000;

std::vector<std::string> distinctLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back("2001 accept connection from 10." + std::to_string(i >> 16) + "." +
                    std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF) + "\n");
  }
  return lines;
}

// The floor of an append: the same line handed over under a lock. Nanoseconds an append.
double appendFloor() {
  const std::vector<std::string> lines = distinctLines(kAppends);
  std::mutex mutex;
  std::size_t bytes = 0;
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    std::lock_guard<std::mutex> guard(mutex);
    bytes += std::strlen(line.c_str());
  }
  const double nanoseconds =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() /
      kAppends;
  return bytes > 0 ? nanoseconds : -1;
}

// Appends of distinct lines (nothing folds) from one thread into a log whose standard error
// is a pipe, read as it comes or full and never read. Nanoseconds an append.
double appendCost(bool fullPipe) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return -1;
  }
  std::thread reader;
  if (fullPipe) {
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filling(512, '.');
    while (::write(ends[1], filling.data(), filling.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
  } else {
    reader = std::thread([fd = ends[0]] {
      char buffer[65536];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  const std::vector<std::string> lines = distinctLines(kAppends);
  double nanoseconds = 0;
  {
    EventLog::Options options;
    options.echoDescriptor = ends[1];
    EventLog log(options);
    // The writer thread starts with the first append.
    log.append("warm-up\n");
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
      log.append(line.c_str());
    }
    nanoseconds =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started)
            .count() /
        kAppends;
    if (fullPipe) {
      // The writer is stuck in its write: reading lets it finish, so the log can end.
      reader = std::thread([fd = ends[0]] {
        char buffer[65536];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
      });
    }
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  return nanoseconds;
}

// The floor of a flood: lines per second that a worker makes and hands over under a lock.
double floorRate(const std::function<std::string(int)>& lineOf) {
  std::mutex mutex;
  std::size_t bytes = 0;
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = lineOf(i);
      std::lock_guard<std::mutex> guard(mutex);
      bytes += line.size();
    }
  });
  worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("  floor: %d lines (%zu bytes) made and handed over under a lock in %.3f s\n", kLines,
              bytes, seconds);
  return kLines / seconds;
}

void flood(const char* title, Fl_Text_Buffer& buffer, FltkLogSink& sink,
           const std::function<std::string(int)>& lineOf) {
  EventLog log;
  log.setSink(&sink);
  // Standard error goes to a file, so that its size can be told.
  std::FILE* echo = std::tmpfile();
  std::fflush(stderr);
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(::fileno(echo), STDERR_FILENO);

  resetPeak();
  const long startKb = statusKb("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      log.append(lineOf(i).c_str());
    }
    done.store(true);
  });
  while (!done.load() || sink.queuedBytes() > 0) {
    Fl::wait(0.01);
  }
  worker.join();
  log.flush();
  // The echo is written by the log's own thread: all of it is in the file before its size.
  log.drain(std::chrono::seconds(10));
  Fl::check();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long endKb = statusKb("VmRSS");
  const long peakKb = statusKb("VmHWM");
  log.setSink(nullptr);

  std::fflush(stderr);
  struct stat echoed;
  ::fstat(::fileno(echo), &echoed);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  std::fclose(echo);

  std::printf("%s: %d lines in %.2f s (%.0f lines/s)\n", title, kLines, seconds, kLines / seconds);
  std::printf("  standard error: %lld bytes; window buffer: %d lines, %d bytes\n",
              static_cast<long long>(echoed.st_size), buffer.count_lines(0, buffer.length()),
              buffer.length());
  std::printf(
      "  RSS: start %.1f MB, end %.1f MB (%+.2f MB), peak %.1f MB (%+.2f MB): %s\n",
      megabytes(startKb), megabytes(endKb), megabytes(endKb - startKb), megabytes(peakKb),
      megabytes(peakKb - startKb),
      peakKb - startKb <= 2048 ? "within 2 MB of the start" : "MORE than 2 MB over the start");
  const double floor = floorRate(lineOf);
  std::printf("  %.0f lines/s beside its floor %.0f lines/s: %.2fx the floor's time\n",
              kLines / seconds, floor, floor * seconds / kLines);
}

}  // namespace

int main(int argc, char** argv) {
  const double empty = appendCost(false);
  const double full = appendCost(true);
  const double floor = appendFloor();
  std::printf(
      "append of a distinct line on the receive path: %.0f ns with standard error read "
      "(empty pipe), %.0f ns with it never read (full pipe), beside its floor %.0f ns (the "
      "line handed over under a lock): %.1fx and %.1fx the floor\n",
      empty, full, floor, empty / floor, full / floor);

  Fl::lock();
  auto* buffer = new Fl_Text_Buffer(0, 1024);
  Fl_Text_Display* display = nullptr;
  if (std::getenv("DISPLAY") != nullptr) {
    auto* window = new Fl_Window(400, 300, "event_log_bench");
    display = new Fl_Text_Display(0, 0, 400, 300);
    window->end();
    display->buffer(buffer);
    window->show(argc, argv);
  }
  std::printf("status log flood, FltkLogSink limits %d lines / %zu bytes, %s\n",
              FltkLogSink::kMaxLines, FltkLogSink::kMaxBytes,
              display != nullptr ? "shown in a window" : "no window (no DISPLAY)");
  FltkLogSink sink(buffer, display);
  // The window, the buffer's first growth and the thread machinery settle before measuring.
  for (int i = 0; i < FltkLogSink::kMaxLines * 2; ++i) {
    sink.append(
        ("warm-up line " + std::to_string(i) + " of the status log, as long as most\n").c_str());
  }
  Fl::check();

  flood("identical disconnect lines", *buffer, sink,
        [](int) { return std::string("2001 disconnection.\n"); });
  flood("distinct lines", *buffer, sink, [](int i) {
    return "2001 accept connection from 10." + std::to_string(i >> 16) + "." +
           std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF) + "\n";
  });
  return 0;
}
