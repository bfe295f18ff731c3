// The phone page's server over real sockets on 127.0.0.1, in a network namespace of each
// test's own, with both players' slots on the recording backend: the documents, the pairing,
// the sockets as players' senders, their ends and their limits.

#include "web/web_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/program.h"
#include "log/event_log.h"
#include "net/address_filter.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_address.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/websocket_client.h"
#include "tests/support/websocket_frames.h"
#include "web/http.h"
#include "web/page.h"
#include "web/program_pads.h"

namespace vorlap::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using web::PairingGate;
using web::WebServer;
using web::WrongCodes;

constexpr std::uint16_t kWebPort = 2080;
constexpr const char* kCode = "314159";
const Bytes kUpHeld{'a', 0x80, 0, 0, 0};
const Bytes kAHeld{'a', 0x01, 0, 0, 0};
const Bytes kNothingHeld{'a', 0, 0, 0, 0};
// Player 1's and player 2's default key of Up.
constexpr const char* kUpDown1 = "keyDown 0x11";
constexpr const char* kUpUp1 = "keyUp 0x11";
constexpr const char* kUpDown2 = "keyDown 0x17";
constexpr const char* kUpUp2 = "keyUp 0x17";
// Player 1's A: the key c.
constexpr const char* kADown1 = "keyDown 0x2e";
constexpr const char* kAUp1 = "keyUp 0x2e";
constexpr const char* kAHeld1 = "key 0x2e down";

std::string path(int player, const std::string& code) {
  return "/ws/" + std::to_string(player) + "?code=" + code;
}

// The close code of the server's refusal of `target`, which comes at once after the upgrade;
// 0 when the socket opened (its first status came), the HTTP status when it was not upgraded.
int refusal(const std::string& target, std::uint32_t source = kLoopbackHost) {
  WebSocketClient client;
  client.setSource(source);
  const int status = client.open(2080, target);
  return status == 101 ? client.answer() : status;
}

// A whole frame as a page sends it: final, masked (unless `mask` is off) with a fixed key.
Bytes frame(int opcode, const Bytes& payload, bool mask = true) {
  return pageFrame(opcode, payload, {0x12, 0x34, 0x56, 0x78}, mask);
}

