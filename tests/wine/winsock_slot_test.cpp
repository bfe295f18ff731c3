// The controller link over Winsock on 127.0.0.1: the receive loop and presence listener of a
// slot of the test's own program records, their status lines, the output they drive, and the
// slot close that wakes them.

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "engine/status_messages.h"
#include "net/transport.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/wine/winsock_loopback.h"

namespace vorlap {
namespace {

using testing::CapturedLog;
using testing::freePort;
using testing::loopbackAddress;

constexpr int kPatienceMs = 10000;

class UdpClient {
 public:
  UdpClient() : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpClient() { closesocket(socket_); }
  void send(std::uint16_t port, const std::string& bytes) const {
    const sockaddr_in to = loopbackAddress(port);
    sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // The port the system bound at the first send.
  std::uint16_t port() const {
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

 private:
  SOCKET socket_;
};

class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port) : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    // A read that waits longer than this means the server never closed the connection.
    const DWORD timeoutMs = kPatienceMs;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    const sockaddr_in to = loopbackAddress(port);
    connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~TcpClient() { close(); }
  bool connected() const { return connected_; }
  void close() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
    }
  }
  void send(const std::string& bytes) const {
    ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
  }
  // 0 once the server closed the connection.
  int read() const {
    char buffer[16];
    return recv(socket_, buffer, sizeof buffer, 0);
  }

 private:
  SOCKET socket_;
  bool connected_ = false;
};

std::mutex noticeMutex;
std::vector<std::string> noticeTexts;

void recordNotice(const char* address) {
  std::lock_guard<std::mutex> guard(noticeMutex);
  noticeTexts.push_back(address);
}

std::vector<std::string> notices() {
  std::lock_guard<std::mutex> guard(noticeMutex);
  return noticeTexts;
}

class WinsockSlotTest : public ::testing::Test {
 protected:
  using Calls = std::vector<std::string>;

  void SetUp() override {
    // The test's own clients need the socket layer whatever the slot does with its own.
    ASSERT_TRUE(net::startup());
    platform_.setRealTime(true);
    {
      std::lock_guard<std::mutex> guard(noticeMutex);
      noticeTexts.clear();
    }
    program_ = std::make_unique<Program>(platform_);
    slot().setConnectionNotice(recordNotice);
    client_ = std::make_unique<UdpClient>();
    port_ = freePort();
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    close();
    const bool ended = slot().engine().waitThreadsEnded(std::chrono::milliseconds(kPatienceMs));
    EXPECT_TRUE(ended) << "a thread of the slot outlived the slot close";
    if (!ended) {
      // A thread still running holds the program's records: leaking them beats a use after
      // free.
      static_cast<void>(program_.release());
    }
    client_.reset();
    net::cleanup();
  }

  PlayerSlot& slot() { return program_->player1; }
  bool start() {
    slot().engine().setPort(port_);
    slot().engine().setLogPrefix(std::to_string(port_).c_str());
    return slot().start();
  }
  void close() {
    if (slot().engine().currentRun()) {
      slot().close();
    }
  }
  std::string line(const char* message) const { return std::to_string(port_) + message; }
  // A disconnect datagram from a client of its own (a goodbye lets go of what its sender
  // holds), and the wait for its line: whatever the loop did before it is then done.
  void sync(int disconnections) {
    UdpClient().send(port_, "z");
    ASSERT_TRUE(log_.waitFor(line(status::kDisconnection), disconnections));
  }
  // The key and button output so far.
  Calls output() const { return platform_.described(); }

  CapturedLog log_;
  RecordingPlatform platform_;
  std::unique_ptr<Program> program_;
  std::uint16_t port_ = 0;
  // Made once the socket layer is started.
  std::unique_ptr<UdpClient> client_;
};

// Up (the top bit of the first payload byte), and no button at all.
const std::string kUpPressed{'a', '\x80', '\x00', '\x00', '\x00'};
const std::string kNothingPressed{'a', '\x00', '\x00', '\x00', '\x00'};

TEST_F(WinsockSlotTest, StartReportsBothSocketsAndCloseEndsEveryThread) {
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.count(line(status::kTcpOk)), 1);
  EXPECT_EQ(log_.count(line(status::kUdpOk)), 1);
  const std::shared_ptr<SlotRun> run = slot().engine().currentRun();
  ASSERT_TRUE(run);
  EXPECT_EQ(slot().engine().runningThreads(), 3);
  slot().close();
  EXPECT_EQ(log_.count(line(status::kServerClose)), 1);
  EXPECT_FALSE(slot().engine().currentRun());
  // The threads were blocked in accept and recvfrom: the close has woken them.
  EXPECT_TRUE(slot().engine().waitThreadsEnded(std::chrono::milliseconds(kPatienceMs)));
  EXPECT_FALSE(run->listeningSocket.isOpen());
  EXPECT_FALSE(run->presenceSocket.isOpen());
  EXPECT_FALSE(run->receiveSocket.isOpen());
  // Both ports were given back, and the slot starts again on them.
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.count(line(status::kTcpOk)), 2);
  EXPECT_EQ(log_.count(line(status::kUdpOk)), 2);
}

