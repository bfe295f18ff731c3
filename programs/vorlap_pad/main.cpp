// vorlap-pad: plays a hand-held client from the command line, so a server can be tried and
// its keys watched without a console or phone at hand. All datagrams of one run leave from
// one UDP source port, as a real client's do, so a later release counts as the same client's.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/help_and_version.h"
#include "cli/port_number.h"
#include "cli/versions.h"
#include "net/pad_packet.h"
#include "net/transport.h"
#include "system/standard_streams.h"

namespace {

using namespace vorlap;

// Turns command words into controller datagrams in two passes. main reads the options, then
// readCommands checks every word and builds the list of Steps; only after that is the socket layer
// started and a Pad made. run plays the steps on that Pad, which owns the sockets and carries the
// held buttons and the layer from one step to the next. The first step that fails ends the run
// with a failure status.
struct NamedButton {
  const char* name;
  std::size_t byte;
  std::uint8_t mask;
};

// Bytes 1 and 2 in wire order, then Press1 to Press8 in byte 3.
constexpr NamedButton kButtons[] = {
    {"Up", 1, 0x80},     {"Down", 1, 0x40},   {"Left", 1, 0x20},   {"Right", 1, 0x10},
    {"Y", 1, 0x08},      {"B", 1, 0x04},      {"X", 1, 0x02},      {"A", 1, 0x01},
    {"L1", 2, 0x80},     {"R1", 2, 0x40},     {"SELECT", 2, 0x20}, {"START", 2, 0x10},
    {"L2", 2, 0x08},     {"R2", 2, 0x04},     {"Press1", 3, 0x80}, {"Press2", 3, 0x40},
    {"Press3", 3, 0x20}, {"Press4", 3, 0x10}, {"Press5", 3, 0x08}, {"Press6", 3, 0x04},
    {"Press7", 3, 0x02}, {"Press8", 3, 0x01},
};

const char* const kUsage =
    "usage: vorlap-pad [--host ADDRESS] [--port PORT] COMMAND...\n"
    "       vorlap-pad --help | --version\n"
    "Sends controller state to a Vorlap server (default 127.0.0.1, port 2001).\n"
    "  hold BUTTON[+BUTTON...]  these buttons are held from now on: Up Down Left Right\n"
    "                           Y B X A L1 R1 SELECT START L2 R2 Press1 .. Press8\n"
    "  none                     no button held\n"
    "  layer N                  direction layer 0, 1 or 2 for the following buttons\n"
    "  pad X Y                  circle pad at X, Y (-255 .. 255; 156 is full deflection)\n"
    "  cstick X Y               c-stick at X, Y\n"
    "  motion X Y               pointer stick at X, Y\n"
    "  wait MS                  pause MS milliseconds\n"
    "  connect                  open the presence connection (held until the end)\n"
    "  bye                      the disconnect datagram\n"
    "example: vorlap-pad hold A wait 100 none\n";

// Why `text` is not a whole number from `low` to `high`; empty when it is one, in `value`.
std::string numberProblem(const std::string& text, long low, long high, long* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up: "12x" stops at the x and is refused, as is a text with no
  // digits, where end stays at the start.
  if (text.empty() || end == text.c_str() || *end != '\0') {
    return "\"" + text + "\" is not a number";
  }
  if (errno == ERANGE || parsed < low || parsed > high) {
    return text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
  }
  *value = parsed;
  return "";
}

// Sets the bits of "A+B+L1" in `buttons` (bytes 1 to 3 of a button datagram); empty when every
// name is a button, else why not.
std::string buttonsProblem(const std::string& list, std::uint8_t* buttons) {
  std::size_t start = 0;
  // The test is <= so that an empty last name is still looked up: "A+" gives start 2 with size 2,
  // and the empty name is refused instead of passing as "A".
  while (start <= list.size()) {
    const std::size_t plus = list.find('+', start);
    const std::string name = list.substr(start, plus == std::string::npos ? plus : plus - start);
    bool known = false;
    for (const NamedButton& button : kButtons) {
      if (name == button.name) {
        // ORing lets names share a byte and makes a repeated name harmless: "A+B+L1" gives 0x05 in
        // byte 1 and 0x80 in byte 2.
        buttons[button.byte] |= button.mask;
        known = true;
      }
    }
    if (!known) {
      return "\"" + name + "\" is not a button";
    }
    if (plus == std::string::npos) {
      break;
    }
    start = plus + 1;
  }
  return "";
}

// One command, read before anything is sent, so that a command line with a mistake anywhere
// sends nothing.
struct Step {
  enum class Kind { kHold, kNone, kLayer, kStick, kWait, kConnect, kBye };
  Kind kind = Kind::kNone;
  // Indexed by the button's byte number in the datagram, so element 0, the place of the packet
  // type, stays unused.
  std::uint8_t buttons[4] = {};
  PacketType stick = kCirclePadPacket;
  // The stick's position; the layer or the milliseconds in x.
  long x = 0;
  long y = 0;
};

// The commands from argv[first]; nullopt with the command as given and why it is wrong in
// `error`.
std::optional<std::vector<Step>> readCommands(int argc, char** argv, int first,
                                              std::string* error) {
  std::vector<Step> steps;
  for (int i = first; i < argc; ++i) {
    const std::string command = argv[i];
    // The command's value words: the ones it needs, as far as they are there.
    const auto values = [&](int count) {
      std::vector<std::string> words;
      // Stops at the end of argv, so the caller must check the count. It does not stop at the next
      // command: "pad 10 wait 5" takes "wait" as Y and reports that it is not a number.
      for (int k = 1; k <= count && i + k < argc; ++k) {
        words.emplace_back(argv[i + k]);
      }
      return words;
    };
    const auto given = [&](const std::vector<std::string>& words) {
      std::string text = command;
      for (const std::string& word : words) {
        text += " " + word;
      }
      return text;
    };
    // Made anew for each command, so no buttons or values carry over from the one before.
    Step step;
    std::string problem;
    std::vector<std::string> words;
    if (command == "hold") {
      step.kind = Step::Kind::kHold;
      words = values(1);
      problem = words.empty() ? "needs buttons, such as hold A+B"
                              : buttonsProblem(words[0], step.buttons);
    } else if (command == "none") {
      step.kind = Step::Kind::kNone;
    } else if (command == "layer") {
      step.kind = Step::Kind::kLayer;
      words = values(1);
      // The upper bound of 255 is what lets run narrow the layer to one byte without changing it.
      problem = words.empty() ? "needs a layer number" : numberProblem(words[0], 0, 255, &step.x);
    } else if (command == "pad" || command == "cstick" || command == "motion") {
      step.kind = Step::Kind::kStick;
      step.stick = command == "pad"      ? kCirclePadPacket
                   : command == "cstick" ? kCStickPacket
                                         : kPointerMotionPacket;
      words = values(2);
      problem = words.size() < 2 ? "needs X and Y" : numberProblem(words[0], -255, 255, &step.x);
      // Y is read only when X was good, which also guarantees that words[1] exists and that the
      // first mistake is the one reported.
      if (problem.empty()) {
        problem = numberProblem(words[1], -255, 255, &step.y);
      }
    } else if (command == "wait") {
      step.kind = Step::Kind::kWait;
      words = values(1);
      problem = words.empty() ? "needs a number of milliseconds"
                              : numberProblem(words[0], 0, 600000, &step.x);
    } else if (command == "connect") {
      step.kind = Step::Kind::kConnect;
    } else if (command == "bye") {
      step.kind = Step::Kind::kBye;
    } else {
      // rfind with position 0 can match only at the start, so this asks whether the word begins
      // with a dash.
      problem = command.rfind('-', 0) == 0 ? "options go before the commands" : "unknown command";
    }
    if (!problem.empty()) {
      *error = given(words) + ": " + problem;
      return std::nullopt;
    }
    steps.push_back(step);
    // Skips the value words; the loop's own increment then passes the command. For "pad 10 -20"
    // that is two plus one.
    i += static_cast<int>(words.size());
  }
  return steps;
}

// Owns both sockets and closes them in its destructor, hence no copies: a second owner would close
// the same handles again. It must be destroyed before the socket layer is cleaned up.
class Pad {
 public:
  Pad(std::uint32_t address, std::uint16_t port) : address_(address), port_(port) {
    socket_ = net::openDatagramSocket();
  }
  ~Pad() {
    net::shutdownAndClose(socket_);
    net::shutdownAndClose(presence_);
  }
  Pad(const Pad&) = delete;
  Pad& operator=(const Pad&) = delete;