Bytes joined(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& one : frames) {
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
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
    for (int player = 1; player <= 2; ++player) {
      program_->slot(player).engine().setRunNotice([this] { server_->stateChanged(); });
    }
  }

  void TearDown() override {
    for (int player = 1; player <= 2; ++player) {
      program_->slot(player).engine().setRunNotice(nullptr);
    }
    server_.reset();
    for (int player = 1; player <= 2; ++player) {
      program_->slot(player).close();
    }
  }

  // The server's settings on the test's port, code and clock.
  web::WebSettings settings() {
    web::WebSettings settings;
    settings.port = std::to_string(kWebPort);
    settings.code = kCode;
    settings.clock = [this] { return base_ + std::chrono::milliseconds(skew_.load()); };
    return settings;
  }
  bool start(std::size_t unsentBound = web::WebSettings().unsentBound,
             web::PairedDevices* devices = nullptr, const char* code = kCode) {
    web::WebSettings settings = this->settings();
    settings.code = code;
    settings.devices = devices;
    settings.unsentBound = unsentBound;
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
  bool held(const std::string& key) const {
    const std::vector<std::string> down = platform_.heldDown();
    return std::find(down.begin(), down.end(), key) != down.end();
  }
  // The server's clock moves on by `milliseconds`; a request of another client makes sure
  // the server has looked at the time since.
  void advance(long long milliseconds) {
    skew_ += milliseconds;
    httpGet(kWebPort, "/manifest.webmanifest");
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
  EXPECT_NE(manifest.body.find("\"orientation\": \"any\""), std::string::npos);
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

// A refusal is a socket closed at once with a code that says why, which a page can read.
TEST_F(WebServerTest, OnlyTheRightCodeOpensASocket) {
  ASSERT_TRUE(start());
  EXPECT_EQ(refusal("/ws/1"), web::kCloseWrongCode);
  EXPECT_EQ(refusal(path(1, "314158")), web::kCloseWrongCode);
  EXPECT_EQ(refusal(path(1, "3141590")), web::kCloseWrongCode);
  EXPECT_EQ(refusal(path(3, kCode)), 404);
  WebSocketClient client;
  EXPECT_EQ(client.open(kWebPort, path(1, kCode)), 101);
  EXPECT_TRUE(client.sendBinary(kUpHeld));
  EXPECT_TRUE(eventuallySeen(kUpDown1));
}

// What the server answers with an HTTP status, and ends: what is not a request, a head too
// large, an upgrade that is not a WebSocket's, and any request from an address the filter
// refuses. A socket from an address it allows opens all the same.
TEST_F(WebServerTest, RequestsItRefusesAndTheirAnswers) {
  web::WebSettings allowed = settings();
  allowed.senders = *net::AddressFilter::parse("127.0.0.1", nullptr);
  ASSERT_TRUE(server_->start(allowed));
  const auto upgrade = [](const std::string& method, const std::string& headers) {
    return method + " " + path(1, kCode) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
  };
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string socket = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  const std::string version = "Sec-WebSocket-Version: 13\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::uint32_t source;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"not a request", "HELLO\r\n\r\n", kLoopbackHost, 400, "not a request\n"},
      {"no HTTP version", "GET /\r\n\r\n", kLoopbackHost, 400, "not a request\n"},
      {"a head over 8 KB",
       "GET / HTTP/1.1\r\nX-Long: " + std::string(web::kLargestRequestHead, 'a'), kLoopbackHost,
       431, "request too large\n"},
      {"an upgrade to another protocol",
       upgrade("GET", "Upgrade: h2c\r\nConnection: Upgrade\r\n" + key + version), kLoopbackHost,
       400, "not a WebSocket upgrade\n"},
      {"an upgrade without its connection token",
       upgrade("GET", "Upgrade: websocket\r\nConnection: keep-alive\r\n" + key + version),
       kLoopbackHost, 400, "not a WebSocket upgrade\n"},
      {"no key", upgrade("GET", socket + version), kLoopbackHost, 400, "not a WebSocket upgrade\n"},
      {"an empty key", upgrade("GET", socket + "Sec-WebSocket-Key: \r\n" + version), kLoopbackHost,
       400, "not a WebSocket upgrade\n"},
      {"a POST", upgrade("POST", socket + key + version), kLoopbackHost, 400,
       "not a WebSocket upgrade\n"},
      {"version 8", upgrade("GET", socket + key + "Sec-WebSocket-Version: 8\r\n"), kLoopbackHost,
       426, "WebSocket version 13 only\n"},
      {"no version", upgrade("GET", socket + key), kLoopbackHost, 426,
       "WebSocket version 13 only\n"},
      {"the page from a refused address", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       kSecondLoopbackHost, 403, "not an allowed network\n"},
      {"a socket from a refused address", upgrade("GET", socket + key + version),
       kSecondLoopbackHost, 403, "not an allowed network\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = httpRequest(kWebPort, c.request, c.source);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body.substr(0, 64), c.body);
  }
  EXPECT_NE(log_.text().find("web refused 127.0.0.2: not in --allow=127.0.0.1/32"),
            std::string::npos)
      << log_.text();
  EXPECT_EQ(server_->sockets(1), 0);
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
  page.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown1));
}

// The fifth wrong code says that the address is refused now, and so does every code after it.
TEST_F(WebServerTest, FiveWrongCodesRefuseTheAddressEvenWithTheRightOne) {
  ASSERT_TRUE(start());
  for (int i = 1; i <= WrongCodes::kAllowed; ++i) {
    EXPECT_EQ(refusal(path(1, "000000")),
              i < WrongCodes::kAllowed ? web::kCloseWrongCode : web::kCloseAddressRefused)
        << i;
  }
  EXPECT_EQ(refusal(path(1, kCode)), web::kCloseAddressRefused);
  EXPECT_EQ(refusal(path(1, "000000")), web::kCloseAddressRefused);
  EXPECT_EQ(log_.count("wrong pairing codes and is refused for 60 s"), 1) << log_.text();
}

