// The end of a presence connection over real sockets: a close or a reset from the client lets
// go of what its address holds, on the line that says so; a connection the server replaced
// lets go of nothing at once, and when another address took it, the old address is let go
// once it has been silent for the dead-peer bound; another client's goodbye leaves the
// connection alone; a client on another address keeps its key.

#include <memory>
#include <string>

#include "engine/status_messages.h"
#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

// Player 1's default keys: Up is w, Down is s, Left is a, B is e.
constexpr int kKeyW = 0x11;
constexpr int kKeyS = 0x1F;
constexpr int kKeyE = 0x12;
// A replacement's address and a stranger's, neither of which holds anything.
constexpr std::uint32_t kReplacementHost = 0x7F000009;
constexpr std::uint32_t kStrangerHost = 0x7F000007;

std::string keyEvent(const char* what, int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "%s 0x%x", what, scanCode);
  return text;
}

class PresenceEndTest : public LinkTest {
 protected:
  std::string accepted(const char* address) const {
    return slot().engine().logPrefix() + status::kAccepted + address + "\n";
  }
  std::string closed(const std::string& rest) const {
    return slot().engine().logPrefix() + status::kConnectionClosed + "127.0.0.1" + rest + "\n";
  }
  bool presenceHeld() const {
    std::uint32_t peer = 0;
    return slot().engine().currentRun()->presencePeer(&peer);
  }
  PlayerSlot& slot() const { return program_->player1; }
};

