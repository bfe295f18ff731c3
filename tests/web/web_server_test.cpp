// The phone page's server over real sockets on 127.0.0.1, in a network namespace of each
// test's own, with both players' slots on the recording backend: the documents, the pairing,
// the sockets as players' senders, their ends and their limits.

#include "web/web_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/websocket_client.h"
#include "web/page.h"
#include "web/program_pads.h"

namespace vorlap::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using web::WebServer;

constexpr std::uint16_t kWebPort = 2080;
constexpr const char* kCode = "314159";
const Bytes kUpHeld{'a', 0x80, 0, 0, 0};
const Bytes kNothingHeld{'a', 0, 0, 0, 0};
// Player 1's and player 2's default key of Up.
constexpr const char* kUpDown1 = "keyDown 0x11";
constexpr const char* kUpUp1 = "keyUp 0x11";
constexpr const char* kUpDown2 = "keyDown 0x17";

std::string path(int player, const std::string& code) {
  return "/ws/" + std::to_string(player) + "?code=" + code;
}

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
  }
  return count;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::make_unique<Program>(platform_);
    for (int player = 1; player <= 2; ++player) {
      PlayerSlot& slot = program_->slot(player);
      const std::uint16_t port = freePort();
      slot.engine().setPort(port);
      slot.engine().setLogPrefix(std::to_string(port).c_str());
      ASSERT_TRUE(slot.start());
    }
    pads_ = std::make_unique<web::ProgramPads>(*program_);
    server_ = std::make_unique<WebServer>(*pads_);
  }

  void TearDown() override {
    server_.reset();
    for (int player = 1; player <= 2; ++player) {
      program_->slot(player).close();
    }
  }

  bool start() {
    web::WebSettings settings;
    settings.port = std::to_string(kWebPort);
    settings.code = kCode;
    settings.clock = [this] { return base_ + std::chrono::milliseconds(skew_.load()); };
    return server_->start(settings);
  }

  // The recorded output calls, described.
  std::vector<std::string> output() const { return platform_.described(); }
  bool seen(const std::string& call) const {
    for (const std::string& made : output()) {
      if (made == call) {
        return true;
      }
    }
    return false;
  }
  bool eventuallySeen(const std::string& call) const {
    return eventually([&] { return seen(call); });
  }

  CapturedLog log_;
  RecordingPlatform platform_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<web::ProgramPads> pads_;
  std::unique_ptr<WebServer> server_;
  // The server's clock stands still but for what a test adds: the ping and pong timeouts
  // without the wait, and a flood all in one instant.
  const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::atomic<long long> skew_{0};
};

TEST_F(WebServerTest, ServesThePageAndTheManifestAndNothingElse) {
  ASSERT_TRUE(start());
  EXPECT_NE(log_.text().find("2080 server web [/]\n"), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find("web page: http://"), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find(std::string("pairing code: ") + kCode + "\n"), std::string::npos);

  const HttpAnswer page = httpGet(kWebPort, "/?code=314159");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("text/html"), std::string::npos);
  EXPECT_EQ(page.body, web::padPage());
  const HttpAnswer manifest = httpGet(kWebPort, "/manifest.webmanifest");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_NE(manifest.body.find("\"orientation\": \"landscape\""), std::string::npos);
  for (const char* other : {"/index.html", "/ws/1", "/etc/passwd", "/../../etc/passwd", "/web/",
                            "/manifest.webmanifest/x"}) {
    EXPECT_EQ(httpGet(kWebPort, other).status, 404) << other;
  }
}

