#pragma once
// Shared set-up of the link tests: a player slot of the test's own on free ports of
// 127.0.0.1, the log and the connection notices captured, and client sockets.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "win/link/player_slot.h"
#include "win/link/slot_threads.h"

namespace vorlap::testing {

// Long enough that only a thread that never gets there misses it.
constexpr int kPatienceMs = 10000;

// Descriptors and threads of this process, from /proc/self.
int openDescriptors();
int runningThreads();

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the port and the log prefix as the start action does, then starts the slot.
  bool start(std::int32_t port, const std::string& portText);
  bool start() { return start(port_, std::to_string(port_)); }
  // The slot close, and the wait until every thread of the runs started so far has ended.
  void stop();
  bool threadsEnded();

  // Sends a one-byte disconnect datagram and waits until the loop has logged it: everything
  // the loop did before is then visible to the test.
  void sync();
  std::string line(const char* message) const { return slot_->logPrefix() + message; }

  // The connection notices so far, once there are at least `count` of them.
  std::vector<std::string> notices(std::size_t count = 0) const;

  CapturedLog log_;
  PlayerSlot* slot_ = nullptr;
  std::uint16_t port_ = 0;
  UdpClient client_;

 private:
  std::vector<std::shared_ptr<SlotRun>> runs_;
};

}  // namespace vorlap::testing