// The server tells a page its player's state when its socket opens, at each start and stop
// of that player at once, and once a second whatever happens, as the link's sign of life.
TEST_F(WebServerTest, EachPageHearsItsPlayersStateAtOnceAndEverySecond) {
  ASSERT_TRUE(start());
  WebSocketClient one;
  WebSocketClient two;
  ASSERT_EQ(one.open(kWebPort, path(1, kCode)), 101);
  ASSERT_EQ(two.open(kWebPort, path(2, kCode)), 101);
  ASSERT_EQ(one.answer(), 0);
  ASSERT_EQ(two.answer(), 0);
  EXPECT_EQ(one.running(), true);
  const auto heard = [](WebSocketClient& page, int statuses) {
    return eventually([&] {
      page.read(std::chrono::milliseconds(10));
      return page.statusesSeen() >= statuses;
    });
  };
  program_->player1.close();
  ASSERT_TRUE(heard(one, 2)) << "no status at the stop";
  EXPECT_EQ(one.running(), false);
  ASSERT_TRUE(program_->player1.start());
  ASSERT_TRUE(heard(one, 3)) << "no status at the start";
  EXPECT_EQ(one.running(), true);
  two.read(std::chrono::milliseconds(100));
  EXPECT_EQ(two.statusesSeen(), 1) << "told of another player's changes";
  advance(1000);
  EXPECT_TRUE(heard(two, 2)) << "no heartbeat after a second";
  EXPECT_TRUE(heard(one, 4)) << "no heartbeat after a second";
}

