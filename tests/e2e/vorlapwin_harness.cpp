/*
 * Drives the built program from outside: starts it in a temporary directory on a given X display,
 * clicks and types through xdotool, and reads what it did from its captured standard error.
 * findWindow must succeed before settle, click or startPlayer, because these add a control's place
 * to the window position it stores. A click counts as done once a second click, made by settle,
 * has produced its own message. DatagramSender supplies the network side, sending UDP datagrams
 * over loopback.
 */
#include "tests/e2e/vorlapwin_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vorlap::e2e {

namespace {

constexpr auto kHandled = std::chrono::seconds(5);

// The caller's environment with DISPLAY replaced (or removed when `display` is empty).
std::vector<std::string> environmentFor(const std::string& display) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The 8 characters include the "=", so a variable whose name merely begins with DISPLAY is
    // kept.
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
      result.emplace_back(*entry);
    }
  }
  if (!display.empty()) {
    result.push_back("DISPLAY=" + display);
  }
  return result;
}

// The result points into `strings`, which must stay alive and unchanged until the program has been
// spawned. The null pointer marks the end for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

// Runs a program to its end; its exit status, or -1 when it could not be run.
int run(const std::vector<std::string>& command, const std::string& display) {
  std::vector<std::string> arguments = command;
  std::vector<std::string> environment = environmentFor(display);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; a tool's error messages still appear with the test's own.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and gives -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks only at direct children of the root, where a top-level window stays when no window manager
// reparents it. The window must also be viewable, since a title can be set before the window is
// shown.
Window findTitled(Display* display, Window root) {
  Window rootReturn = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
    return None;
  }
  for (unsigned int i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::strcmp(name, kWindowTitle) == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

}  // namespace

// An empty string means that the program is not there or cannot be executed.
std::string programPath() {
  const std::string path = VORLAPWIN_PATH;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

bool haveTool(const char* tool) {
  // "command" is built into the shell, hence the sh. The name becomes part of the shell text, so
  // it must be a plain command name.
  return run({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}, "") == 0;
}

// Finds a port free for both TCP and UDP. Binding the stream socket to port 0 lets the system
// choose, getsockname writes the choice into `address`, and the datagram socket then tries the
// same number. If that is taken, port stays 0 and another attempt follows; 0 is returned after 50
// failures.
std::uint16_t freePort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int stream = socket(AF_INET, SOCK_STREAM, 0);
    const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (bind(stream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(stream, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        bind(datagram, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      port = ntohs(address.sin_port);
    }
    close(stream);
    close(datagram);
    if (port != 0) {
      return port;
    }
  }
  return 0;
}

VorlapWinProcess::VorlapWinProcess(const std::string& display,
                                   const std::map<std::string, std::string>& files)
    : display_(display) {
  char pattern[] = "/tmp/vorlapwin-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return;
  }
  directory_ = pattern;
  // The files are written before the start, so the program finds them in its working directory
  // from the beginning.
  for (const auto& [name, text] : files) {
    std::ofstream(directory_ + "/" + name) << text;
  }
  std::vector<std::string> arguments = {programPath()};
  std::vector<std::string> environment = environmentFor(display);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so changing directory first puts stdout.txt and
  // stderr.txt into the temporary directory.
  posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "stdout.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "stderr.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

VorlapWinProcess::~VorlapWinProcess() {
  // waitForExit sets pid_ to -1 once it has collected the process, so a number the system may have
  // given to another process is not killed here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!directory_.empty()) {
    run({"rm", "-rf", directory_}, "");
  }
}

bool VorlapWinProcess::findWindow(xtest::XClient& client, std::chrono::milliseconds timeout) {
  Window window = None;
  if (!xtest::eventually(
          [&] {
            window = findTitled(client.display(), client.root());
            return window != None;
          },
          timeout)) {
    return false;
  }
  Window child = None;
  // Turns the window's top left corner into root coordinates, which xdotool's mousemove expects.
  // The position is stored once, so a window that moves needs another findWindow.
  XTranslateCoordinates(client.display(), window, client.root(), 0, 0, &windowX_, &windowY_,
                        &child);
  return true;
}

int VorlapWinProcess::xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run(command, display_);
}

bool VorlapWinProcess::settle() {
  const int x = windowX_ + kAbout.x + kAbout.width / 2;
  const int y = windowY_ + kAbout.y + kAbout.height / 2;
  if (xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) != 0) {
    return false;
  }
  // The output keeps the messages of earlier clicks, so the third call has to wait for the third
  // occurrence.
  ++settled_;
  return waitForOutput("This app is used to control WINDOWS", settled_, kHandled);
}

bool VorlapWinProcess::click(const Control& control) {
  const int x = windowX_ + control.x + control.width / 2;
  const int y = windowY_ + control.y + control.height / 2;
  return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) ==
             0 &&
         settle();
}

bool VorlapWinProcess::startPlayer(int player, std::uint16_t port) {
  // Any number other than 1 selects the second player's controls.
  const Control& field = player == 1 ? kPort1 : kPort2;
  const int x = windowX_ + field.x + field.width / 2;
  const int y = windowY_ + field.y + field.height / 2;
  // The focus follows the pointer on a display without a window manager, so the keys go
  // to the field under it.
  std::vector<std::string> typing = {
      "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1", "key", "End"};
  // With the cursor at the end, eight deletions clear any port number, which has at most five
  // digits. The names still belong to xdotool's "key" command, which runs until "type".
  for (int i = 0; i < 8; ++i) {
    typing.push_back("BackSpace");
  }
  typing.push_back("type");
  typing.push_back(std::to_string(port));
  if (xdotool(typing) != 0 || !click(player == 1 ? kStart1 : kStart2)) {
    return false;
  }
  return waitForOutput(std::to_string(port) + " server udp [/]", 1, kHandled);
}

std::string VorlapWinProcess::errorOutput() const {
  std::ifstream file(directory_ + "/stderr.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int VorlapWinProcess::count(const std::string& text) const {
  const std::string output = errorOutput();
  int found = 0;
  // Matches are counted without overlap: "aa" is found twice in "aaaa". The text must not be
  // empty, because the search advances by its length.
  for (std::size_t at = output.find(text); at != std::string::npos;
       at = output.find(text, at + text.size())) {
    ++found;
  }
  return found;
}

bool VorlapWinProcess::waitForOutput(const std::string& text, int occurrences,
                                     std::chrono::milliseconds timeout) {
  return xtest::eventually([&] { return count(text) >= occurrences; }, timeout);
}

int VorlapWinProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) {
    return -1;
  }
  int status = 0;
  const bool ended =
      xtest::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  // After a timeout pid_ is kept, so the destructor still ends the process.
  if (!ended) {
    return -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DatagramSender::DatagramSender() {
  socket_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks one, and all datagrams of this sender come from
  // that same address.
  bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

DatagramSender::~DatagramSender() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

bool DatagramSender::send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed sendto gives -1, which never equals the size.
  return sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof to) == static_cast<ssize_t>(bytes.size());
}

}  // namespace vorlap::e2e
