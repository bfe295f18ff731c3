#include "tests/support/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/child_process.h"

namespace vorlap::testing {

namespace {

// A loaded machine running many tests at once can be slow to start a server.
constexpr auto kServerStart = std::chrono::seconds(15);

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PrivateXServer::PrivateXServer(const std::vector<std::string>& extraArguments) {
  const std::string program = findProgram("Xvfb");
  if (program.empty()) {
    problem_ = "Xvfb is not installed";
    return;
  }
  // Servers started side by side by parallel tests now and then race for one display
  // number, and the loser exits: it gets another try.
  for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
    start(program, extraArguments);
  }
}

void PrivateXServer::start(const std::string& program,
                           const std::vector<std::string>& extraArguments) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    problem_ = "no pipe for Xvfb";
    return;
  }
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Launch how;
  how.command = {program,
                 "-displayfd",
                 std::to_string(fds[1]),
                 "-screen",
                 "0",
                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                 "-nolisten",
                 "tcp",
                 "-noreset"};
  how.command.insert(how.command.end(), extraArguments.begin(), extraArguments.end());
  how.standardOutput = quiet;
  how.errorOutput = quiet;
  // The server writes the number of its display there once it accepts connections.
  how.inherited = fds[1];
  how.deathSignal = SIGTERM;
  const pid_t pid = launch(how);
  close(fds[1]);
  close(quiet);
  if (pid <= 0) {
    close(fds[0]);
    problem_ = "cannot start Xvfb";
    return;
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kServerStart;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) {
      break;
    }
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    problem_ = "Xvfb did not start";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  name_ = ":" + number;
  problem_.clear();
}

PrivateXServer::~PrivateXServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void PrivateXServer::makeDefault() const {
  setenv("DISPLAY", name_.c_str(), 1);
}

}  // namespace vorlap::testing
