#pragma once
// Programs run by tests: the product's programs as child processes whose standard error (where
// the status log is echoed) is collected as it comes, and tools such as xdotool run to their
// end. A child never outlives the test process: it gets SIGKILL when the thread that started
// it ends, so start children from the test's main thread.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlap::testing {

// Where `program` is run from: itself when it names a path, else its place on PATH; empty
// when it cannot be run.
std::string findProgram(const std::string& program);

// How to start a child; the command's first word must be what findProgram returned.
struct Launch {
  std::vector<std::string> command;
  // The environment of this process with DISPLAY replaced, or removed when it is empty.
  std::string display;
  // "NAME=value" entries, each in place of this process's NAME.
  std::vector<std::string> environment;
  // The child's working directory; this process's when empty.
  std::string directory;
  // Become the child's standard output and error; this process's own when negative.
  int standardOutput = -1;
  int errorOutput = -1;
  // Closed in the child, as a shell's `2>&-` leaves them (after the two above).
  std::vector<int> closed;
  // Stays open in the child, for a server that reports through it.
  int inherited = -1;
  // SIGTERM lets a server clean up after itself; anything else gets SIGKILL.
  int deathSignal = SIGKILL;
};

// Starts the child in a process group of its own (so its children can be ended with it); its
// pid, or -1.
pid_t launch(const Launch& how);

// Runs a tool to its end with DISPLAY as in Launch; its exit status, or -1 when it could not
// run or was killed. Its standard output goes to `output` when given, else to /dev/null; its
// complaints go to this process's standard error.
int runTool(const std::vector<std::string>& command, const std::string& display,
            std::string* output = nullptr);

// True when `tool` is on PATH.
bool haveTool(const std::string& tool);

// Runs xdotool with `arguments` on `display`; true when it succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments);

// A left click at root coordinates, once the pointer has got there.
bool xdotoolClick(const std::string& display, int x, int y);

class ChildProcess {
 public:
  // Starts `command` as Launch describes, with its standard error collected.
  ChildProcess(const std::vector<std::string>& command, const std::string& display,
               const std::string& directory = "", const std::vector<std::string>& environment = {});
  // Kills the child's whole process group unless it has ended.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Started and not yet seen to end.
  bool running() const { return pid_ > 0; }
  // The child's pid while it runs, else -1.
  pid_t pid() const { return pid_; }
  // Sends `signal` to the child while it runs; false once it has ended.
  bool signal(int signal) const;

  std::string errorOutput() const;
  int count(const std::string& needle) const;
  // Waits until `needle` appeared `times` times on standard error.
  bool waitFor(const std::string& needle, int times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The exit status (128 + the signal for a killed child) once the process ended within
  // `timeout`; all it wrote to standard error is collected by then.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void collect(int fd);

  pid_t pid_ = -1;
  pid_t group_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string errors_;
  bool closed_ = false;
};

}  // namespace vorlap::testing