// Winsock's own error code reaches the reason line after the "[X]".
TEST_F(WinsockSlotTest, DatagramPortInUseFailsTheStartWithItsReason) {
  SOCKET taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = loopbackAddress(port_);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_FALSE(start());
  closesocket(taken);
  EXPECT_EQ(log_.count(line(status::kTcpOk)), 1);
  EXPECT_EQ(log_.count(line(status::kUdpFailed) + line(" udp port ")), 1) << log_.text();
  EXPECT_EQ(log_.count("another program holds this port"), 1) << log_.text();
  EXPECT_EQ(log_.count(line(status::kServerClose)), 1);
  EXPECT_FALSE(slot().engine().currentRun());
  EXPECT_TRUE(slot().engine().waitThreadsEnded(std::chrono::milliseconds(kPatienceMs)));
  // The listener of the failed start has let its port go: a start on a free port works.
  ASSERT_TRUE(start());
}

TEST_F(WinsockSlotTest, OversizedAndEmptyDatagramsAreDroppedAndTheLoopGoesOn) {
  ASSERT_TRUE(start());
  // A disconnect letter at the front of a longer datagram is not a disconnect datagram, nor
  // is a button datagram with more bytes a button datagram.
  client_->send(port_, "z12345");
  client_->send(port_, kUpPressed + std::string(1, '\0'));
  client_->send(port_, std::string(1024, 'z'));
  client_->send(port_, "");
  sync(1);
  EXPECT_EQ(log_.count(line(status::kDisconnection)), 1);
  EXPECT_EQ(output(), Calls{});
  client_->send(port_, kUpPressed);
  sync(2);
  EXPECT_EQ(output(), Calls{"keyDown 0x11"});
}

TEST_F(WinsockSlotTest, ChangedButtonDatagramIsKeptAsThePreviousOne) {
  ASSERT_TRUE(start());
  client_->send(port_, kUpPressed);
  client_->send(port_, kUpPressed);
  sync(1);
  EXPECT_EQ(output(), Calls{"keyDown 0x11"});
  // The press belongs to the client's port (kept as received), which its release must match.
  EXPECT_EQ(slot().mapper().ownerPort(0), htons(client_->port()));
  client_->send(port_, kNothingPressed);
  client_->send(port_, kNothingPressed);
  sync(2);
  EXPECT_EQ(output(), (Calls{"keyDown 0x11", "keyUp 0x11"}));
}

TEST_F(WinsockSlotTest, PresenceConnectionsAreAnnouncedOneAfterTheOther) {
  ASSERT_TRUE(start());
  const std::string accepted = line(status::kAccepted) + "127.0.0.1\n";
  {
    TcpClient first(port_);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(log_.waitFor(accepted, 1));
  }
  TcpClient second(port_);
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(log_.waitFor(accepted, 2));
  EXPECT_EQ(notices(), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

TEST_F(WinsockSlotTest, DisconnectDatagramEndsThePresenceConnection) {
  ASSERT_TRUE(start());
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(log_.waitFor(line(status::kAccepted)));
  sync(1);
  EXPECT_EQ(client.read(), 0);
  // The listener waits for the next client.
  TcpClient next(port_);
  ASSERT_TRUE(next.connected());
  EXPECT_TRUE(log_.waitFor(line(status::kAccepted), 2));
}

TEST_F(WinsockSlotTest, CloseWithAClientConnectedEndsItsConnection) {
  ASSERT_TRUE(start());
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(log_.waitFor(line(status::kAccepted)));
  slot().close();
  EXPECT_EQ(client.read(), 0);
  EXPECT_TRUE(slot().engine().waitThreadsEnded(std::chrono::milliseconds(kPatienceMs)));
  EXPECT_EQ(log_.count(line(status::kAccepted)), 1);
  EXPECT_EQ(notices().size(), 1u);
}

// The accepted connection keeps alive (so that a peer gone from the network is found), and
// its orderly close from the client lets go of what the client's address holds.
TEST_F(WinsockSlotTest, PresenceKeepsAliveAndItsCloseLetsGoOfTheClientsKey) {
  ASSERT_TRUE(start());
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(log_.waitFor(line(status::kAccepted)));
  const std::shared_ptr<SlotRun> run = slot().engine().currentRun();
  ASSERT_TRUE(run);
  {
    const net::SocketField::Use presence = run->presenceSocket.use();
    ASSERT_NE(presence.handle(), net::kInvalidSocket);
    DWORD keepAlive = 0;
    int length = sizeof keepAlive;
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(presence.handle()), SOL_SOCKET, SO_KEEPALIVE,
                         reinterpret_cast<char*>(&keepAlive), &length),
              0);
    EXPECT_NE(keepAlive, 0u);
  }
  client_->send(port_, kUpPressed);
  ASSERT_TRUE(log_.waitFor(line(status::kUdpOk)));
  for (int waited = 0; waited < kPatienceMs && output().empty(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(output(), Calls{"keyDown 0x11"});
  client.close();
  ASSERT_TRUE(log_.waitFor(line(status::kConnectionClosed) + "127.0.0.1 (released 1 key)\n"))
      << log_.text();
  EXPECT_EQ(output(), (Calls{"keyDown 0x11", "keyUp 0x11"}));
}

}  // namespace
}  // namespace vorlap
