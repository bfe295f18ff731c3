/*
 * Forks an Xvfb and the program under test, and watches or drives them from the test process. The
 * program's standard error runs through a pipe to a reader thread, which appends it to a string
 * that count() and waitFor() search under a mutex. FocusedWindow is a separate X client with its
 * own connection: it takes the input focus, reads key events from that connection, and finds or
 * closes other top-level windows. The waits with a timeout measure it against a steady clock, so a
 * change of the system time doesn't stretch or cut them.
 */
#include "tests/unix/server_process.h"

#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vorlap::keyboard::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PrivateXServer::PrivateXServer() {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other programs the test starts; a stray copy of the
  // write end would hold back the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // The one descriptor Xvfb is meant to inherit.
    ::fcntl(fds[1], F_SETFD, 0);
    const std::string fd = std::to_string(fds[1]);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Xvfb writes the number of the display it chose once it accepts connections.
  std::string number;
  char c;
  pollfd ready{fds[0], POLLIN, 0};
  // Each byte may take up to 10 s. If Xvfb can't be executed, the child's exit closes the write
  // end, read() returns 0 and the display name stays empty. "99\n" gives ":99".
  while (::poll(&ready, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) {
    display_ = ":" + number;
  }
}

PrivateXServer::~PrivateXServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

ServerProcess::ServerProcess(const std::string& program, const std::string& display) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  // dup2() in the child makes standard error a copy without close-on-exec, so it alone survives
  // into the program. When the program can't be executed, the child leaves with 127, which
  // waitForExit() then reports.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its write end by now, so the reader meets the end of file once the
  // child's side is closed. The thread owns fds[0] and closes it.
  reader_ = std::thread(&ServerProcess::readErrors, this, fds[0]);
}

// Kills before joining: the reader blocks in read() while the program keeps the pipe open, so
// joining first would wait for a program that may never end. After waitForExit() has reaped the
// child, pid_ is -1 and nothing is signalled.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) {
    reader_.join();
  }
}

void ServerProcess::readErrors(int fd) {
  char buffer[4096];
  ssize_t got;
  // The blocking read() happens outside the lock, so errorOutput() and count() don't have to wait
  // for the program to write.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    errors_.append(buffer, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
  ::close(fd);
}

std::string ServerProcess::errorOutput() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return errors_;
}

int ServerProcess::count(const std::string& needle) const {
  const std::string all = errorOutput();
  int found = 0;
  // Matches don't overlap: "aa" is found once in "aaa". The needle must not be empty, as the
  // search advances by its length.
  for (std::size_t at = all.find(needle); at != std::string::npos;
       at = all.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

bool ServerProcess::waitFor(const std::string& needle, int times,
                            std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (count(needle) < times) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
      guard.unlock();
      // Output may have arrived since the last count, so a timeout counts once more. The lock is
      // released first because count() takes it itself.
      return count(needle) >= times;
    }
  }
  return true;
}

// Polls without blocking, every 10 ms. A normal exit gives its own status, a death by signal 128
// plus the signal number, so SIGTERM (15) gives 143. Once the status has been returned, a further
// call gives nothing.
std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its number may be reused, so the destructor must not signal it.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

FocusedWindow::FocusedWindow(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  // The methods that use the display don't check it for null, so ok() has to be asked first.
  if (display_ == nullptr) {
    return;
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0,
                                WhitePixel(display_, DefaultScreen(display_)));
  // Selected before mapping, or the MapNotify awaited below could be missed. The wait itself is
  // needed because XSetInputFocus fails with BadMatch on a window that isn't viewable yet.
  XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display_, window_);
  XEvent event;
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  focus();
}

FocusedWindow::~FocusedWindow() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

void FocusedWindow::focus() {
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  // Returns once the server has handled the focus change, so keys sent afterwards find this window
  // focused.
  XSync(display_, False);
}

unsigned FocusedWindow::keycode(KeySym keysym) const {
  return XKeysymToKeycode(display_, keysym);
}

std::optional<KeyRecord> FocusedWindow::nextKey(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Xlib may already have read events into its own queue, where poll() on the connection can't
    // see them, so the queue is emptied before each poll. Events other than keys are discarded.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        return KeyRecord{event.type, event.xkey.keycode, event.xkey.send_event != 0,
                         event.xkey.state, event.xkey.window};
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is cut to whole milliseconds, so a remainder of 0.7 ms already counts as none.
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()));
  }
}

std::vector<KeyRecord> FocusedWindow::keysDuring(std::chrono::milliseconds period) {
  std::vector<KeyRecord> keys;
  const auto end = Clock::now() + period;
  while (Clock::now() < end) {
    // Worked out anew for each event, so a stream of keys doesn't prolong the period.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (std::optional<KeyRecord> key = nextKey(left)) {
      keys.push_back(*key);
    }
  }
  return keys;
}

bool FocusedWindow::findWindow(const std::string& title, Window* found, int* x, int* y,
                               std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Looks only at the root's direct children, where a program's windows stay as long as no
    // window manager reparents them. Their attributes are relative to the parent, which makes x
    // and y root coordinates.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        const bool match = XFetchName(display_, children[i], &name) && name != nullptr &&
                           title == name &&
                           XGetWindowAttributes(display_, children[i], &attributes) &&
                           attributes.map_state == IsViewable;
        // XFetchName allocates the name, which is freed whether or not the window matched.
        if (name != nullptr) {
          XFree(name);
        }
        if (match) {
          *found = children[i];
          *x = attributes.x;
          *y = attributes.y;
          XFree(children);
          return true;
        }
      }
      if (children != nullptr) {
        XFree(children);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void FocusedWindow::requestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With NoEventMask the event goes to the client that created the window, whatever events it
  // selected.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

// xdotool finds its display through the DISPLAY inherited from this process, so that must name the
// server the coordinates belong to.
bool click(int x, int y) {
  const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                              " click 1 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool haveXdotool() {
  return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

void sendDatagram(int port, const std::vector<std::uint8_t>& datagram) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  ::close(socket);
}

bool portFree(int port, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the TCP bind succeed despite old connections in TIME_WAIT; a listening socket still
    // makes it fail.
    int on = 1;
    ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(udp);
    ::close(tcp);
    if (free) {
      return true;
    }
    // Checked after an attempt, so even a zero timeout tries the port once.
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vorlap::keyboard::testing
