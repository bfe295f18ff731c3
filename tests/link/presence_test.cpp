// The presence listener: announcing clients, the disconnect datagram and the slot close.

#include <chrono>
#include <thread>

#include "protocol/status_messages.h"
#include "tests/link/link_fixture.h"

namespace vorlap::testing {
namespace {

class PresenceTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(start()) << log_.text();
  }
  std::string accepted() const { return line(status::kAccepted) + "127.0.0.1\n"; }
};

TEST_F(PresenceTest, AnnouncesClientsOneAtATime) {
  auto first = std::make_unique<TcpClient>(port_);
  ASSERT_TRUE(first->connected());
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();
  EXPECT_EQ(notices(1), std::vector<std::string>{"127.0.0.1"});

  // Queued behind the first: the listener holds one presence connection at a time.
  TcpClient second(port_);
  ASSERT_TRUE(second.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(log_.count(accepted()), 1);

  first.reset();
  ASSERT_TRUE(log_.waitFor(accepted(), 2)) << log_.text();
  EXPECT_EQ(notices(2), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

TEST_F(PresenceTest, DisconnectDatagramEndsTheConnectionAndMarksTheSlot) {
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();

  client_.send(port_, {'z', 1, 2, 3, 4});
  ASSERT_TRUE(log_.waitFor(line(status::kDisconnection))) << log_.text();
  EXPECT_EQ(client.read(), 0) << "the presence connection is closed";
  EXPECT_TRUE(eventually([&] { return slot_->disconnected.load() == 1; }));
  EXPECT_FALSE(slot_->presenceSocket.isOpen());

  // While the mark is set, a new client is announced and given up after its first data.
  TcpClient later(port_);
  ASSERT_TRUE(later.connected());
  ASSERT_TRUE(log_.waitFor(accepted(), 2)) << log_.text();
  later.send("x");
  EXPECT_EQ(later.read(), 0);

  // The UDP side goes on receiving, and the listener goes on accepting.
  client_.send(port_, {'b', 0x00, 0x07, 0x00, 0x00});
  sync();
  EXPECT_EQ(slot_->previousB[2], 0x07);
  TcpClient third(port_);
  ASSERT_TRUE(log_.waitFor(accepted(), 3)) << log_.text();
  EXPECT_EQ(notices(3).size(), 3u);
}

TEST_F(PresenceTest, ClosingTheSlotEndsTheConnectionWithoutAnotherAnnouncement) {
  TcpClient client(port_);
  ASSERT_TRUE(log_.waitFor(accepted())) << log_.text();
  ASSERT_EQ(notices(1).size(), 1u);
  const std::string before = log_.text();
  stop();
  EXPECT_EQ(client.read(), 0);
  EXPECT_TRUE(threadsEnded());
  EXPECT_EQ(log_.text(), before + line(status::kServerClose));
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_FALSE(slot_->presenceSocket.isOpen());
  EXPECT_FALSE(slot_->listeningSocket.isOpen());
  EXPECT_FALSE(slot_->receiveSocket.isOpen());
  EXPECT_EQ(slot_->stopRequest.load(), 1);
}

}  // namespace
}  // namespace vorlap::testing