// A phone paired with the code gets a token, which its page keeps: it opens the phone's
// sockets after the code changed and after the server's restart, from any address. The file
// of paired phones holds a hash of each token, for the user alone, and no log line holds the
// token. A forgotten phone's socket is closed, and its token opens nothing any more.
TEST_F(WebServerTest, APairedPhonesTokenOpensItsSocketsUntilItIsForgotten) {
  ScratchDirectory folder("vorlap-paired");
  const std::string file = folder.path() + "/vorlap/" + web::kPairedPhonesFile;
  auto devices = std::make_unique<web::PairedDevices>();
  std::vector<std::string> problems;
  devices->load(file, &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(start(web::WebSettings().unsentBound, devices.get()));
  WebSocketClient first;
  ASSERT_EQ(first.open(kWebPort, path(1, kCode)), 101);
  ASSERT_EQ(first.answer(), 0);
  const std::string token = first.token();
  ASSERT_EQ(token.size(), 32u) << "no token after a pairing by the code";
  ASSERT_EQ(devices->list().size(), 1u);
  const std::string name = devices->list()[0].name();
  EXPECT_NE(log_.text().find("web: the phone of 127.0.0.1 is paired (phone " + name + ")\n"),
            std::string::npos)
      << log_.text();
  const std::string saved = folder.read("vorlap/" + std::string(web::kPairedPhonesFile));
  EXPECT_NE(saved.find(devices->list()[0].hash + " "), std::string::npos) << saved;
  EXPECT_EQ(saved.find(token), std::string::npos) << "the token itself is saved";
  struct stat mode {};
  ASSERT_EQ(::stat(file.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0600u);
  first.close();

  // The restart: a new code, the phones read back from the file.
  server_->stop();
  devices = std::make_unique<web::PairedDevices>();
  devices->load(file, &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  devices->addListener([this] { server_->stateChanged(); });
  ASSERT_TRUE(start(web::WebSettings().unsentBound, devices.get(), "271828"));
  WebSocketClient again;
  again.setSource(0x7F000007);
  ASSERT_EQ(again.open(kWebPort, "/ws/2?token=" + token), 101);
  ASSERT_EQ(again.answer(), 0);
  EXPECT_TRUE(again.token().empty()) << "a paired phone got a new token";
  again.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown2));
  std::string other = token;
  other[0] = other[0] == '0' ? '1' : '0';
  EXPECT_EQ(refusal("/ws/1?token=" + other), web::kCloseUnknownDevice);
  EXPECT_EQ(refusal("/ws/1?token=" + token.substr(1)), web::kCloseUnknownDevice);

  std::string error;
  ASSERT_TRUE(devices->forget(devices->list()[0].hash, &error)) << error;
  EXPECT_EQ(again.closeCode(), web::kCloseUnknownDevice);
  EXPECT_TRUE(eventuallySeen(kUpUp2));
  EXPECT_EQ(refusal("/ws/1?token=" + token), web::kCloseUnknownDevice);
  EXPECT_EQ(folder.read("vorlap/" + std::string(web::kPairedPhonesFile)).find(name),
            std::string::npos);
  EXPECT_EQ(log_.text().find(token), std::string::npos) << "a token in the log";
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
  EXPECT_TRUE(log_.waitFor("web player 1: page of 127.0.0.1 connected\n", 2)) << log_.text();
  EXPECT_TRUE(log_.waitFor("web player 1: page of 127.0.0.1 left (released 1 key)\n", 2))
      << log_.text();
}

// The server's stop ends every socket, and each lets go of what its page held.
TEST_F(WebServerTest, TheServersStopLetsGoOfWhatEachPageHeld) {
  ASSERT_TRUE(start());
  WebSocketClient pages[2];
  for (int player = 1; player <= 2; ++player) {
    ASSERT_EQ(pages[player - 1].open(kWebPort, path(player, kCode)), 101);
    pages[player - 1].sendBinary(kUpHeld);
  }
  ASSERT_TRUE(eventuallySeen(kUpDown1));
  ASSERT_TRUE(eventuallySeen(kUpDown2));
  server_->stop();
  EXPECT_TRUE(eventuallySeen(kUpUp1));
  EXPECT_TRUE(eventuallySeen(kUpUp2));
  EXPECT_EQ(server_->sockets(1), 0);
  EXPECT_EQ(server_->sockets(2), 0);
  EXPECT_TRUE(log_.waitFor(" left (released 1 key)\n", 2)) << log_.text();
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

// The second of the message limit ends, until the server has read all that `page` sent and
// answers its ping: a flood still being read when the clock moves may take the next second's
// room too, and its ping then goes unanswered.
::testing::AssertionResult secondsEnd(WebSocketClient& page, std::atomic<long long>& skew) {
  for (int tries = 0; tries < 10; ++tries) {
    skew += 1001;
    page.sendFrame(WebSocketClient::kPing, {'s', 'y', 'n', 'c'});
    if (page.read(std::chrono::milliseconds(500)).opcode == WebSocketClient::kPong) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "no ping answered";
}

// What a page's frames do: the limits that close only the socket that breaks them, and the
// message limit, which never drops a change of what the socket holds. Each case is sent at one
// instant of the server's clock; then the second ends.
TEST_F(WebServerTest, FramesAndTheirOutcomes) {
  ASSERT_TRUE(start());
  std::vector<Bytes> repeats{frame(WebSocketClient::kBinary, kAHeld)};
  for (int i = 0; i < 999; ++i) {
    repeats.push_back(frame(WebSocketClient::kBinary, kAHeld));
  }
  repeats.push_back(frame(WebSocketClient::kBinary, kNothingHeld));
  std::vector<Bytes> alternating;
  for (int i = 0; i <= 1500; ++i) {
    alternating.push_back(frame(WebSocketClient::kBinary, i % 2 == 0 ? kAHeld : kNothingHeld));
  }
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    int closeCode;   // 0: the socket stays open
    bool pressed;    // A went down
    bool heldAfter;  // A is down once the second is over
  };
  const Case cases[] = {
      {"an unmasked button", {frame(WebSocketClient::kBinary, kAHeld, false)}, 1002, false, false},
      {"65 bytes", {frame(WebSocketClient::kBinary, Bytes(65, 'a'))}, 1009, false, false},
      {"a megabyte", {frame(WebSocketClient::kBinary, Bytes(1 << 20, 'a'))}, 1009, false, false},
      {"text", {frame(WebSocketClient::kText, kAHeld)}, 1003, false, false},
      {"a press, 999 repeats, its release", repeats, 0, true, false},
      {"a flood that ends pressed", alternating, 0, true, true},
  };
  WebSocketClient bystander;
  ASSERT_EQ(bystander.open(kWebPort, path(1, kCode)), 101);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.clear();
    WebSocketClient page;
    ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
    ASSERT_TRUE(page.sendRaw(joined(c.frames)));
    if (c.closeCode != 0) {
      EXPECT_EQ(page.closeCode(std::chrono::seconds(2)), c.closeCode);
    } else {
      if (c.pressed) {
        EXPECT_TRUE(eventuallySeen(kADown1));
      }
      EXPECT_TRUE(secondsEnd(page, skew_));
    }
    EXPECT_EQ(seen(kADown1), c.pressed);
    EXPECT_EQ(held(kAHeld1), c.heldAfter);
    // The other socket, and a new one, go on playing.
    bystander.sendBinary(kUpHeld);
    EXPECT_TRUE(eventuallySeen(kUpDown1));
    bystander.sendBinary(kNothingHeld);
    EXPECT_TRUE(eventuallySeen(kUpUp1));
    WebSocketClient fresh;
    EXPECT_EQ(fresh.open(kWebPort, path(1, kCode)), 101);
    page.drop();
    EXPECT_TRUE(eventually([&] { return !held(kAHeld1); }));
  }
}

TEST_F(WebServerTest, ANinthSocketOfAPlayerIsRefused) {
  ASSERT_TRUE(start());
  std::vector<std::unique_ptr<WebSocketClient>> pages;
  for (int i = 0; i < WebServer::kSocketsPerPlayer; ++i) {
    pages.push_back(std::make_unique<WebSocketClient>());
    ASSERT_EQ(pages.back()->open(kWebPort, path(1, kCode)), 101) << i;
  }
  EXPECT_EQ(refusal(path(1, kCode)), web::kClosePlayerFull);
  // The other player has room of its own, and a place that comes free is taken again.
  WebSocketClient ninth;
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
  // Logged once, not once a dropped message for the log to fold.
  eventLog().flush();
  EXPECT_EQ(log_.count("web: a page sent over"), 1) << log_.text();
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
    // The page that answers also plays on, so the server looks at its clock each second.
    skew_ += 1000;
    alive.sendBinary(kUpHeld);
    handled(alive);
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

// A page that floods pings and never reads what comes back: its socket is closed once the
// answers it leaves unread pass a small bound, or wait for a second, and it lets go of what
// it held. Meanwhile another page that stopped answering is let go on time, and a new page
// opens and plays.
TEST_F(WebServerTest, APageThatDoesNotReadHoldsUpNoOtherPage) {
  struct Case {
    const char* name;
    std::size_t unsentBound;
    long long wait;  // ms of the server's clock after the flood
  };
  const Case cases[] = {{"past the bound", web::WebSettings().unsentBound, 0},
                        {"for a second", 1 << 20, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<WebServer>(*pads_);
    platform_.clear();
    log_.clear();
    ASSERT_TRUE(start(c.unsentBound));
    WebSocketClient silent;
    silent.setAnswerPings(false);
    ASSERT_EQ(silent.open(kWebPort, path(2, kCode)), 101);
    silent.sendBinary(kUpHeld);
    ASSERT_TRUE(eventuallySeen(kUpDown2));

    WebSocketClient flooder;
    flooder.setReceiveBuffer(4096);
    ASSERT_EQ(flooder.open(kWebPort, path(1, kCode)), 101);
    flooder.sendBinary(kAHeld);
    ASSERT_TRUE(eventuallySeen(kADown1));
    const Bytes ping = frame(WebSocketClient::kPing, Bytes(125, 'p'));
    for (int i = 0; i < 4000 && flooder.sendRaw(ping); ++i) {
    }
    if (c.wait > 0) {
      // Sync: the pings were all read once a ping of another page is answered after them.
      WebSocketClient other;
      ASSERT_EQ(other.open(kWebPort, path(1, kCode)), 101);
      handled(other);
      EXPECT_FALSE(seen(kAUp1)) << "closed before its second";
      advance(c.wait);
    }
    EXPECT_TRUE(eventuallySeen(kAUp1));
    EXPECT_TRUE(log_.waitFor("does not read what is sent to it; its socket is closed"))
        << log_.text();

    advance(10000);
    EXPECT_TRUE(eventuallySeen(kUpUp2)) << "the silent page was held past its 10 s";
    WebSocketClient fresh;
    ASSERT_EQ(fresh.open(kWebPort, path(1, kCode), std::chrono::seconds(1)), 101);
    fresh.sendBinary(kUpHeld);
    EXPECT_TRUE(eventuallySeen(kUpDown1));
  }
}

// Connections that send nothing, or a request a line at a time, from an address that has not
// paired: only a few are kept at once, each at most 5 s, and a paired page opens at once.
TEST_F(WebServerTest, IdleAndSlowConnectionsKeepNoPageAway) {
  ASSERT_TRUE(start());
  constexpr std::uint32_t kOther = 0x7F000002;
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < 80; ++i) {
    idle.push_back(std::make_unique<TcpClient>(kWebPort, kOther));
    ASSERT_TRUE(idle.back()->connected()) << i;
    if (i % 2 == 1) {
      idle.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
  }
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode), std::chrono::seconds(1)), 101);
  page.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown1));
  const auto open = [&] {
    return std::count_if(idle.begin(), idle.end(), [](const auto& c) { return !c->ended(); });
  };
  EXPECT_TRUE(eventually([&] { return open() <= WebServer::kConnectionsPerAddress; }))
      << open() << " connections of one address kept";
  for (auto& connection : idle) {
    if (!connection->ended()) {
      connection->send("X-Slow: 1\r\n");
    }
  }
  advance(4900);
  EXPECT_GT(open(), 0) << "closed before its 5 s";
  advance(100);
  EXPECT_TRUE(eventually([&] { return open() == 0; })) << open() << " still open after 5 s";
  EXPECT_EQ(httpGet(kWebPort, "/").status, 200);
}

