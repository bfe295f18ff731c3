/*
 * Runs a program as a child process and keeps score of what it writes to standard error. The
 * constructor forks and hands the pipe's read end to a thread in collect, which cuts the stream
 * into lines and passes them to takeLine. Counts, byte total and tail are shared with the caller
 * under one mutex, and a condition variable wakes whoever waits for a count. The exit status is
 * polled without that lock, so alive and waitForExit belong to one thread at a time.
 */
#include "tests/support/watched_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/exec_arguments.h"

extern char** environ;

namespace vorlap::soak {

namespace {

constexpr std::size_t kTailBytes = 4096;
constexpr const char* kRepeated = " (repeated ";

int entriesIn(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return -1;
  }
  int entries = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') {
      ++entries;
    }
  }
  closedir(dir);
  return entries;
}

// How many loggings a line stands for: N for a summary "... (repeated N times)", else 1.
std::int64_t loggings(const std::string& line) {
  // The last marker on the line decides: "x (repeated 12 times)" gives 12. A number that is
  // missing, zero or negative gives 1.
  const std::size_t at = line.rfind(kRepeated);
  if (at == std::string::npos) {
    return 1;
  }
  const long long n = std::strtoll(line.c_str() + at + std::strlen(kRepeated), nullptr, 10);
  return n > 0 ? n : 1;
}

}  // namespace

ProcessFigures figuresOf(pid_t pid) {
  ProcessFigures figures;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtol skips the padding after the six characters of the name and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120. Without such a line the figure stays -1.
    if (line.rfind("VmRSS:", 0) == 0) {
      figures.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  figures.descriptors = entriesIn(base + "/fd");
  figures.threads = entriesIn(base + "/task");
  return figures;
}

WatchedProgram::WatchedProgram(const std::vector<std::string>& command, const std::string& display,
                               const std::string& directory,
                               const std::vector<std::string>& needles)
    : needles_(needles), counts_(needles.size(), 0) {
  if (command.empty()) {
    return;
  }
  // Everything the child needs is made before the fork: a child of a threaded process may
  // only make system calls until it runs the program.
  std::vector<std::string> arguments = command;
  std::vector<std::string> environment;
  // Both variables are left out of the copy, so a value added below is the only one.
  // XDG_CONFIG_HOME goes even when no directory is given.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
        std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("DISPLAY=" + display);
  if (!directory.empty()) {
    environment.push_back("XDG_CONFIG_HOME=" + directory);
  }
  std::vector<char*> argv = testing::execArguments(arguments);
  std::vector<char*> envp = testing::execArguments(environment);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after prctl; one that died between fork and prctl
    // shows here as a changed parent id.
    if (getppid() != parent) {
      _exit(126);
    }
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The reader sees the end of the stream only when no write end is open, so the parent's copy
  // must go or the reader would never finish.
  close(fds[1]);
  if (nothing >= 0) {
    close(nothing);
  }
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  reader_ = std::thread(&WatchedProgram::collect, this, fds[0]);
}

WatchedProgram::~WatchedProgram() {
  // Until alive() has reaped the child its pid cannot be reused, so the signal reaches the right
  // process.
  if (alive()) {
    kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
  if (reader_.joinable()) {
    reader_.join();
  }
}

bool WatchedProgram::alive() {
  if (pid_ <= 0 || status_) {
    return false;
  }
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    // Kept because waitpid reports an ended child only once. SIGKILL is 9 and gives 137; a failed
    // execve gives 127.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
  }
  return true;
}

std::optional<int> WatchedProgram::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (alive()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::int64_t WatchedProgram::count(std::size_t index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < counts_.size() ? counts_[index] : 0;
}

bool WatchedProgram::waitForCount(std::size_t index, std::int64_t atLeast,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // An index outside the list never satisfies the test, so the call waits out the timeout and
  // returns false.
  return changed_.wait_for(lock, timeout,
                           [&] { return index < counts_.size() && counts_[index] >= atLeast; });
}

std::uint64_t WatchedProgram::errorBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return bytes_;
}

std::string WatchedProgram::errorTail() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return tail_ + partial_;
}

void WatchedProgram::collect(int fd) {
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const std::size_t size = static_cast<std::size_t>(got);
      bytes_ += size;
      std::size_t start = 0;
      for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n') {
          // A line cut by a read is joined here: "ab" from one read and "c\n" from the next are
          // searched as "abc\n", so a needle split between them is still found.
          partial_.append(buffer + start, i + 1 - start);
          takeLine(partial_);
          partial_.clear();
          start = i + 1;
        }
      }
      partial_.append(buffer + start, size - start);
    }
    changed_.notify_all();
  }
  close(fd);
}

// Called with the mutex held. A line adds to every needle it contains, but once per needle however
// often the text recurs in it.
void WatchedProgram::takeLine(const std::string& line) {
  for (std::size_t i = 0; i < needles_.size(); ++i) {
    if (line.find(needles_[i]) != std::string::npos) {
      counts_[i] += loggings(line);
    }
  }
  tail_ += line;
  if (tail_.size() > kTailBytes) {
    tail_.erase(0, tail_.size() - kTailBytes);
  }
}

}  // namespace vorlap::soak
