#pragma once
// Shared set-up of the VorlapWin slot tests: the program's records around a recording
// backend, player 1 on a free port of 127.0.0.1, the log captured, and clients. Every test
// runs in a network namespace of its own (the test program's main).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/program.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"

namespace vorlap::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  PlayerSlot& slot() { return program_->player1; }
  bool start();
  void stop();

  // A goodbye from a client of its own, which holds nothing, on an address no other client of
  // the tests uses (so that it never ends a presence connection), and the wait for its log
  // line: everything sent to the slot before it has been handled.
  void sync();
  // The engine's clock from now on: still until the test passes time.
  void takeClock();
  void pass(int seconds) { seconds_ += seconds; }
  std::string line(const char* message) { return slot().engine().logPrefix() + message; }
  // The recorded output calls, described, since the last clear.
  std::vector<std::string> output() const { return platform_.described(); }
  int countOf(const std::string& prefix) const;

  CapturedLog log_;
  RecordingPlatform platform_;
  std::unique_ptr<Program> program_;
  std::uint16_t port_ = 0;
  UdpClient client_;

 private:
  UdpClient syncClient_{kSyncHost};
  static constexpr std::uint32_t kSyncHost = 0x7F000003;
  std::atomic<int> seconds_{0};
  bool clockTaken_ = false;
};

}  // namespace vorlap::testing
