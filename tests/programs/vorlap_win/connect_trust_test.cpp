// The programs as a user first meets them, each test in a network namespace of its own: the
// command line answered before any display is opened, the addresses a hand-held can reach
// shown before the tcp line, senders outside the allowed networks dropped and named, a port
// that cannot be served refused, repeated lines coalesced, and -display honoured.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/address_filter.h"
#include "tests/programs/vorlap_win/vorlapwin_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_support.h"
#include "tests/support/x_windows.h"

namespace vorlap::e2e {
namespace {

using namespace std::chrono_literals;

struct Finished {
  int status = -1;
  std::string output;
};

// Runs `command` with DISPLAY unset and waits for it: what it printed on standard output and
// its exit status.
Finished runWithoutDisplay(const std::string& command) {
  Finished finished;
  const std::string line = "env -u DISPLAY " + command + " 2>/dev/null </dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return finished;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    finished.output.append(buffer, got);
  }
  const int status = pclose(pipe);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

struct Program {
  const char* path;
  const char* version;
};

const Program kPrograms[] = {
    {VORLAPWIN_PATH, "VorlapWin 0.7.0"},
    {VORLAPDEB_PATH, "VorlapDeb 0.4.3"},
    {VORLAPMAC_PATH, "VorlapMac 0.4.2"},
};

// What the programs say to a wrong option is in option_errors_test.cpp.
TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const Finished help = runWithoutDisplay(std::string(program.path) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: ", 0), 0u) << help.output;
    const Finished version = runWithoutDisplay(std::string(program.path) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string(program.version) + "\n");
  }
}

// A veth pair inside the test's namespace: addresses of interfaces that are up, which no
// traffic can leave.
bool addVeth(const std::string& address) {
  const std::string commands =
      "ip link add vorlap0 type veth peer name vorlap1 && "
      "ip addr add " +
      address +
      " dev vorlap0 && ip link set vorlap0 up && "
      "ip link set vorlap1 up";
  return std::system(commands.c_str()) == 0;
}

class FirstMeeting : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::PrivateXServer>(std::vector<std::string>{"-br"});
    if (!server_->running()) {
      FAIL() << server_->problem();
    }
    client_ = std::make_unique<xtest::XClient>(server_->displayName());
    ASSERT_TRUE(client_->connected());
    ASSERT_TRUE(client_->selectRawEvents());
  }

  std::unique_ptr<testing::ChildProcess> launch(const char* path,
                                                std::vector<std::string> arguments,
                                                const std::string& display) {
    arguments.insert(arguments.begin(), path);
    return std::make_unique<testing::ChildProcess>(arguments, display);
  }

  // Whether a key press reaches the display within a second.
  bool keyArrives() {
    const std::vector<xtest::RawEvent> events =
        client_->rawEvents(1s, [](const std::vector<xtest::RawEvent>& seen) {
          return !seen.empty() && seen.back().type == XI_RawKeyPress;
        });
    return !events.empty() && events.back().type == XI_RawKeyPress;
  }

  std::unique_ptr<testing::PrivateXServer> server_;
  std::unique_ptr<xtest::XClient> client_;
  testing::UdpClient sender_;
};

TEST_F(FirstMeeting, AddressLinesComeFirstAndOnlyAllowedSendersType) {
  ASSERT_TRUE(addVeth("10.9.0.1/16"));
  const net::AddressFilter allowed = *net::AddressFilter::parse("10.9.0.0/16", nullptr);
  auto program =
      launch(VORLAPWIN_PATH, {"--start=1,2", "--allow=10.9.0.0/16"}, server_->displayName());
  ASSERT_TRUE(program->waitFor("2002 server udp [/]\n", 1, 10s)) << program->errorOutput();
  EXPECT_NE(program->errorOutput().find("10.9.0.1\n2001 server tcp [/]\n"), std::string::npos)
      << program->errorOutput();
  EXPECT_NE(program->errorOutput().find("10.9.0.1\n2002 server tcp [/]\n"), std::string::npos);
  client_->discardEvents();
  ASSERT_TRUE(sender_.send(2001, {'a', 0x04, 0, 0, 0}));
  ASSERT_TRUE(program->waitFor("2001" + allowed.refusal(htonl(0x7F000001u)), 1, 10s))
      << program->errorOutput();
  EXPECT_FALSE(keyArrives()) << "a refused sender typed";
  program.reset();

  // The default list takes loopback.
  program = launch(VORLAPWIN_PATH, {"--start=1"}, server_->displayName());
  ASSERT_TRUE(program->waitFor("2001 server udp [/]\n", 1, 10s)) << program->errorOutput();
  client_->discardEvents();
  ASSERT_TRUE(sender_.send(2001, {'a', 0x04, 0, 0, 0}));
  EXPECT_TRUE(keyArrives()) << program->errorOutput();
  ASSERT_TRUE(sender_.send(2001, {'a', 0x00, 0, 0, 0}));
}

// A flood of goodbyes is one line and a count, not a line each.
TEST_F(FirstMeeting, RepeatedLinesAreCoalesced) {
  auto program = launch(VORLAPWIN_PATH, {"--start=1"}, server_->displayName());
  ASSERT_TRUE(program->waitFor("2001 server udp [/]\n", 1, 10s)) << program->errorOutput();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(sender_.send(2001, {'z', 0, 0, 0, 0}));
  }
  ASSERT_TRUE(program->waitFor(" (repeated ", 1, 10s)) << program->errorOutput();
  const std::string output = program->errorOutput();
  int lines = 0;
  for (std::size_t at = output.find("disconnection."); at != std::string::npos;
       at = output.find("disconnection.", at + 1)) {
    ++lines;
  }
  EXPECT_LT(lines, 20) << output;
}

// The program's own X connection opens the display of -display, not $DISPLAY's.
TEST_F(FirstMeeting, DashDisplayIsHonouredByTheProgramsOwnConnection) {
  for (const char* path : {VORLAPWIN_PATH, VORLAPDEB_PATH}) {
    SCOPED_TRACE(path);
    auto program = launch(path, {"-display", server_->displayName(), "--start=1"}, ":4094");
    EXPECT_TRUE(program->waitFor("2001 server udp [/]\n", 1, 10s)) << program->errorOutput();
    EXPECT_TRUE(program->running());
  }
}

// Port text that gives no port from 1 to 65535 is refused and the player stays stopped.
TEST_F(FirstMeeting, APortThatCannotBeServedIsRefused) {
  if (!testing::haveTool("xdotool")) {
    FAIL() << "xdotool is not installed";
  }
  VorlapWinProcess program(server_->displayName(), {});
  ASSERT_TRUE(program.findWindow(*client_, 10s)) << program.errorOutput();
  for (const std::string text : {"abc", "0", "70000"}) {
    ASSERT_TRUE(program.typePort(1, text));
    ASSERT_TRUE(program.click(kStart1));
    EXPECT_NE(program.errorOutput().find(" cannot serve port \"" + text +
                                         "\": type a port number from 1 to 65535\n"),
              std::string::npos)
        << program.errorOutput();
  }
  EXPECT_EQ(program.errorOutput().find("server tcp"), std::string::npos) << program.errorOutput();
}

}  // namespace
}  // namespace vorlap::e2e
