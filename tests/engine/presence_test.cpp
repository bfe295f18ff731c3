// The presence listener: clients announced and their ends logged, the newest connection
// taking over, the disconnected mark, and the slot close.

#include "engine/status_messages.h"
#include "tests/engine/engine_fixture.h"

namespace vorlap::testing {
namespace {

class PresenceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(start()) << log_.text();
  }
  std::string accepted() const { return line(status::kAccepted) + "127.0.0.1\n"; }
  std::string closed() const { return line(status::kConnectionClosed) + "127.0.0.1\n"; }
};

TEST_F(PresenceTest, AnnouncesEachClientAndLogsWhenItCloses) {
  for (int client = 1; client <= 3; ++client) {
    TcpClient presence(port_);
    ASSERT_TRUE(presence.connected());
    ASSERT_TRUE(log_.waitFor(accepted(), client)) << log_.text();
    presence.send("hello");
    presence.close();
    ASSERT_TRUE(log_.waitFor(closed(), client)) << log_.text();
  }
  EXPECT_EQ(hooks_.accepted(), (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
}

// One peer that connects and never closes cannot lock the player's client out.
TEST_F(PresenceTest, ANewConnectionReplacesTheOneHeld) {
  TcpClient stale(port_);
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();
  TcpClient fresh(port_);
  ASSERT_TRUE(log_.waitFor(accepted(), 2)) << log_.text();
  EXPECT_EQ(stale.read(), 0) << "the held connection is closed";
  EXPECT_EQ(log_.count(closed()), 1);
  // The newest connection is the one held now.
  fresh.send("x");
  fresh.close();
  EXPECT_TRUE(log_.waitFor(closed(), 2)) << log_.text();
}

TEST_F(PresenceTest, DisconnectEndsTheConnectionAndTheMarkLastsUntilTheNextAccept) {
  TcpClient client(port_);
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();
  client_.send(port_, {'z', 1, 2, 3, 4});
  EXPECT_EQ(client.read(), 0) << "the presence connection is closed";
  EXPECT_EQ(engine_->currentRun()->disconnected.load(), 1);

  // A new client clears the mark: its data keeps its connection open.
  TcpClient later(port_);
  ASSERT_TRUE(log_.waitFor(accepted(), 2)) << log_.text();
  EXPECT_TRUE(eventually([&] { return engine_->currentRun()->disconnected.load() == 0; }));
  later.send("x");
  // A marker datagram after the data: the listener has read the data once the loop has the
  // marker, as the datagram went out after it.
  sync();
  TcpClient marker(port_);
  ASSERT_TRUE(log_.waitFor(accepted(), 3)) << log_.text();
  EXPECT_EQ(later.read(), 0) << "replaced by the marker connection, not given up";
  EXPECT_EQ(log_.count(closed()), 1);
}

TEST_F(PresenceTest, ClosingTheSlotEndsTheConnectionWithoutAnotherLine) {
  TcpClient client(port_);
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();
  const std::string before = log_.text();
  stop();
  EXPECT_EQ(client.read(), 0);
  EXPECT_TRUE(threadsEnded());
  EXPECT_EQ(log_.text(), before + line(status::kServerClose));
  EXPECT_EQ(hooks_.accepted().size(), 1u);
}

}  // namespace
}  // namespace vorlap::testing
