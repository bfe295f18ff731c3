// The two other ways a player lets go without a client's word: a client silent for the
// release-after time, on the engine's clock, and a worker that fails, injected through the
// recording backend.

#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/status_messages.h"
#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

// Player 1's default keys: Up is w, Down is s, Y is left shift.
constexpr int kKeyW = 0x11;
constexpr int kKeyS = 0x1F;
constexpr int kKeyY = 0x2A;

using Bytes = std::vector<std::uint8_t>;

std::string keyEvent(const char* what, int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "%s 0x%x", what, scanCode);
  return text;
}

class SilenceTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    takeClock();
  }
  std::string released(const UdpClient& client, int after) const {
    return " released 1 key of 127.0.0.1:" + std::to_string(client.port()) + ", silent for " +
           std::to_string(after) + " s\n";
  }
};

// A holds Up and goes quiet; B holds Down and repeats its state every four seconds.
TEST_F(SilenceTest, OnlyTheSilentClientIsLetGoAndOnlyWhenTheRuleIsOn) {
  struct Case {
    int releaseAfter;
    bool released;
  };
  for (const Case c : {Case{0, false}, Case{5, true}, Case{6, false}}) {
    SCOPED_TRACE("release after " + std::to_string(c.releaseAfter));
    slot().engine().setReleaseAfter(std::chrono::seconds(c.releaseAfter));
    ASSERT_TRUE(start());
    platform_.clear();
    log_.clear();
    UdpClient quiet;
    UdpClient talking;
    quiet.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
    talking.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
    sync();
    pass(4);
    talking.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
    sync();
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), 0) << "silent for 4 s only";
    pass(1);
    talking.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
    sync();
    if (c.released) {
      ASSERT_TRUE(log_.waitFor(line(released(quiet, c.releaseAfter).c_str()))) << log_.text();
    } else if (c.releaseAfter == 0) {
      // Long past any due time: the loop has woken for these datagrams and let go of nothing.
      pass(3600 * 2);
      talking.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
      sync();
      sync();
    }
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), c.released ? 1 : 0);
    EXPECT_EQ(countOf(keyEvent("keyUp", kKeyS)), 0) << "the talking client keeps its key";
    stop();
  }
}

// A web page's socket sends only on change and lets go at its end: its silence is a finger
// resting on a button, and the rule lets go of the UDP client's key only.
TEST_F(SilenceTest, APagesSocketIsNotLetGoForSilence) {
  slot().engine().setReleaseAfter(std::chrono::seconds(5));
  ASSERT_TRUE(start());
  platform_.clear();
  log_.clear();
  const std::uint8_t up[kPacketSize] = {'a', 0x80, 0x00, 0x00, 0x00};
  ASSERT_TRUE(slot().engine().deliverWhileRunning(
      up, sizeof up, SenderId::stream(htonl(kLoopbackHost), htons(40000))));
  UdpClient quiet;
  quiet.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
  sync();
  pass(6);
  UdpClient waking;
  waking.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(log_.waitFor(line(released(quiet, 5).c_str()))) << log_.text();
  sync();
  EXPECT_EQ(countOf(keyEvent("keyUp", kKeyS)), 1);
  EXPECT_EQ(countOf(keyEvent("keyUp", kKeyW)), 0) << "the page's key let go";
  stop();
}

// A failure in the receive loop (a datagram's key down) or in the turbo worker (a pulse's key
// down): logged with the player, what the player held let go, the player stopped with its
// "[X]" line, and a start serves again.
TEST_F(LinkTest, AFailingWorkerSaysSoLetsGoAndLeavesThePlayerStopped) {
  struct Case {
    const char* worker;
    // The client's datagram, the key whose down fails and how many of its downs succeed.
    Bytes datagram;
    int failingKey;
    int after;
    const char* released;
  };
  const Case cases[] = {
      // Up goes down, then Y's key down fails.
      {"receive loop", {'a', 0x88, 0x00, 0x00, 0x00}, kKeyY, 0, "1 key"},
      // Y's own press succeeds; its first turbo pulse fails.
      {"turbo worker", {'a', 0x88, 0x00, 0x00, 0x00}, kKeyY, 1, "2 keys"},
  };
  program_->switches.turbo.rate[0].store(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worker);
    log_.clear();
    ASSERT_TRUE(start());
    platform_.clear();
    platform_.failKeyDown(c.failingKey, c.after, "injected fault");
    client_.send(port_, c.datagram);
    const std::string failure =
        line((std::string(" ") + c.worker + " failed: injected fault; released " + c.released +
              "; press start to try again\n")
                 .c_str());
    ASSERT_TRUE(log_.waitFor(failure)) << log_.text();
    // A second case's "[X]" line repeats the first one's, so the log may fold it for a while.
    EXPECT_TRUE(log_.waitFor(line(status::kUdpFailed))) << log_.text();
    EXPECT_FALSE(slot().engine().currentRun());
    EXPECT_TRUE(platform_.heldDown().empty());
    EXPECT_TRUE(slot().engine().waitThreadsEnded(std::chrono::seconds(5)));

    // A start serves again.
    ASSERT_TRUE(start()) << log_.text();
    platform_.clear();
    UdpClient fresh;
    fresh.send(port_, {'a', 0x40, 0x00, 0x00, 0x00});
    ASSERT_TRUE(eventually([&] { return countOf(keyEvent("keyDown", kKeyS)) == 1; }));
    stop();
  }
}

}  // namespace
}  // namespace vorlap::testing
