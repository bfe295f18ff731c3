// Slot start and close: status lines, the port as typed, and set-up failures.

#include "protocol/status_messages.h"
#include "protocol/transport.h"
#include "tests/link/link_fixture.h"

namespace vorlap::testing {
namespace {

// The text a start logs before its port lines: the host address and a line end, or nothing at all
// when no address is found, so the expected logs also hold on a machine without one.
std::string hostLine() {
  const std::string host = net::hostAddress();
  return host.empty() ? host : host + "\n";
}

TEST_F(LinkTest, StartLogsTheHostAddressThenTcpThenUdp) {
  ASSERT_TRUE(start(port_, "2001"));
  EXPECT_EQ(log_.text(), hostLine() + "2001" + status::kTcpOk + "2001" + status::kUdpOk);
  EXPECT_EQ(slot_->listenerSetupFailed.load(), 0);
  EXPECT_EQ(slot_->receiveSetupFailed.load(), 0);
  EXPECT_EQ(slot_->stopRequest.load(), 0);
  stop();
  EXPECT_EQ(log_.count(std::string("2001") + status::kServerClose), 1);
}

TEST_F(LinkTest, CloseOfANeverStartedSlotLogsOnlyTheCloseLine) {
  // Called directly, since no start has run; the log prefix is still empty, so the bare message is
  // the whole log.
  closeSlot(*slot_);
  EXPECT_EQ(log_.text(), status::kServerClose);
  EXPECT_EQ(slot_->stopRequest.load(), 1);
}

TEST_F(LinkTest, PortTakenGivesTheFailureLines) {
  struct Case {
    Protocol taken;
    const char* expectedAfterHost;
    bool listenerFailed;
    bool receiveFailed;
  };
  // With TCP taken, the start gives up after one failure line and the UDP side logs nothing. With
  // UDP taken, the listener was already up and has to be taken down again, which adds the close
  // line.
  const Case cases[] = {
      {Protocol::kTcp, "2001 server tcp [X]\n", true, false},
      {Protocol::kUdp, "2001 server tcp [/]\n2001 server udp [X]\n2001 server close.\n", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedAfterHost);
    const std::uint16_t port = freePort();
    // The log grows across both cases, so each one compares against what was there before it.
    const std::string before = log_.text();
    {
      // The holder lives in this inner block only: its end releases the port for the free-port
      // check and the second start below.
      PortHolder holder(c.taken, port);
      ASSERT_TRUE(holder.holding());
      EXPECT_FALSE(start(port, "2001"));
      EXPECT_EQ(log_.text(), before + hostLine() + c.expectedAfterHost);
      EXPECT_EQ(slot_->listenerSetupFailed.load(), c.listenerFailed ? 1 : 0);
      EXPECT_EQ(slot_->receiveSetupFailed.load(), c.receiveFailed ? 1 : 0);
      EXPECT_TRUE(threadsEnded()) << "a failed start leaves nothing running";
      EXPECT_FALSE(slot_->listeningSocket.isOpen());
      EXPECT_FALSE(slot_->receiveSocket.isOpen());
    }
    // Nothing of the failed start holds the port, and the slot starts again.
    EXPECT_TRUE(portIsFree(port));
    port_ = port;
    ASSERT_TRUE(start()) << log_.text();
    stop();
  }
}

// The port is used modulo 65536; the log prefix is the text as typed, cut to 7 characters.
TEST_F(LinkTest, PortIsTakenModulo65536AndThePrefixIsCut) {
  struct Case {
    std::int32_t port;
    std::string text;
    std::uint16_t bound;
  };
  if (!portIsFree(4464)) {
    GTEST_SKIP() << "port 4464, where 70000 lands, is in use on this machine";
  }
  const std::uint16_t free = freePort();
  // 70000 - 65536 is 4464, and its text is cut to "70000ab". For a free port of 40000 the other
  // two are 105536 and -25536, which both come back to 40000; their texts fit in 7 characters and
  // stay whole.
  const Case cases[] = {
      {70000, "70000abcdef", 4464},
      {free + 65536, std::to_string(free + 65536), free},
      {free - 65536, std::to_string(free - 65536), free},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(start(c.port, c.text)) << log_.text();
    const std::string prefix = c.text.substr(0, 7);
    EXPECT_EQ(slot_->logPrefix(), prefix);
    EXPECT_EQ(log_.count(prefix + status::kTcpOk), 1);
    EXPECT_EQ(log_.count(prefix + status::kUdpOk), 1);

    TcpClient client(c.bound);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(log_.waitFor(prefix + status::kAccepted + "127.0.0.1\n"));
    // The argument of this start did not change port_, so it is set to the port really bound
    // before datagrams are sent there.
    port_ = c.bound;
    client_.send(port_, {'b', 0x00, 0x01, 0x02, 0x00});
    sync();
    EXPECT_EQ(slot_->previousB[3], 0x02);
    stop();
    EXPECT_EQ(log_.count(prefix + status::kServerClose), 1);
    EXPECT_EQ(client.read(), 0);
  }
}

}  // namespace
}  // namespace vorlap::testing
