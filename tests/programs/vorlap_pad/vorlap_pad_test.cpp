// vorlap-pad plays a client: its datagrams must be the wire format byte for byte, all from one
// source port (or the server would refuse its releases as another client's), and a command it
// cannot read must stop it before anything is sent.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using vorlap::testing::runTool;

// A UDP socket on 127.0.0.1 standing in for a server's player port.
class ServerPort {
 public:
  ServerPort() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ServerPort() { ::close(socket_); }
  ServerPort(const ServerPort&) = delete;
  ServerPort& operator=(const ServerPort&) = delete;

  std::string port() const { return std::to_string(port_); }

  // What has arrived, as hex text per datagram, and the source ports it came from.
  std::vector<std::string> received(std::set<std::uint16_t>* sources) const {
    std::vector<std::string> datagrams;
    pollfd ready{socket_, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1) {
      unsigned char bytes[64];
      sockaddr_in sender{};
      socklen_t length = sizeof sender;
      const ssize_t got = ::recvfrom(socket_, bytes, sizeof bytes, 0,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
      std::string hex;
      for (ssize_t i = 0; i < got; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
      }
      datagrams.push_back(hex);
      sources->insert(ntohs(sender.sin_port));
    }
    return datagrams;
  }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

int pad(const ServerPort& server, std::vector<std::string> commands) {
  commands.insert(commands.begin(), {VORLAP_PAD_PATH, "--port", server.port()});
  return runTool(commands, "");
}

TEST(VorlapPad, SendsEveryKindOfDatagramFromOneSourcePort) {
  ServerPort server;
  ASSERT_EQ(pad(server, {"hold", "A+L1+Press1", "layer", "2", "hold", "Up", "wait", "10", "none",
                         "pad", "-156", "20", "cstick", "5", "-5", "motion", "0", "0", "bye"}),
            0);
  std::set<std::uint16_t> sources;
  EXPECT_EQ(server.received(&sources),
            (std::vector<std::string>{"6101808000", "6180000002", "6100000002", "62019c1400",
                                      "6302050500", "6400000000", "7a00000000"}));
  EXPECT_EQ(sources.size(), 1u);
}

TEST(VorlapPad, CommandsItCannotReadSendNothing) {
  struct Case {
    std::vector<std::string> commands;
    int status;
  };
  // Every one a usage error, read before anything is sent: a mistake after good commands too.
  const Case cases[] = {
      {{"hold", "Q"}, 2}, {{"pad", "300", "0"}, 2},           {{"wait"}, 2},
      {{"jump"}, 2},      {{"hold", "A", "wait", "soon"}, 2}, {{}, 2},
  };
  for (const Case& c : cases) {
    ServerPort server;
    EXPECT_EQ(pad(server, c.commands), c.status) << ::testing::PrintToString(c.commands);
    std::set<std::uint16_t> sources;
    EXPECT_TRUE(server.received(&sources).empty()) << ::testing::PrintToString(c.commands);
  }
}

// Asked for, the usage and the version are answers on standard output with status 0,
// wherever they stand; no command at all is a mistake, with the usage as the answer.
TEST(VorlapPad, HelpAndVersionPrintToStandardOutputAndExitWithZero) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: vorlap-pad "},
      {{"--port", "2002", "--help"}, 0, "usage: vorlap-pad "},
      {{"--version"}, 0, "vorlap-pad " VORLAP_VERSION "\n"},
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command{VORLAP_PAD_PATH};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    std::string output;
    EXPECT_EQ(runTool(command, "", &output), c.status) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(output.substr(0, c.output.size()), c.output) << output;
    if (c.output.empty()) {
      EXPECT_EQ(output, "");
    }
  }
}

TEST(VorlapPad, RefusesAHostThatIsNoIpv4Address) {
  EXPECT_EQ(runTool({VORLAP_PAD_PATH, "--host", "localhost", "none"}, ""), 2);
}

}  // namespace
