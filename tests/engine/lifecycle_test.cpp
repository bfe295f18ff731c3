// Start and close of a slot: status lines, the reasons of failed set-ups, and runs that end
// with nothing left behind.

#include <chrono>
#include <thread>

#include "engine/status_messages.h"
#include "tests/engine/engine_fixture.h"

namespace vorlap::testing {
namespace {

TEST_F(EngineTest, StartLogsTheAddressThenTcpThenUdpAndCloseLogsItsLine) {
  ASSERT_TRUE(start(port_, "2001"));
  EXPECT_EQ(log_.text(), addressLines() + "2001" + status::kTcpOk + "2001" + status::kUdpOk);
  stop();
  EXPECT_EQ(log_.count(std::string("2001") + status::kServerClose), 1);
  EXPECT_EQ(engine_->currentRun(), nullptr);
}

TEST_F(EngineTest, CloseOfANeverStartedSlotLogsOnlyTheCloseLine) {
  engine_->close();
  EXPECT_EQ(log_.text(), status::kServerClose);
}

TEST_F(EngineTest, PrefixIsTheTextAsTypedCutToSevenCharacters) {
  ASSERT_TRUE(start(port_, std::to_string(port_) + "abcdefgh"));
  const std::string prefix = (std::to_string(port_) + "abcdefgh").substr(0, 7);
  EXPECT_EQ(engine_->logPrefix(), prefix);
  EXPECT_EQ(log_.count(prefix + status::kTcpOk), 1);
  EXPECT_EQ(log_.count(prefix + status::kUdpOk), 1);
}

// The port is taken by another program: the "[X]" line, then the reason in the system's
// words and what to do; a start that fails leaves nothing that holds a port.
TEST_F(EngineTest, PortTakenGivesTheFailureLinesWithTheReason) {
  struct Case {
    Protocol taken;
    std::string expected;
  };
  const std::string reason = " port " + std::to_string(port_) +
                             ": Address already in use; another program holds this port: close "
                             "it, or type another port and press start again\n";
  const Case cases[] = {
      {Protocol::kTcp, "2001 server tcp [X]\n2001 tcp" + reason},
      {Protocol::kUdp,
       "2001 server tcp [/]\n2001 server udp [X]\n2001 udp" + reason + "2001 server close.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string before = log_.text();
    {
      PortHolder holder(c.taken, port_);
      ASSERT_TRUE(holder.holding());
      EXPECT_FALSE(start(port_, "2001"));
      EXPECT_EQ(log_.text(), before + addressLines() + c.expected);
      EXPECT_EQ(engine_->currentRun(), nullptr);
      EXPECT_TRUE(threadsEnded()) << "a failed start leaves nothing running";
    }
    EXPECT_TRUE(portIsFree(port_));
    ASSERT_TRUE(start()) << log_.text();
    stop();
  }
}

TEST_F(EngineTest, FixedPortsNameNoOtherPortInTheReason) {
  engine_ = std::make_unique<SlotEngine>(hooks_, kThreeByteSettings, counters_);
  PortHolder holder(Protocol::kTcp, port_);
  EXPECT_FALSE(start(port_, "2001"));
  EXPECT_EQ(log_.count("2001 tcp port " + std::to_string(port_) +
                       ": Address already in use; another program holds this port: close it "
                       "and press start again\n"),
            1)
      << log_.text();
}

TEST_F(EngineTest, AQuickRestartLeavesNoThreadOfTheEarlierRun) {
  counters_.rate[0].store(4);
  ASSERT_TRUE(start());
  const std::shared_ptr<SlotRun> first = engine_->currentRun();
  stop();
  ASSERT_TRUE(start()) << log_.text();
  EXPECT_TRUE(first->stopRequested());
  EXPECT_FALSE(engine_->currentRun()->stopRequested());
  // The new run's three threads, and no other.
  EXPECT_TRUE(eventually([&] { return engine_->runningThreads() == 3; }));
  client_.send(port_, {'c', 0x00, 0x03, 0x00, 0x00});
  sync();
  EXPECT_EQ(hooks_.delivered().size(), 2u);
}

// Threads of earlier runs that have reported their end may take a moment to be gone.
int quietThreadCount() {
  int count = runningThreads();
  auto quietSince = std::chrono::steady_clock::now();
  const auto deadline = quietSince + kPatience;
  while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(200) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int now = runningThreads();
    if (now != count) {
      count = now;
      quietSince = std::chrono::steady_clock::now();
    }
  }
  return count;
}

TEST_F(EngineTest, TwoHundredStartStopCyclesLeaveNothingBehind) {
  // One cycle first, so that whatever the libraries set up once is in the baseline.
  ASSERT_TRUE(start());
  stop();
  ASSERT_TRUE(threadsEnded());
  const int threads = quietThreadCount();
  const int descriptors = openDescriptors();

  constexpr int kCycles = 200;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    ASSERT_TRUE(start()) << "cycle " << cycle << "\n" << log_.text();
    if (cycle % 20 == 0) {
      // Some cycles close with a client connected and datagrams in flight.
      TcpClient client(port_);
      ASSERT_TRUE(log_.waitFor(line(status::kAccepted) + "127.0.0.1\n", cycle / 20 + 1));
      client_.send(port_, {'a', static_cast<std::uint8_t>(cycle), 0, 0, 0});
      stop();
      EXPECT_EQ(client.read(), 0);
    } else {
      stop();
    }
  }
  EXPECT_EQ(log_.count(line(status::kServerClose)), kCycles + 1);
  EXPECT_TRUE(threadsEnded());
  EXPECT_TRUE(eventually([&] {
    return openDescriptors() == descriptors && runningThreads() == threads;
  })) << "descriptors "
      << openDescriptors() << " (was " << descriptors << "), threads " << runningThreads()
      << " (was " << threads << ")";
}

// A started player with nothing pressed sleeps: the listener in its wait, the receive loop in
// its receive, the turbo worker until a face button is held.
// Only the slot's threads count, by their names: not the test's own sleep, nor a sanitizer's
// background thread.
TEST_F(EngineTest, IdleThreadsDoNotWake) {
  counters_.rate[0].store(4);
  ASSERT_TRUE(start());
  sync();
  const std::map<int, long> before = voluntarySwitches("vorlap-");
  ASSERT_EQ(before.size(), 3u) << "the listener, the receive loop and the turbo worker";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long woken = 0;
  for (const auto& [thread, switches] : voluntarySwitches("vorlap-")) {
    const auto earlier = before.find(thread);
    woken += switches - (earlier == before.end() ? 0 : earlier->second);
  }
  // A few stray wake-ups; a worker ticking every 50 ms would add 10.
  EXPECT_LE(woken, 3);
}

}  // namespace
}  // namespace vorlap::testing