  bool send(const std::uint8_t* datagram) {
    if (net::sendDatagram(socket_, address_, port_, datagram, kPacketSize)) {
      return true;
    }
    std::fprintf(stderr, "vorlap-pad: the datagram could not be sent\n");
    return false;
  }

  // Sends the full button state, not a change: the three button bytes, then the layer in byte 4.
  // After "layer 1", "hold Up" sends 0x80, 0, 0, 1 behind the packet type.
  bool sendButtons() {
    std::uint8_t datagram[kPacketSize] = {kButtonPacket, buttons_[1], buttons_[2], buttons_[3],
                                          layer_};
    return send(datagram);
  }

  // The wire carries magnitudes, with the signs as flag bits in byte 1. For -156, 40 the flags are
  // kNegativeX and the next bytes 156 and 40. Both values must lie within -255 to 255, as
  // readCommands ensures, or the casts would drop high bits.
  bool sendStick(PacketType type, long x, long y) {
    const auto flags =
        static_cast<std::uint8_t>((x < 0 ? kNegativeX : 0) | (y < 0 ? kNegativeY : 0));
    std::uint8_t datagram[kPacketSize] = {type, flags, static_cast<std::uint8_t>(std::labs(x)),
                                          static_cast<std::uint8_t>(std::labs(y)), 0};
    return send(datagram);
  }

