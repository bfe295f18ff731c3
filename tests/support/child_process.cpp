/*
 * Starts programs in process groups of their own, either run to their end by runTool() or kept by
 * a ChildProcess while a thread gathers their standard error. Both ways go through launch(), which
 * prepares the child's arguments and environment before it forks. The reader thread appends to
 * errors_ under mutex_ and wakes whoever waits, so waitFor() and count() see only what that thread
 * has collected. pid_ names the child until waitForExit() reaps it, while group_ stays, so that
 * the destructor can still end what the child left behind.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/captured_log.h"
#include "tests/support/exec_arguments.h"

extern char** environ;

namespace vorlap::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Inherited variables are dropped by prefix with the '=' included: a given "HOME=/tmp" removes the
// inherited "HOME=/root" but leaves "HOMEPAGE=x" alone. The given entries are then appended, so no
// name appears twice through inheritance.
std::vector<std::string> environmentFor(const Launch& how) {
  std::vector<std::string> given = how.environment;
  if (!how.display.empty()) {
    given.push_back("DISPLAY=" + how.display);
  }
  // NAME= of each entry given, and DISPLAY=, which goes even when no display is given.
  std::vector<std::string> replaced = {"DISPLAY="};
  for (const std::string& entry : how.environment) {
    replaced.push_back(entry.substr(0, entry.find('=') + 1));
  }
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::none_of(replaced.begin(), replaced.end(), [entry](const std::string& name) {
          return std::strncmp(*entry, name.c_str(), name.size()) == 0;
        })) {
      result.emplace_back(*entry);
    }
  }
  result.insert(result.end(), given.begin(), given.end());
  return result;
}

// Takes a status from waitpid() without WUNTRACED, so a child that did not exit was killed by a
// signal: exit(3) gives 3, SIGKILL (9) gives 137.
std::optional<int> statusOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 128 + WTERMSIG(status);
}

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    // The last directory has no ':' after it, so npos is cut to the length; start then becomes
    // length + 1 and ends the loop. With "/a:" the second round begins at 3, equal to the length,
    // and yields an empty directory, which stands for the current one.
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::string directory = directories.substr(start, end - start);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

pid_t launch(const Launch& how) {
  // An empty first word is what findProgram() returns for a program it did not find, so callers
  // may pass its result on unchecked.
  if (how.command.empty() || how.command[0].empty()) {
    return -1;
  }
  // Everything the child needs is made here: between fork and exec a child of a threaded
  // process may only make system calls.
  std::vector<std::string> arguments = how.command;
  std::vector<std::string> environment = environmentFor(how);
  std::vector<char*> argv = execArguments(arguments);
  std::vector<char*> envp = execArguments(environment);
  const std::string failure = "cannot run " + how.command[0] + "\n";
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Taken before the fork, for the child to compare with its getppid().
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // The death signal is sent only for a parent that dies after this call. One that died earlier
    // has already been replaced as the child's parent, which the getppid() comparison detects.
    prctl(PR_SET_PDEATHSIG, how.deathSignal);
    if (getppid() != parent) {
      _exit(126);
    }
    // The copies dup2() makes lack close-on-exec, so they survive execve() while the originals
    // opened with O_CLOEXEC vanish. Without an input of its own the child reads /dev/null and
    // never the terminal of the test.
    dup2(how.standardInput >= 0 ? how.standardInput : nothing, STDIN_FILENO);
    if (how.standardOutput >= 0) {
      dup2(how.standardOutput, STDOUT_FILENO);
    }
    if (how.errorOutput >= 0) {
      dup2(how.errorOutput, STDERR_FILENO);
    }
    for (const int descriptor : how.closed) {
      close(descriptor);
    }
    if (how.inherited >= 0) {
      // Clears close-on-exec, in the child only; the parent's descriptor keeps its flag.
      fcntl(how.inherited, F_SETFD, 0);
    }
    // Comes before execve(), so a relative path in the command is resolved from the new directory.
    if (!how.directory.empty() && chdir(how.directory.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve() failed. The message goes to the child's standard error, where a
    // ChildProcess collects it, and 127 is the shell's status for a command not found.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, failure.data(), failure.size());
    _exit(127);
  }
  if (pid > 0) {
    // Also here, so that the group exists even before the child has run.
    setpgid(pid, pid);
  }
  if (nothing >= 0) {
    close(nothing);
  }
  return pid;
}

int runTool(const std::vector<std::string>& command, const std::string& display,
            std::string* output) {
  if (command.empty()) {
    return -1;
  }
  int fds[2] = {-1, -1};
  // Without `output` only fds[1] is opened; fds[0] stays -1 and the reading below is skipped.
  if (output != nullptr ? pipe2(fds, O_CLOEXEC) != 0
                        : (fds[1] = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
    return -1;
  }
  Launch how;
  how.command = command;
  how.command[0] = findProgram(command[0]);
  how.display = display;
  how.standardOutput = fds[1];
  const pid_t pid = launch(how);
  // While this process held the write end, read() would never report the end of the output.
  close(fds[1]);
  if (fds[0] >= 0) {
    char buffer[4096];
    ssize_t got;
    // Read to the end before waitpid(): a tool that fills the pipe blocks until someone reads, and
    // would never exit.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
      output->append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
  }
  if (pid <= 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

bool haveTool(const std::string& tool) {
  return !findProgram(tool).empty();
}

bool xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runTool(command, display) == 0;
}

bool xdotoolClick(const std::string& display, int x, int y) {
  // mousemove --sync waits for the pointer to move, which it does not when it is there
  // already: a second click on one spot would wait for xdotool's own timeout.
  std::string location;
  // The space after y makes the match exact: "x:5 y:10 " is no prefix of "x:5 y:100 ".
  const bool there =
      runTool({"xdotool", "getmouselocation"}, display, &location) == 0 &&
      location.rfind("x:" + std::to_string(x) + " y:" + std::to_string(y) + " ", 0) == 0;
  if (there) {
    return xdotool(display, {"click", "1"});
  }
  return xdotool(display,
                 {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& display,
                           const std::string& directory,
                           const std::vector<std::string>& environment, bool input) {
  int fds[2];
  int toChild[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  if (input && pipe2(toChild, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  Launch how;
  how.command = command;
  if (!how.command.empty()) {
    how.command[0] = findProgram(command[0]);
  }
  how.display = display;
  how.directory = directory;
  how.environment = environment;
  how.errorOutput = fds[1];
  how.standardInput = toChild[0];
  pid_ = launch(how);
  // The child has its own copy; this one would keep collect() from ever seeing the end.
  close(fds[1]);
  if (toChild[0] >= 0) {
    close(toChild[0]);
  }
  input_ = toChild[1];
  if (pid_ <= 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // Kept apart from pid_, which waitForExit() sets to -1; the child leads its group, so both
  // numbers are the same.
  group_ = pid_;
  // From here the reader thread owns the descriptor and closes it.
  reader_ = std::thread(&ChildProcess::collect, this, fds[0]);
}

// The group is killed before the join, since collect() returns only once no process holds the
// pipe's write end. After a child was reaped and the pipe closed, nothing is signalled.
ChildProcess::~ChildProcess() {
  if (input_ >= 0) {
    close(input_);
  }
  bool closed = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed = closed_;
  }
  // A child left of the group may still hold standard error open.
  if (group_ > 0 && (pid_ > 0 || !closed)) {
    kill(-group_, SIGKILL);
  }
  if (pid_ > 0) {
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) {
    reader_.join();
  }
}

void ChildProcess::collect(int fd) {
  char buffer[4096];
  ssize_t got;
  // Ends with 0 when the last holder of the write end is gone, which may be later than the child's
  // own exit.
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      errors_.append(buffer, static_cast<std::size_t>(got));
    }
    changed_.notify_all();
  }
  close(fd);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool ChildProcess::signal(int signal) const {
  // The test of pid_ matters: kill(-1, ...) would signal every process this user may reach.
  return pid_ > 0 && kill(pid_, signal) == 0;
}

bool ChildProcess::send(const std::string& text) const {
  // One write; a partial one counts as a failure.
  return input_ >= 0 &&
         write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string ChildProcess::errorOutput() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return errors_;
}

int ChildProcess::count(const std::string& needle) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return occurrences(errors_, needle);
}

bool ChildProcess::waitFor(const std::string& needle, int times,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count covers everything since the start, so text that came before the call satisfies the
  // wait at once.
  return changed_.wait_for(lock, timeout, [&] { return occurrences(errors_, needle) >= times; });
}

// The status is handed out once: after the child is reaped, a further call returns nothing. After
// a timeout pid_ is unchanged and the wait can be repeated.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::optional<int> status;
  while (pid_ > 0) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      status = statusOf(raw);
      break;
    }
    if (Clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status) {
    // What the child wrote just before it ended may still be in the pipe.
    std::unique_lock<std::mutex> lock(mutex_);
    // Bounded, because a surviving grandchild may hold the pipe open; the status is returned
    // either way.
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_; });
  }
  return status;
}

}  // namespace vorlap::testing
