/*
 * Drives a headless Chromium through the DevTools protocol on two pipes: JSON commands go out,
 * answers and events come back, each message ended by a zero byte. The constructor starts the
 * browser, and open() makes a tab and stores the session id that command() then adds to page
 * commands, so open() comes before them. command() sends one message and waits for its answer,
 * returning an empty string on failure. The other methods build their parameters as text and pick
 * results out of the answer by searching, without a JSON parser.
 */
#include "tests/support/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace vorlap::testing {

namespace {

// The limit for one command as a whole, however many messages arrive meanwhile.
constexpr auto kAnswerWait = std::chrono::seconds(15);

// write() may take only part of the text, so the rest is offered again; 0 counts as failure, or
// the loop might never end.
bool writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t wrote = ::write(fd, data, left);
    if (wrote <= 0) {
      return false;
    }
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string chromiumPath() {
  return findProgram("chromium");
}

// Finds the first such name at any depth, written without spaces, and ends at the next quote:
// {"targetId":"AB12"} gives AB12. Escapes are not understood, so it suits ids and base64, which
// contain no quotes.
std::optional<std::string> jsonString(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = at + key.size();
  const std::size_t end = json.find('"', start);
  return end == std::string::npos ? std::nullopt
                                  : std::optional<std::string>(json.substr(start, end - start));
}

HeadlessChromium::HeadlessChromium(const std::string& networkNamespace)
    : profile_("vorlap-chromium"), networkNamespace_(networkNamespace) {
  const std::string program = chromiumPath();
  if (program.empty()) {
    problem_ = "chromium is not installed (make deps installs it)";
    return;
  }
  int commands[2];
  int answers[2];
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
    problem_ = "no pipes for the DevTools protocol";
    return;
  }
  // Nothing of its own on the network (no updates, sync, QUIC or background fetches): the page
  // under test is its only traffic.
  std::vector<std::string> arguments = {program,
                                        "--headless=new",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--no-default-browser-check",
                                        "--disable-extensions",
                                        "--disable-gpu-vsync",
                                        "--disable-frame-rate-limit",
                                        "--remote-debugging-pipe",
                                        "--user-data-dir=" + profile_.path()};
  // Chromium's sandbox refuses to run as root, and needs no switch otherwise.
  if (::geteuid() == 0) {
    arguments.push_back("--no-sandbox");
  }
  arguments.push_back("about:blank");
  // Opened before the fork: between fork and exec only system calls.
  const int network =
      networkNamespace_.empty() ? -1 : ::open(networkNamespace_.c_str(), O_RDONLY | O_CLOEXEC);
  // network is -1 both when no namespace was asked for and when opening it failed; the path tells
  // the two apart.
  if (!networkNamespace_.empty() && network < 0) {
    problem_ = "no network namespace at " + networkNamespace_;
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Entered before execv(), so the browser and the processes it starts are in the namespace from
    // their first step. CLONE_NEWNET makes setns() refuse a descriptor of another kind of
    // namespace.
    if (network >= 0 && ::setns(network, CLONE_NEWNET) != 0) {
      ::_exit(126);
    }
    // The DevTools pipe is fd 3 (commands in) and fd 4 (answers out).
    ::dup2(commands[0], 3);
    ::dup2(answers[1], 4);
    // The browser's own messages are dropped; what the tests need comes through fd 4.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::setpgid(0, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (network >= 0) {
    ::close(network);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  // This process has closed its copies of the browser's ends, so reading reports the end once no
  // browser process holds the answer pipe.
  toBrowser_ = commands[1];
  fromBrowser_ = answers[0];
  // Only a failed fork shows here; a child that ends at setns() or execv() still leaves pid_
  // positive.
  if (pid_ < 0) {
    problem_ = "chromium could not be started";
  }
}

HeadlessChromium::~HeadlessChromium() {
  if (toBrowser_ >= 0) {
    ::close(toBrowser_);
  }
  if (fromBrowser_ >= 0) {
    ::close(fromBrowser_);
  }
  // The child made itself a group leader, so the negative pid also reaches the browser's helper
  // processes in that group. waitpid() then reaps the child.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Sends for example {"id":7,"method":"Page.reload","params":{},"sessionId":"..."} and returns the
// whole answer. `browser` leaves the session out, for commands about tabs rather than to one.
std::string HeadlessChromium::command(const std::string& method, const std::string& params,
                                      bool browser) {
  if (pid_ <= 0) {
    return {};
  }
  const int id = nextId_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                        "\",\"params\":" + (params.empty() ? "{}" : params);
  if (!browser && !sessionId_.empty()) {
    message += ",\"sessionId\":\"" + sessionId_ + "\"";
  }
  message += "}";
  message.push_back('\0');
  if (!writeAll(toBrowser_, message)) {
    return {};
  }
  // The comma keeps id 1 from matching the answer to id 12. Events carry no id at their start, so
  // they are passed over, as are late answers to commands that timed out.
  const std::string mark = "{\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    std::size_t end;
    // One read may bring several messages or part of one; what follows the last zero byte stays in
    // received_ for the next read or the next command.
    while ((end = received_.find('\0')) != std::string::npos) {
      std::string one = received_.substr(0, end);
      received_.erase(0, end + 1);
      if (one.rfind(mark, 0) == 0) {
        return one.find("\"error\":") != std::string::npos ? std::string() : one;
      }
    }
    // Computed anew each round, so a steady stream of events cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{fromBrowser_, POLLIN, 0};
    // The time left is tested first, because poll() takes a negative timeout as waiting without
    // end.
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
      return {};
    }
    char chunk[65536];
    const ssize_t got = ::read(fromBrowser_, chunk, sizeof chunk);
    if (got <= 0) {
      return {};
    }
    received_.append(chunk, static_cast<std::size_t>(got));
  }
}

