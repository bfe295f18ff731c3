// vorlap-pad: plays a hand-held client from the command line, so a server can be tried and
// its keys watched without a console or phone at hand. All datagrams of one run leave from
// one UDP source port, as a real client's do, so a later release counts as the same client's.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "cli/help_and_version.h"
#include "log/standard_streams.h"
#include "net/pad_packet.h"
#include "net/transport.h"

namespace {

using namespace vorlap;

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

bool parseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) {
    return false;
  }
  *value = parsed;
  return true;
}

// Sets the bits of "A+B+L1" in `buttons` (bytes 1 to 3 of a button datagram).
bool parseButtons(const std::string& list, std::uint8_t* buttons) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t plus = list.find('+', start);
    const std::string name = list.substr(start, plus == std::string::npos ? plus : plus - start);
    bool known = false;
    for (const NamedButton& button : kButtons) {
      if (name == button.name) {
        buttons[button.byte] |= button.mask;
        known = true;
      }
    }
    if (!known) {
      std::fprintf(stderr, "vorlap-pad: unknown button \"%s\"\n", name.c_str());
      return false;
    }
    if (plus == std::string::npos) {
      break;
    }
    start = plus + 1;
  }
  return true;
}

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

  bool sendButtons() {
    std::uint8_t datagram[kPacketSize] = {kButtonPacket, buttons_[1], buttons_[2], buttons_[3],
                                          layer_};
    return send(datagram);
  }

  bool sendStick(PacketType type, long x, long y) {
    const std::uint8_t flags = (x < 0 ? kNegativeX : 0) | (y < 0 ? kNegativeY : 0);
    std::uint8_t datagram[kPacketSize] = {type, flags, static_cast<std::uint8_t>(std::labs(x)),
                                          static_cast<std::uint8_t>(std::labs(y)), 0};
    return send(datagram);
  }

  bool connect() {
    presence_ = net::openStreamSocket();
    if (net::connectTo(presence_, address_, port_)) {
      return true;
    }
    std::fprintf(stderr, "vorlap-pad: no presence connection (is the player started?)\n");
    return false;
  }

  std::uint8_t buttons_[4] = {};
  std::uint8_t layer_ = 0;

 private:
  std::uint32_t address_;
  std::uint16_t port_;
  net::SocketHandle socket_ = net::kInvalidSocket;
  net::SocketHandle presence_ = net::kInvalidSocket;
};

// Runs the commands from argv[first]; false, with a message, at the first that fails.
bool run(Pad& pad, int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    const std::string command = argv[i];
    const bool hasOne = i + 1 < argc;
    const bool hasTwo = i + 2 < argc;
    long x = 0;
    long y = 0;
    if (command == "hold" && hasOne) {
      std::memset(pad.buttons_, 0, sizeof pad.buttons_);
      if (!parseButtons(argv[++i], pad.buttons_) || !pad.sendButtons()) {
        return false;
      }
    } else if (command == "none") {
      std::memset(pad.buttons_, 0, sizeof pad.buttons_);
      if (!pad.sendButtons()) {
        return false;
      }
    } else if (command == "layer" && hasOne && parseNumber(argv[i + 1], 0, 255, &x)) {
      pad.layer_ = static_cast<std::uint8_t>(x);
      ++i;
    } else if ((command == "pad" || command == "cstick" || command == "motion") && hasTwo &&
               parseNumber(argv[i + 1], -255, 255, &x) && parseNumber(argv[i + 2], -255, 255, &y)) {
      const PacketType type = command == "pad"      ? kCirclePadPacket
                              : command == "cstick" ? kCStickPacket
                                                    : kPointerMotionPacket;
      i += 2;
      if (!pad.sendStick(type, x, y)) {
        return false;
      }
    } else if (command == "wait" && hasOne && parseNumber(argv[i + 1], 0, 600000, &x)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(x));
      ++i;
    } else if (command == "connect") {
      if (!pad.connect()) {
        return false;
      }
    } else if (command == "bye") {
      const std::uint8_t datagram[kPacketSize] = {kDisconnectPacket, 0, 0, 0, 0};
      if (!pad.send(datagram)) {
        return false;
      }
    } else {
      std::fprintf(stderr, "vorlap-pad: cannot read \"%s\" here\n%s", command.c_str(), kUsage);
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
          cli::answerHelpOrVersion(argc, argv, kUsage, "vorlap-pad " VORLAP_VERSION)) {
    return *answered;
  }
  const char* host = "127.0.0.1";
  long port = 2001;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-') {
    const std::string option = argv[first];
    if (option == "--host") {
      host = argv[first + 1];
    } else if (option != "--port" || !parseNumber(argv[first + 1], 1, 65535, &port)) {
      break;
    }
    first += 2;
  }
  if (first >= argc || argv[first][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::uint32_t address = 0;
  if (!vorlap::net::parseAddress(host, &address)) {
    std::fprintf(stderr, "vorlap-pad: \"%s\" is not an IPv4 address\n", host);
    return 2;
  }
  if (!vorlap::net::startup()) {
    std::fputs("vorlap-pad: no socket layer\n", stderr);
    return 1;
  }
  int status = 0;
  {
    Pad pad(address, static_cast<std::uint16_t>(port));
    status = run(pad, argc, argv, first) ? 0 : 1;
  }
  vorlap::net::cleanup();
  return status;
}