// A request whose blank line is cut between two reads is answered once it is whole.
TEST_F(WebServerTest, ARequestCutInItsBlankLineIsAnswered) {
  ASSERT_TRUE(start());
  TcpClient slow(kWebPort);
  ASSERT_TRUE(slow.send("GET /manifest.webmanifest HTTP/1.1\r\nHost: 127.0.0.1\r\n\r"));
  // Sent before this request came: read by the time it is answered.
  ASSERT_EQ(httpGet(kWebPort, "/").status, 200);
  EXPECT_FALSE(slow.ended()) << "answered before its head was whole";
  ASSERT_TRUE(slow.send("\n"));
  EXPECT_GT(slow.read(), 0) << "no answer";
}

// An address that holds a socket may open more connections than one that holds none. Idle
// connections spread over many addresses are kept to 64 in all, the newest; the page still
// opens.
TEST_F(WebServerTest, IdleConnectionsOfManyAddressesAreBoundedInAll) {
  ASSERT_TRUE(start());
  WebSocketClient paired;
  ASSERT_EQ(paired.open(kWebPort, path(1, kCode)), 101);
  const auto open = [](const std::vector<std::unique_ptr<TcpClient>>& connections) {
    return std::count_if(connections.begin(), connections.end(),
                         [](const auto& c) { return !c->ended(); });
  };
  std::vector<std::unique_ptr<TcpClient>> ofThePaired;
  for (int i = 0; i < WebServer::kConnectionsPerAddress + 2; ++i) {
    ofThePaired.push_back(std::make_unique<TcpClient>(kWebPort, kLoopbackHost));
  }
  // Accepted in order: once a later request is answered, the server has seen them all.
  ASSERT_EQ(httpRequest(kWebPort, "GET / HTTP/1.1\r\n\r\n", 0x7F000030).status, 200);
  EXPECT_EQ(open(ofThePaired), WebServer::kConnectionsPerAddress + 2);
  ofThePaired.clear();

  constexpr int kAddresses = 20;
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int host = 0; host < kAddresses; ++host) {
    for (int i = 0; i < WebServer::kConnectionsPerAddress; ++i) {
      idle.push_back(std::make_unique<TcpClient>(kWebPort, 0x7F000002 + host));
      ASSERT_TRUE(idle.back()->connected()) << host << " " << i;
    }
  }
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode), std::chrono::seconds(1)), 101);
  page.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown1));
  EXPECT_TRUE(eventually([&] { return open(idle) <= WebServer::kPendingConnections; }))
      << open(idle) << " idle connections kept";
  EXPECT_TRUE(idle.front()->ended()) << "the oldest kept";
  EXPECT_FALSE(idle.back()->ended()) << "the newest ended";
}

