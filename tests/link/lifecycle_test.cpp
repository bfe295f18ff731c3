// Runs of a slot: a stop ends every thread of its run, and many start and stop cycles leave
// nothing behind.

#include <chrono>
#include <thread>

#include "protocol/status_messages.h"
#include "tests/link/link_fixture.h"

namespace vorlap::testing {
namespace {

// Threads end a moment after they report it, and descriptors go with them.
bool settlesAt(int descriptors, int threads) {
  return eventually(
      [&] { return openDescriptors() == descriptors && runningThreads() == threads; });
}

// Threads of earlier runs that have reported their end may take a moment to be gone.
int quietThreadCount() {
  int count = runningThreads();
  auto quietSince = std::chrono::steady_clock::now();
  const auto deadline = quietSince + std::chrono::milliseconds(kPatienceMs);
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

TEST_F(LinkTest, AQuickRestartLeavesNoThreadOfTheEarlierRun) {
  ASSERT_TRUE(start());
  const std::shared_ptr<SlotRun> first = slot_->currentRun();
  stop();
  ASSERT_TRUE(start()) << log_.text();
  const std::shared_ptr<SlotRun> second = slot_->currentRun();
  EXPECT_TRUE(first->stopRequested());
  EXPECT_FALSE(second->stopRequested());
  EXPECT_TRUE(first->waitThreadsEnded(kPatienceMs));
  EXPECT_FALSE(second->waitThreadsEnded(50)) << "the new run keeps its threads";

  client_.send(port_, {'c', 0x00, 0x03, 0x00, 0x00});
  sync();
  EXPECT_EQ(slot_->previousC[2], 0x03);
  TcpClient client(port_);
  EXPECT_TRUE(log_.waitFor(line(status::kAccepted) + "127.0.0.1\n"));
}

TEST_F(LinkTest, TwoHundredStartStopCyclesLeaveNothingBehind) {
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
  EXPECT_TRUE(settlesAt(descriptors, threads))
      << "descriptors " << openDescriptors() << " (was " << descriptors << "), threads "
      << runningThreads() << " (was " << threads << ")";
}

}  // namespace
}  // namespace vorlap::testing
