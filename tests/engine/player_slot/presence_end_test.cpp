// The end of a presence connection over real sockets: a close or a reset from the client lets
// go of what its address holds, on the line that says so; a connection the server replaced
// lets go of nothing; a client on another address keeps its key.

#include <memory>
#include <string>

#include "engine/status_messages.h"
#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

// Player 1's default keys: Up is w, Down is s.
constexpr int kKeyW = 0x11;
constexpr int kKeyS = 0x1F;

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
  PlayerSlot& slot() const { return program_->player1; }
};

TEST_F(PresenceEndTest, TheClientsEndLetsGoOfItsAddressOnly) {
  enum class End { kClose, kReset, kReplacedFromTheSameAddress, kReplacedFromAnother };
  struct Case {
    const char* name;
    End end;
    // The closed line's tail, and whether the client's keys went up.
    const char* tail;
    bool released;
  };
  const Case cases[] = {
      {"orderly close", End::kClose, " (released 2 keys)", true},
      {"reset", End::kReset, " (released 2 keys)", true},
      {"replaced from the same address", End::kReplacedFromTheSameAddress, "", false},
      {"replaced from another address", End::kReplacedFromAnother, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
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
        replacement = std::make_unique<TcpClient>(port_, kSecondLoopbackHost);
        break;
    }
    ASSERT_TRUE(log_.waitFor(closed(c.tail))) << log_.text();
    EXPECT_EQ(log_.count(c.released ? closed("") : std::string("(released")), 0) << log_.text();
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), c.released ? 1 : 0);
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyS)), 0) << "the other address keeps its key";
    EXPECT_EQ(platform_.heldDown().size(), c.released ? 1u : 3u);
    // The connection the server closed ends on the client's side too, which releases
    // nothing more.
    if (replacement) {
      EXPECT_EQ(presence.read(), 0);
      presence.close();
      replacement->send("x");
      sync();
      EXPECT_EQ(platform_.heldDown().size(), 3u);
    }
    stop();
  }
}

}  // namespace
}  // namespace vorlap::testing