// However many addresses guess, one code takes at most 20 wrong guesses: then a new one is
// drawn and logged, the sockets open stay open, and the old code opens nothing.
TEST_F(WebServerTest, TwentyWrongCodesReplaceTheCode) {
  ASSERT_TRUE(start());
  WebSocketClient paired;
  ASSERT_EQ(paired.open(kWebPort, path(1, kCode)), 101);
  for (std::uint32_t host = 0x7F000002; host < 0x7F000006; ++host) {
    for (int i = 1; i <= WrongCodes::kAllowed; ++i) {
      EXPECT_EQ(refusal(path(1, "000000"), host),
                i < WrongCodes::kAllowed ? web::kCloseWrongCode : web::kCloseAddressRefused);
    }
  }
  ASSERT_TRUE(log_.waitFor("pairing code: ", 2)) << log_.text();
  const std::string code = server_->code();
  EXPECT_NE(code, kCode);
  EXPECT_NE(log_.text().find("pairing code: " + code + "\n"), std::string::npos) << log_.text();
  EXPECT_EQ(log_.count("wrong pairing codes and is refused for 60 s"), 1)
      << "one line in the second: " << log_.text();
  paired.sendBinary(kUpHeld);
  EXPECT_TRUE(eventuallySeen(kUpDown1));
  EXPECT_EQ(refusal(path(1, kCode), 0x7F000009), web::kClosePairingPaused);
  // Once the pause is over the new code pairs, from any address.
  advance(std::chrono::duration_cast<std::chrono::milliseconds>(PairingGate::kPause).count());
  EXPECT_TRUE(log_.waitFor("3 more addresses gave 5 wrong pairing codes")) << log_.text();
  WebSocketClient renewed;
  renewed.setSource(0x7F00000A);
  EXPECT_EQ(renewed.open(kWebPort, path(2, code)), 101);
}