  // Opens a stream connection to the same address and port number as the datagrams. The handle is
  // kept in presence_, so the connection stays open while later steps run.
  bool connect() {
    presence_ = net::openStreamSocket();
    if (net::connectTo(presence_, address_, port_)) {
      return true;
    }
    std::fprintf(stderr, "vorlap-pad: no presence connection (is the player started?)\n");
    return false;
  }

  // What the next button datagram will say; run sets these before it calls sendButtons.
  std::uint8_t buttons_[4] = {};
  std::uint8_t layer_ = 0;

 private:
  std::uint32_t address_;
  std::uint16_t port_;
  net::SocketHandle socket_ = net::kInvalidSocket;
  net::SocketHandle presence_ = net::kInvalidSocket;
};

// Runs the steps in order; false, with a message, at the first that fails.
bool run(Pad& pad, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    // Layer and wait steps send nothing, so they leave this true and cannot end the run.
    bool sent = true;
    switch (step.kind) {
      case Step::Kind::kHold:
        // Replaces the whole set instead of adding to it: after "hold A hold B" only B is held.
        std::memcpy(pad.buttons_, step.buttons, sizeof pad.buttons_);
        sent = pad.sendButtons();
        break;
      case Step::Kind::kNone:
        std::memset(pad.buttons_, 0, sizeof pad.buttons_);
        sent = pad.sendButtons();
        break;
      case Step::Kind::kLayer:
        // Nothing goes out here; the layer travels with the next hold or none.
        pad.layer_ = static_cast<std::uint8_t>(step.x);
        break;
      case Step::Kind::kStick:
        sent = pad.sendStick(step.stick, step.x, step.y);
        break;
      case Step::Kind::kWait:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.x));
        break;
      case Step::Kind::kConnect:
        sent = pad.connect();
        break;
      case Step::Kind::kBye: {
        const std::uint8_t datagram[kPacketSize] = {kDisconnectPacket, 0, 0, 0, 0};
        sent = pad.send(datagram);
        break;
      }
    }
    if (!sent) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Its complaints must not go out as datagrams on a socket that took descriptor 2.
  openClosedStandardStreams();
  if (const std::optional<int> answered =
          cli::answerHelpOrVersion(argc, argv, kUsage, "vorlap-pad " VORLAPWIN_VERSION)) {
    return *answered;
  }
  const auto usageError = [](const std::string& what) {
    return cli::usageError(stderr, "vorlap-pad", what, kUsage);
  };
  std::uint32_t address = 0;
  // The default goes through the same parser as --host, so address has the same form either way.
  vorlap::net::parseAddress("127.0.0.1", &address);
  std::uint16_t port = 2001;
  int first = 1;
  // Options, each --name VALUE or --name=VALUE, come before the commands.
  while (first < argc && argv[first][0] == '-') {
    const std::string word = argv[first++];
    // Without an equals sign this is npos, and name becomes the whole word. "--port=2002" splits
    // into "--port" and "2002", while "--port 2002" takes its value from the next argument.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    if (name != "--host" && name != "--port") {
      return usageError(name + ": unknown option");
    }
    std::string value;
    // Keeps the option as the user typed it, for the error messages.
    std::string given = word;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (first < argc) {
      value = argv[first++];
      given = name + " " + value;
    } else {
      return usageError(name + (name == "--host" ? ": needs an address" : ": needs a port number"));
    }
    if (name == "--host") {
      if (!vorlap::net::parseAddress(value.c_str(), &address)) {
        return usageError(given + ": not an IPv4 address a.b.c.d");
      }
    } else if (const std::optional<std::uint16_t> number = cli::parsePort(value)) {
      port = *number;
    } else {
      return usageError(given + ": " + cli::kNotAPort);
    }
  }
  if (first >= argc) {
    return usageError("no command given");
  }
  std::string error;
  // Every command is checked before the socket layer starts, so a usage error needs no network
  // cleanup.
  const std::optional<std::vector<Step>> steps = readCommands(argc, argv, first, &error);
  if (!steps) {
    return usageError(error);
  }
  if (!vorlap::net::startup()) {
    std::fputs("vorlap-pad: no socket layer\n", stderr);
    return cli::kFailure;
  }
  int status = 0;
  {
    // The inner block ends the Pad's life, and so closes its sockets, before cleanup() below takes
    // the socket layer away.
    Pad pad(address, port);
    status = run(pad, *steps) ? 0 : cli::kFailure;
  }
  vorlap::net::cleanup();
  return status;
}