// The page needs nothing but itself: no script, style, image or font from elsewhere.
TEST(PadPage, IsOneSelfContainedDocument) {
  const std::string page(web::padPage());
  for (const char* outside : {"src=", "http://", "https://", "@import", "url("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("rel=\"manifest\" href=\"/manifest.webmanifest\""), std::string::npos);
}

TEST_F(WebServerTest, OnlyTheRightCodeOpensASocket) {
  ASSERT_TRUE(start());
  WebSocketClient client;
  EXPECT_EQ(client.open(kWebPort, "/ws/1"), 403);
  EXPECT_EQ(client.open(kWebPort, path(1, "314158")), 403);
  EXPECT_EQ(client.open(kWebPort, path(1, "3141590")), 403);
  EXPECT_EQ(client.open(kWebPort, path(3, kCode)), 404);
  EXPECT_EQ(client.open(kWebPort, path(1, kCode)), 101);
  EXPECT_TRUE(client.sendBinary(kUpHeld));
  EXPECT_TRUE(eventuallySeen(kUpDown1));
}

TEST_F(WebServerTest, FiveWrongCodesRefuseTheAddressEvenWithTheRightOne) {
  ASSERT_TRUE(start());
  WebSocketClient client;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(client.open(kWebPort, path(1, "000000")), 403);
  }
  EXPECT_EQ(client.open(kWebPort, path(1, kCode)), 403);
  EXPECT_EQ(client.open(kWebPort, path(1, "000000")), 403);
  EXPECT_EQ(log_.count("wrong pairing codes and is refused for 60 s"), 1) << log_.text();
}

// A page is a sender of its own on its player's slot: its presses are its own, its socket's
// end lets go of them, and a UDP client's state does not release them.
TEST_F(WebServerTest, ASocketsEndLetsGoOfWhatItHeld) {
  ASSERT_TRUE(start());
  struct Ending {
    const char* name;
    void (*end)(WebSocketClient&);
  };
  const Ending endings[] = {
      {"close frame", [](WebSocketClient& c) { c.close(); }},
      {"dropped connection", [](WebSocketClient& c) { c.drop(); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    platform_.clear();
    WebSocketClient page;
    ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
    page.sendBinary(kUpHeld);
    ASSERT_TRUE(eventuallySeen(kUpDown1));
    // A UDP client's "nothing held" is another sender's: it releases nothing of the page's.
    UdpClient udp;
    udp.send(program_->player1.engine().port(), kNothingHeld);
    ending.end(page);
    EXPECT_TRUE(eventuallySeen(kUpUp1));
    EXPECT_TRUE(eventually([&] { return server_->sockets(1) == 0; }));
  }
}

// A socket's messages are handled in order: once the pong of a ping sent after them is back,
// they have been.
void handled(WebSocketClient& page) {
  ASSERT_TRUE(page.sendFrame(WebSocketClient::kPing, {'s', 'y', 'n', 'c'}));
  ASSERT_EQ(page.read().opcode, WebSocketClient::kPong);
}

TEST_F(WebServerTest, APagesMessageWhileItsPlayerIsStoppedIsDropped) {
  ASSERT_TRUE(start());
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
  program_->player1.close();
  platform_.clear();
  page.sendBinary(kUpHeld);
  handled(page);
  EXPECT_FALSE(seen(kUpDown1)) << "pressed while the player was stopped";
  // The socket stays, and plays once its player runs again.
  ASSERT_TRUE(program_->player1.start());
  page.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown1));
}

// On the clients tab a page's socket is a client of its own, tied to no presence connection
// even from the presence's address, and its end takes it off the list.
TEST_F(WebServerTest, APagesSocketIsAClientOfItsOwnUntilItEnds) {
  ASSERT_TRUE(start());
  PlayerSlot& slot = program_->player1;
  TcpClient presence(slot.engine().port());
  ASSERT_TRUE(eventually([&] {
    const std::vector<ClientView> clients = slot.clients();
    return clients.size() == 1 && clients[0].presence;
  }));
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
  page.sendBinary(kUpHeld);
  ASSERT_TRUE(eventuallySeen(kUpDown1));
  const auto pageOf = [&slot]() -> std::optional<ClientView> {
    for (const ClientView& client : slot.clients()) {
      if (client.sender.transport == SenderId::Transport::kStream) {
        return client;
      }
    }
    return std::nullopt;
  };
  const std::optional<ClientView> listed = pageOf();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->sender.address, htonl(kLoopbackHost));
  EXPECT_TRUE(listed->heard);
  EXPECT_FALSE(listed->presence);
  EXPECT_EQ(listed->held, std::vector<int>{kUp});
  page.close();
  EXPECT_TRUE(eventuallySeen(kUpUp1));
  EXPECT_TRUE(eventually([&] { return !pageOf(); }));
  EXPECT_EQ(slot.clients().size(), 1u) << "the presence connection's peer stays listed";
}