// The ports of the UDP sockets bound to 127.0.0.1 alone in this test's network, as the
// system lists them.
std::vector<std::uint16_t> loopbackDatagramPorts() {
  std::vector<std::uint16_t> ports;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    unsigned address = 0;
    unsigned port = 0;
    if (std::sscanf(line.c_str(), " %*d: %x:%x", &address, &port) == 2 &&
        address == htonl(kLoopbackHost)) {
      ports.push_back(static_cast<std::uint16_t>(port));
    }
  }
  return ports;
}

// The socket that wakes the server takes datagrams from the server alone: another program's
// is refused by the system, as at a port where nothing listens.
TEST_F(WebServerTest, ItsOwnSocketTakesNoDatagramOfAnotherProgram) {
  ASSERT_TRUE(start());
  const std::vector<std::uint16_t> ports = loopbackDatagramPorts();
  ASSERT_EQ(ports.size(), 1u) << "the server's own socket on 127.0.0.1";
  const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  const timeval patience{2, 0};
  ::setsockopt(other, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const sockaddr_in to = loopbackAddress(ports[0]);
  ASSERT_EQ(::connect(other, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  const char poke = 0;
  EXPECT_EQ(::send(other, &poke, 1, 0), 1);
  char back = 0;
  EXPECT_EQ(::recv(other, &back, 1, 0), -1);
  EXPECT_EQ(errno, ECONNREFUSED) << std::strerror(errno);
  ::close(other);
  // The server's own wake-up still comes: a player's stop reaches its page at once.
  WebSocketClient page;
  ASSERT_EQ(page.open(kWebPort, path(1, kCode)), 101);
  ASSERT_EQ(page.answer(), 0);
  program_->player1.close();
  EXPECT_TRUE(eventually([&] {
    page.read(std::chrono::milliseconds(10));
    return page.running() == false;
  }));
}

// The port is read as a decimal number: 080 is port 80, and says so.
TEST_F(WebServerTest, APortWithALeadingZeroIsItsNumber) {
  web::WebSettings settings;
  settings.port = "080";
  settings.code = kCode;
  ASSERT_TRUE(server_->start(settings));
  EXPECT_EQ(server_->port(), 80);
  EXPECT_NE(log_.text().find("80 server web [/]\n"), std::string::npos) << log_.text();
  // Not "080" where the port is named (the players' random ports may hold those digits).
  EXPECT_EQ(("\n" + log_.text()).find("\n080 "), std::string::npos) << log_.text();
  EXPECT_EQ(log_.text().find(":080/"), std::string::npos) << log_.text();
  EXPECT_NE(log_.text().find(":80/\n"), std::string::npos) << log_.text();
  EXPECT_EQ(httpGet(80, "/").status, 200);
}

TEST_F(WebServerTest, ItsThreadsAreBounded) {
  ASSERT_TRUE(start());
  const int before = threadCount();
  std::vector<std::unique_ptr<WebSocketClient>> pages;
  for (int i = 0; i < 6 * WebServer::kSocketsPerPlayer; ++i) {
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
