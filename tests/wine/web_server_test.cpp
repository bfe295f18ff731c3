// The phone page's server over Winsock on 127.0.0.1, with both players' slots on the
// recording backend: its one thread waits through select and never waits on a peer, a send
// the system cannot take now is kept for later, and its port is its own.

#include "web/web_server.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/program.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/websocket_frames.h"
#include "tests/wine/winsock_loopback.h"
#include "web/program_pads.h"

namespace vorlap {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CapturedLog;
using testing::eventually;

constexpr const char* kCode = "314159";
constexpr int kOpcodeBinary = 0x2;
constexpr int kOpcodePing = 0x9;
// A call that waits longer than this on the server means it stopped serving.
constexpr DWORD kPatienceMs = 10000;
const Bytes kAHeld{'a', 0x01, 0, 0, 0};
const Bytes kUpHeld{'a', 0x80, 0, 0, 0};

Bytes frame(int opcode, const Bytes& payload) {
  return testing::pageFrame(opcode, payload, {0x12, 0x34, 0x56, 0x78});
}

// A page's connection made with Winsock's own calls: the upgrade to /ws/PLAYER with the
// code, then frames sent whole. Reads nothing after the upgrade's answer.
class PageClient {
 public:
  // A receive buffer of `receiveBuffer` bytes unless 0, set before the connection so that the
  // window it offers the server is that small.
  PageClient(std::uint16_t port, int player, int receiveBuffer = 0)
      : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) {
      setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    }
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kPatienceMs),
               sizeof kPatienceMs);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kPatienceMs),
               sizeof kPatienceMs);
    const sockaddr_in to = testing::loopbackAddress(port);
    const std::string request = "GET /ws/" + std::to_string(player) + "?code=" + kCode +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: "
                                "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        !send(Bytes(request.begin(), request.end()))) {
      return;
    }
    std::string answer;
    char chunk[256];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(socket_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        return;
      }
      answer.append(chunk, static_cast<std::size_t>(got));
    }
    std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status_);
  }
  ~PageClient() { closesocket(socket_); }
  PageClient(const PageClient&) = delete;
  PageClient& operator=(const PageClient&) = delete;

  // The answer's status: 101 when the socket is open.
  int status() const { return status_; }
  // False once the server takes nothing more, as after it closed the connection.
  bool send(const Bytes& bytes) const {
    for (std::size_t at = 0; at < bytes.size();) {
      const int sent = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + at),
                              static_cast<int>(bytes.size() - at), 0);
      if (sent <= 0) {
        return false;
      }
      at += static_cast<std::size_t>(sent);
    }
    return true;
  }

 private:
  SOCKET socket_;
  int status_ = 0;
};

class WineWebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own clients need the socket layer whatever the server does with its own.
    ASSERT_TRUE(net::startup());
    platform_.setRealTime(true);
    program_ = std::make_unique<Program>(platform_);
    for (int player = 1; player <= 2; ++player) {
      PlayerSlot& slot = program_->slot(player);
      const std::uint16_t port = testing::freePort();
      slot.engine().setPort(port);
      slot.engine().setLogPrefix(std::to_string(port).c_str());
      ASSERT_TRUE(slot.start());
    }
    pads_ = std::make_unique<web::ProgramPads>(*program_);
    server_ = std::make_unique<web::WebServer>(*pads_);
    port_ = testing::freePort();
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    server_.reset();
    for (int player = 1; player <= 2; ++player) {
      program_->slot(player).close();
    }
    net::cleanup();
  }

  bool start() {
    web::WebSettings settings;
    settings.port = std::to_string(port_);
    settings.code = kCode;
    return server_->start(settings);
  }

  bool eventuallySeen(const std::string& call) const {
    return eventually([&] {
      const std::vector<std::string> made = platform_.described();
      return std::find(made.begin(), made.end(), call) != made.end();
    });
  }

  CapturedLog log_;
  RecordingPlatform platform_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<web::ProgramPads> pads_;
  std::unique_ptr<web::WebServer> server_;
  std::uint16_t port_ = 0;
};

// A page that floods pings and never reads the answers: once what the system cannot take of
// them passes the bound, its socket is closed with the line that says why, and what it held
// is let go; meanwhile the server goes on serving, and a new page plays.
TEST_F(WineWebServerTest, APageThatDoesNotReadIsClosedAndAnotherPlays) {
  ASSERT_TRUE(start()) << log_.text();
  PageClient flooder(port_, 1, 4096);
  ASSERT_EQ(flooder.status(), 101) << log_.text();
  ASSERT_TRUE(flooder.send(frame(kOpcodeBinary, kAHeld)));
  ASSERT_TRUE(eventuallySeen("keyDown 0x2e"));
  const Bytes ping = frame(kOpcodePing, Bytes(125, 'p'));
  for (int i = 0; i < 4000 && flooder.send(ping); ++i) {
  }
  EXPECT_TRUE(eventuallySeen("keyUp 0x2e"));
  EXPECT_TRUE(log_.waitFor("does not read what is sent to it; its socket is closed"))
      << log_.text();

  PageClient fresh(port_, 2);
  ASSERT_EQ(fresh.status(), 101) << log_.text();
  ASSERT_TRUE(fresh.send(frame(kOpcodeBinary, kUpHeld)));
  EXPECT_TRUE(eventuallySeen("keyDown 0x17"));
}

// Winsock lets a second socket share a port unless the first asked for it alone: the page's
// port is refused while another program holds it, and no other socket takes it from the
// server.
TEST_F(WineWebServerTest, ThePortIsTheServersAlone) {
  sockaddr_in any = testing::loopbackAddress(port_);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  {
    SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(holder, 4), 0);
    EXPECT_FALSE(start());
    closesocket(holder);
    const std::string port = std::to_string(port_);
    EXPECT_EQ(log_.count(port + " server web [X]\n web port " + port + ": "), 1) << log_.text();
    EXPECT_EQ(log_.count("another program holds this port"), 1) << log_.text();
  }
  server_ = std::make_unique<web::WebServer>(*pads_);
  ASSERT_TRUE(start()) << log_.text();
  SOCKET thief = socket(AF_INET, SOCK_STREAM, 0);
  const BOOL on = TRUE;
  setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  EXPECT_NE(bind(thief, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  closesocket(thief);
  PageClient page(port_, 1);
  EXPECT_EQ(page.status(), 101);
}

}  // namespace
}  // namespace vorlap