TEST_F(WebServerTest, EachPlayerHasItsOwnSockets) {
  ASSERT_TRUE(start());
  WebSocketClient one;
  WebSocketClient two;
  ASSERT_EQ(one.open(kWebPort, path(1, kCode)), 101);
  ASSERT_EQ(two.open(kWebPort, path(2, kCode)), 101);
  two.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown2));
  EXPECT_FALSE(seen(kUpDown1));
}

TEST_F(WebServerTest, LimitsCloseOnlyTheSocketThatBreaksThem) {
  ASSERT_TRUE(start());
  struct Breach {
    const char* name;
    int opcode;
    Bytes payload;
    int closeCode;
  };
  const Breach breaches[] = {
      {"65 bytes", WebSocketClient::kBinary, Bytes(65, 'a'), 1009},
      {"a megabyte", WebSocketClient::kBinary, Bytes(1 << 20, 'a'), 1009},
      {"text", WebSocketClient::kText, {'a', 0x80, 0, 0, 0}, 1003},
  };
  WebSocketClient bystander;
  ASSERT_EQ(bystander.open(kWebPort, path(1, kCode)), 101);
  for (const Breach& breach : breaches) {
    SCOPED_TRACE(breach.name);
    platform_.clear();
    WebSocketClient breaker;
    ASSERT_EQ(breaker.open(kWebPort, path(1, kCode)), 101);
    breaker.sendFrame(breach.opcode, breach.payload);
    EXPECT_EQ(breaker.closeCode(), breach.closeCode);
    EXPECT_FALSE(seen(kUpDown1));
    // The other socket, and a new one, go on playing.
    bystander.sendBinary(kUpHeld);
    EXPECT_TRUE(eventuallySeen(kUpDown1));
    bystander.sendBinary(kNothingHeld);
    EXPECT_TRUE(eventuallySeen(kUpUp1));
    WebSocketClient fresh;
    EXPECT_EQ(fresh.open(kWebPort, path(1, kCode)), 101);
  }
}

TEST_F(WebServerTest, ANinthSocketOfAPlayerIsRefused) {
  ASSERT_TRUE(start());
  std::vector<std::unique_ptr<WebSocketClient>> pages;
  for (int i = 0; i < WebServer::kSocketsPerPlayer; ++i) {
    pages.push_back(std::make_unique<WebSocketClient>());
    ASSERT_EQ(pages.back()->open(kWebPort, path(1, kCode)), 101) << i;
  }
  WebSocketClient ninth;
  EXPECT_EQ(ninth.open(kWebPort, path(1, kCode)), 503);
  // The other player has room of its own, and a place that comes free is taken again.
  EXPECT_EQ(ninth.open(kWebPort, path(2, kCode)), 101);
  pages.front()->close();
  pages.erase(pages.begin());
  ASSERT_TRUE(eventually([&] { return server_->sockets(1) == WebServer::kSocketsPerPlayer - 1; }));
  WebSocketClient again;
  EXPECT_EQ(again.open(kWebPort, path(1, kCode)), 101);
}

