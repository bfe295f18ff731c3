#include "tests/engine/player_slot/link_fixture.h"

#include "engine/status_messages.h"

namespace vorlap::testing {

void LinkTest::SetUp() {
  platform_.setAcquireResult(1, true);
  program_ = std::make_unique<Program>(platform_);
  port_ = freePort();
  ASSERT_NE(port_, 0);
}

void LinkTest::TearDown() {
  stop();
  const bool ended = slot().engine().waitThreadsEnded(std::chrono::seconds(10));
  EXPECT_TRUE(ended) << "a thread of the slot outlived its run";
  // A thread that is still running holds the records; leaking them beats a use after free.
  if (!ended) {
    program_.release();
  } else if (clockTaken_) {
    // The clock reads this fixture; no thread may call it once the fixture is gone.
    slot().engine().setClock(std::chrono::steady_clock::now);
  }
}

void LinkTest::takeClock() {
  clockTaken_ = true;
  slot().engine().setClock([this] { return SteadyTime{} + std::chrono::seconds(seconds_.load()); });
}

bool LinkTest::start() {
  slot().engine().setPort(port_);
  slot().engine().setLogPrefix(std::to_string(port_).c_str());
  return slot().start();
}

void LinkTest::stop() {
  // TearDown also comes here after a test has stopped the slot itself.
  if (slot().engine().currentRun()) {
    slot().close();
  }
}

void LinkTest::sync() {
  const std::string disconnection = line(status::kDisconnection);
  // Counted before the send: with two such lines logged, the wait is for a third.
  const int seen = log_.count(disconnection);
  syncClient_.send(port_, {'z'});
  ASSERT_TRUE(log_.waitFor(disconnection, seen + 1)) << log_.text();
}

int LinkTest::countOf(const std::string& prefix) const {
  int count = 0;
  for (const std::string& call : output()) {
    // Matches at the start only; "keyDown 0x1" would count "keyDown 0x11" too.
    if (call.rfind(prefix, 0) == 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace vorlap::testing