// Attaching needs the target id, and the page commands need the session id. With "flatten" the
// session is named beside the message's id, which is where command() puts it.
bool HeadlessChromium::open(const std::string& url, int width, int height) {
  const std::string created = command("Target.createTarget", "{\"url\":\"about:blank\"}", true);
  const std::optional<std::string> target = jsonString(created, "targetId");
  if (!target) {
    problem_ = "no tab: " + created;
    return false;
  }
  targetId_ = *target;
  const std::optional<std::string> session =
      jsonString(command("Target.attachToTarget",
                         "{\"targetId\":\"" + targetId_ + "\",\"flatten\":true}", true),
                 "sessionId");
  if (!session) {
    problem_ = "could not attach to the tab";
    return false;
  }
  sessionId_ = *session;
  // Size and touch are set before navigating, so the page finds them when it first loads. True
  // means the browser took the navigation, not that loading is done; waitUntil() can wait for
  // that.
  return resize(width, height) &&
         !command("Emulation.setTouchEmulationEnabled", "{\"enabled\":true,\"maxTouchPoints\":5}")
              .empty() &&
         !command("Page.navigate", "{\"url\":\"" + url + "\"}").empty();
}

bool HeadlessChromium::resize(int width, int height) {
  // 800 by 600 is landscape at 90 degrees; 600 by 800, and a square too, is portrait at 0.
  const std::string angle =
      width > height ? "90,\"type\":\"landscapePrimary\"" : "0,\"type\":\"portraitPrimary\"";
  return !command("Emulation.setDeviceMetricsOverride",
                  "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                      ",\"deviceScaleFactor\":1,\"mobile\":true,\"screenOrientation\":{\"angle\":" +
                      angle + "}}")
              .empty();
}

bool HeadlessChromium::reload() {
  // Returns once the command is answered, without waiting for the page to load again.
  return !command("Page.reload", "{}").empty();
}