TEST_F(WebServerTest, AFloodIsDroppedInOneFoldedLineAndTheSocketStays) {
  ASSERT_TRUE(start());
  WebSocketClient flood;
  ASSERT_EQ(flood.open(kWebPort, path(1, kCode)), 101);
  // Alternating states, so that every message that goes through presses or releases Up.
  for (int i = 0; i < 3000; ++i) {
    flood.sendBinary(i % 2 == 0 ? kUpHeld : kNothingHeld);
  }
  flood.sendBinary(kNothingHeld);
  ASSERT_TRUE(log_.waitFor("web: a page sent over 1000 messages a second"));
  const int presses = [&] {
    int count = 0;
    for (const std::string& call : output()) {
      count += call == kUpDown1 ? 1 : 0;
    }
    return count;
  }();
  // The first thousand go through, half of them presses; the rest were dropped.
  EXPECT_EQ(presses, 500);
  EXPECT_EQ(
      log_.text().find("\nweb: a page sent over", log_.text().find("web: a page sent over") + 1),
      std::string::npos)
      << "folded into one line: " << log_.text();
  WebSocketClient other;
  EXPECT_EQ(other.open(kWebPort, path(1, kCode)), 101);
}

// The keeper pings every 5 s; a page that has not answered for 10 s is let go.
TEST_F(WebServerTest, APageThatStopsAnsweringIsLetGo) {
  ASSERT_TRUE(start());
  WebSocketClient silent;
  silent.setAnswerPings(false);
  WebSocketClient alive;
  ASSERT_EQ(silent.open(kWebPort, path(1, kCode)), 101);
  ASSERT_EQ(alive.open(kWebPort, path(2, kCode)), 101);
  silent.sendBinary(kUpHeld);
  alive.sendBinary(kUpHeld);
  ASSERT_TRUE(eventuallySeen(kUpDown1));
  ASSERT_TRUE(eventuallySeen(kUpDown2));
  int closeCode = -1;
  for (int second = 1; second <= 11; ++second) {
    skew_ += 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    alive.read(std::chrono::milliseconds(10));
    const WebSocketClient::Frame frame = silent.read(std::chrono::milliseconds(10));
    if (frame.opcode == WebSocketClient::kClose) {
      closeCode = frame.closeCode();
    }
    if (second < 10) {
      ASSERT_FALSE(seen(kUpUp1)) << "released after " << second << " s";
    }
  }
  EXPECT_TRUE(eventuallySeen(kUpUp1));
  EXPECT_GE(silent.pingsSeen(), 1);
  EXPECT_FALSE(seen("keyUp 0x17")) << "the page that answers keeps its key";
  if (closeCode < 0) {
    closeCode = silent.closeCode();
  }
  EXPECT_EQ(closeCode, 1001);
  EXPECT_TRUE(eventually([&] { return server_->sockets(1) == 0; }));
  EXPECT_EQ(server_->sockets(2), 1);
}

TEST_F(WebServerTest, ItsWorkerThreadsAreBounded) {
  ASSERT_TRUE(start());
  const int before = threadCount();
  std::vector<std::unique_ptr<WebSocketClient>> pages;
  for (int i = 0; i < 3 * WebServer::kWorkerThreads; ++i) {
    pages.push_back(std::make_unique<WebSocketClient>());
    pages.back()->open(kWebPort, path(1 + i % 2, kCode));
  }
  EXPECT_LE(threadCount(), before);
  EXPECT_EQ(server_->sockets(1), WebServer::kSocketsPerPlayer);
}

TEST_F(WebServerTest, APortThatCannotBeServedIsAnXLineWithItsReason) {
  struct Case {
    std::string port;
    std::string reason;
  };
  PortHolder holder(Protocol::kTcp, 2081);
  ASSERT_TRUE(holder.holding());
  const Case cases[] = {{"70000", "out of range"},
                        {"0", "out of range"},
                        {"2081", "another program holds this port"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    WebServer server(*pads_);
    web::WebSettings settings;
    settings.port = c.port;
    EXPECT_FALSE(server.start(settings));
    EXPECT_NE(log_.text().find(c.port + " server web [X]\n web port " + c.port + ": "),
              std::string::npos)
        << log_.text();
    EXPECT_NE(log_.text().find(c.reason), std::string::npos) << log_.text();
  }
}

}  // namespace
}  // namespace vorlap::testing
