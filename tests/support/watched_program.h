#pragma once
// A real program run for a long time and watched from outside: its standard error (where the
// status log is echoed) is read as it comes and only counted, so hours of output cost no
// memory here; its size is read from /proc.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlap::soak {

// What a process holds, from /proc; -1 where it could not be read.
struct ProcessFigures {
  long rssKb = -1;
  int descriptors = -1;
  int threads = -1;
};

ProcessFigures figuresOf(pid_t pid);

class WatchedProgram {
 public:
  // Starts `command` (its first word a path) in `directory` with DISPLAY set to `display`.
  // `directory` is its configuration home as well (XDG_CONFIG_HOME), so no configuration of
  // the user's changes what it does.
  // Lines of standard error that hold one of `needles` are counted per needle; a coalesced
  // line's summary "(repeated N times)" counts N times, as often as the line was logged.
  WatchedProgram(const std::vector<std::string>& command, const std::string& display,
                 const std::string& directory, const std::vector<std::string>& needles);
  // Kills the program unless it has ended.
  ~WatchedProgram();
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Started and not ended yet.
  bool alive();
  // The exit status (128 + the signal for a killed program) once it ended within `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  // How many times needle `index` (its place in the constructor's list) was logged.
  std::int64_t count(std::size_t index) const;
  bool waitForCount(std::size_t index, std::int64_t atLeast,
                    std::chrono::milliseconds timeout) const;
  // Bytes written to standard error so far.
  std::uint64_t errorBytes() const;
  // The latest few kilobytes of standard error, to show why something went wrong.
  std::string errorTail() const;

 private:
  void collect(int fd);
  void takeLine(const std::string& line);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::vector<std::string> needles_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::int64_t> counts_;
  std::uint64_t bytes_ = 0;
  std::string partial_;
  std::string tail_;
};

}  // namespace vorlap::soak