TEST_F(PresenceEndTest, TheClientsEndLetsGoOfItsAddressOnly) {
  enum class End {
    kClose,
    kReset,
    kReplacedFromTheSameAddress,
    kReplacedFromAnother,
    // A stranger on another address presses B and says goodbye; then the client's reset.
    kStrangersGoodbyeThenReset,
  };
  // What follows a replacement from another address, on the engine's clock unless it says
  // otherwise.
  enum class Then {
    kNothing,
    // The client sends nothing more: its keys go up once it has been silent for 15 s.
    kSilence,
    // The same in real time, with nothing else sent that could wake the slot.
    kSilenceInRealTime,
    // It keeps sending for 20 s: it keeps its keys until it has been silent for 15 s.
    kSending,
    // Its presence connection comes back: it keeps its keys.
    kBack,
  };
  struct Case {
    const char* name;
    End end;
    Then then;
    // The closed line's tail, and whether the client's keys went up with it.
    const char* tail;
    bool released;
  };
  const Case cases[] = {
      {"orderly close", End::kClose, Then::kNothing, " (released 2 keys)", true},
      {"reset", End::kReset, Then::kNothing, " (released 2 keys)", true},
      {"replaced from the same address", End::kReplacedFromTheSameAddress, Then::kNothing, "",
       false},
      {"replaced from another address, then silent", End::kReplacedFromAnother, Then::kSilence, "",
       false},
      {"replaced from another address, then silent in real time", End::kReplacedFromAnother,
       Then::kSilenceInRealTime, "", false},
      {"replaced from another address, still sending", End::kReplacedFromAnother, Then::kSending,
       "", false},
      {"replaced from another address, then back", End::kReplacedFromAnother, Then::kBack, "",
       false},
      {"a stranger's goodbye, then a reset", End::kStrangersGoodbyeThenReset, Then::kNothing,
       " (released 2 keys)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    if (c.then == Then::kSilenceInRealTime) {
      slot().engine().setClock(std::chrono::steady_clock::now);
    } else {
      takeClock();
    }
    ASSERT_TRUE(start());
    platform_.clear();
    // The client: Up from one port and Left from another of the same address, and its
    // presence connection. Beside it a client on 127.0.0.2 that only sends datagrams: Down.
    TcpClient presence(port_);
    ASSERT_TRUE(log_.waitFor(accepted("127.0.0.1"))) << log_.text();
    UdpClient secondPort;
    UdpClient datagramsOnly(kSecondLoopbackHost);
    client_.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
    secondPort.send(port_, {'a', 0x20, 0x00, 0x00, 0x00});
    datagramsOnly.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
    ASSERT_TRUE(eventually([&] { return platform_.heldDown().size() == 3; }));

    std::unique_ptr<TcpClient> replacement;
    switch (c.end) {
      case End::kClose:
        presence.close();
        break;
      case End::kReset:
        presence.reset();
        break;
      case End::kReplacedFromTheSameAddress:
        replacement = std::make_unique<TcpClient>(port_);
        break;
      case End::kReplacedFromAnother:
        replacement = std::make_unique<TcpClient>(port_, kReplacementHost);
        break;
      case End::kStrangersGoodbyeThenReset: {
        UdpClient stranger(kStrangerHost);
        stranger.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
        stranger.send(port_, {'z', 0x00, 0x00, 0x00, 0x00});
        sync();
        EXPECT_EQ(countOf(keyEvent("keyUp", kKeyE)), 1) << "the stranger's goodbye let go of B";
        EXPECT_TRUE(presenceHeld()) << "the stranger's goodbye ended the connection";
        EXPECT_EQ(log_.count(closed("")), 0) << log_.text();
        presence.reset();
        break;
      }
    }
    ASSERT_TRUE(log_.waitFor(closed(c.tail))) << log_.text();
    EXPECT_EQ(log_.count(c.released ? closed("") : std::string("(released")), 0) << log_.text();
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), c.released ? 1 : 0);
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyS)), 0) << "the other address keeps its key";
    EXPECT_EQ(platform_.heldDown().size(), c.released ? 1u : 3u);
    // The connection the server closed ends on the client's side too, which releases
    // nothing more. (Not in real time: the sync's datagram would wake the receive loop, and
    // only the listener is left to wake when nobody sends.)
    if (replacement && c.then != Then::kSilenceInRealTime) {
      EXPECT_EQ(presence.read(), 0);
      presence.close();
      replacement->send("x");
      sync();
      EXPECT_EQ(platform_.heldDown().size(), 3u);
    }

    const std::string letGo = line(
        " released 2 keys of 127.0.0.1, silent for 15 s without its "
        "presence connection\n");
    // 14 s of the engine's clock, which keeps the keys, then the 15th second.
    const auto fifteenSeconds = [&] {
      pass(14);
      sync();
      EXPECT_EQ(platform_.heldDown().size(), 3u) << "let go before 15 s";
      pass(1);
      sync();
    };
    std::unique_ptr<TcpClient> back;
    switch (c.then) {
      case Then::kNothing:
      case Then::kSilenceInRealTime:
        break;
      case Then::kSilence:
        fifteenSeconds();
        break;
      case Then::kSending:
        for (int i = 0; i < 4; ++i) {
          pass(5);
          client_.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
          sync();
        }
        EXPECT_EQ(platform_.heldDown().size(), 3u) << "let go while it sends";
        fifteenSeconds();
        break;
      case Then::kBack:
        back = std::make_unique<TcpClient>(port_);
        ASSERT_TRUE(log_.waitFor(accepted("127.0.0.1"), 2)) << log_.text();
        pass(60);
        sync();
        EXPECT_EQ(platform_.heldDown().size(), 3u) << "let go with its connection back";
        break;
    }
    if (c.then == Then::kSilence || c.then == Then::kSilenceInRealTime ||
        c.then == Then::kSending) {
      EXPECT_TRUE(log_.waitFor(letGo, 1, std::chrono::seconds(20))) << log_.text();
      EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), 1);
      EXPECT_EQ(countOf(keyEvent("keyUp", kKeyS)), 0) << "the other address keeps its key";
      EXPECT_EQ(platform_.heldDown().size(), 1u);
    } else {
      EXPECT_EQ(log_.count(letGo), 0) << log_.text();
    }
    stop();
  }
}

}  // namespace
}  // namespace vorlap::testing
