#include "tests/panel/private_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vorlap::testing {

namespace {
pid_t xvfb = -1;

bool displayAnswers() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  XCloseDisplay(display);
  return true;
}
}  // namespace

std::string startPrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0) {
    return "no pipe for Xvfb";
  }
  const pid_t child = fork();
  if (child < 0) {
    return "cannot fork Xvfb";
  }
  if (child == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  xvfb = child;
  std::string number;
  pollfd watch{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&watch, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    stopPrivateDisplay();
    return "Xvfb did not start (is it installed?)";
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  for (int i = 0; i < 100 && !displayAnswers(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return displayAnswers() ? "" : "Xvfb does not answer";
}

void stopPrivateDisplay() {
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
  }
}

}  // namespace vorlap::testing