bool HeadlessChromium::screenshot(const std::string& path) {
  const std::optional<std::string> data =
      jsonString(command("Page.captureScreenshot", "{\"format\":\"png\"}"), "data");
  if (!data) {
    return false;
  }
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  // Decodes base64: each digit adds 6 bits, and a byte is taken whenever 8 are there. "TWFu" has
  // digits 19, 22, 5 and 46; after two, 12 bits hold 1238, and 1238 >> 4 is 77, 'M', with 4 bits
  // left over. Bits already used stay in value, but the mask hides them until they are shifted
  // out.
  for (const char c : *data) {
    const char* at = std::strchr(kDigits, c);
    // strchr() also finds the terminating zero of kDigits, hence the separate test for '\0'.
    if (c == '=' || at == nullptr || c == '\0') {
      continue;
    }
    value = (value << 6) | static_cast<unsigned>(at - kDigits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose() comes first so that the file is closed even after a short write; it also reports data
  // that could not be flushed.
  return std::fclose(file) == 0 && written;
}

bool HeadlessChromium::mouse(const std::string& type, double x, double y) {
  char position[64];
  std::snprintf(position, sizeof position, "\"x\":%.1f,\"y\":%.1f", x, y);
  // "buttons" is the set held after the event: 0 on release, otherwise 1 for the left one, so a
  // "mouseMoved" sent here is a drag.
  return !command("Input.dispatchMouseEvent",
                  "{\"type\":\"" + type + "\"," + position + ",\"button\":\"left\",\"buttons\":" +
                      (type == "mouseReleased" ? "0" : "1") + ",\"clickCount\":1}")
              .empty();
}

// The result is JSON text: 42 comes back as 42, a string with its quotes. It is empty when the
// command fails or the answer holds no value, as for undefined. Only quotes and backslashes are
// escaped, so the expression must stay on one line, and the result must not contain a '}'.
std::string HeadlessChromium::evaluate(const std::string& expression) {
  std::string quoted;
  for (const char c : expression) {
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
    }
    quoted.push_back(c);
  }
  const std::string answer =
      command("Runtime.evaluate", "{\"expression\":\"" + quoted + "\",\"returnByValue\":true}");
  const std::string key = "\"value\":";
  const std::size_t at = answer.find(key);
  if (at == std::string::npos) {
    return {};
  }
  // The value runs to the end of the result object.
  const std::size_t end = answer.find('}', at);
  return answer.substr(at + key.size(), end - at - key.size());
}

bool HeadlessChromium::waitUntil(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Boolean() accepts any truthy value. An expression that throws, or a command that fails,
    // counts as not yet true and is tried again. One evaluation can last up to kAnswerWait, so the
    // call may overrun `timeout`.
    if (evaluate("Boolean(" + expression + ")") == "true") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool HeadlessChromium::centre(const std::string& id, double& x, double& y) {
  // The script joins both numbers into one string, as evaluate() returns a single plain value:
  // left 10, width 40, top 20 and height 10 give "30,25", quotes included, as the format expects.
  // An unknown id makes the script throw, nothing matches and the result is false.
  const std::string text = evaluate(
      "(() => { const r = document.getElementById('" + id +
      "').getBoundingClientRect(); return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); "
      "})()");
  return std::sscanf(text.c_str(), "\"%lf,%lf\"", &x, &y) == 2;
}

// `points` is a JSON array and is inserted as it stands.
bool HeadlessChromium::touch(const std::string& type, const std::string& points) {
  return !command("Input.dispatchTouchEvent",
                  "{\"type\":\"" + type + "\",\"touchPoints\":" + points + "}")
              .empty();
}

bool HeadlessChromium::closeTab() {
  const bool closed =
      !command("Target.closeTarget", "{\"targetId\":\"" + targetId_ + "\"}", true).empty();
  // Cleared even when closing failed, so later commands no longer name this tab; open() sets a new
  // session.
  sessionId_.clear();
  return closed;
}

}  // namespace vorlap::testing
