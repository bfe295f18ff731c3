#include "tests/panel/private_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vorlap::testing {

namespace {

pid_t xvfb = -1;
// Display numbers of our own, away from the low ones that desktops and other test runs take;
// each start in a process takes the next, so a display never meets its predecessor's remains.
int nextNumber = 1000 + int(getpid() % 4000);

bool displayAnswers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) {
    return false;
  }
  XCloseDisplay(display);
  return true;
}

bool alive(pid_t child) {
  return waitpid(child, nullptr, WNOHANG) == 0;
}

std::string lockFile(int number) {
  return "/tmp/.X" + std::to_string(number) + "-lock";
}

}  // namespace

std::string startPrivateDisplay() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = nextNumber++;
    if (access(lockFile(number).c_str(), F_OK) == 0) {
      continue;
    }
    const std::string name = ":" + std::to_string(number);
    const pid_t child = fork();
    if (child < 0) {
      return "cannot fork Xvfb";
    }
    if (child == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // -noreset: the server would otherwise reset, and refuse connections for a moment,
      // whenever its last client leaves.
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 200 && alive(child); ++i) {
      if (displayAnswers(name) && alive(child)) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (up) {
      xvfb = child;
      setenv("DISPLAY", name.c_str(), 1);
      return "";
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  return "Xvfb did not start (is it installed?)";
}

void stopPrivateDisplay() {
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
  }
}

}  // namespace vorlap::testing
