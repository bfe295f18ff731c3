#pragma once
// Shared set-up of the link tests: a player slot of the test's own on free ports of
// 127.0.0.1, the log and the connection notices captured, and client sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/event_log.h"
#include "win/link/player_slot.h"
#include "win/link/slot_threads.h"

namespace vorlap::testing {

// Long enough that only a thread that never gets there misses it.
constexpr int kPatienceMs = 10000;

class CapturedLog : public LogSink {
 public:
  void append(const char* text) override;
  std::string text() const;
  // Waits until `needle` occurs at least `count` times.
  bool waitFor(const std::string& needle, int count = 1) const;
  int count(const std::string& needle) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::string text_;
};

// Polls `condition` until it holds; false when it did not within the patience.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A port that is free for UDP and TCP right now.
std::uint16_t freePort();
// True when both a UDP and a TCP socket can bind `port`.
bool portIsFree(std::uint16_t port);

// Descriptors and threads of this process, from /proc/self.
int openDescriptors();
int runningThreads();

// A client's UDP socket on 127.0.0.1.
class UdpClient {
 public:
  UdpClient();
  ~UdpClient();
  void send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// A client's presence connection; reads time out instead of hanging a broken test.
class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port);
  ~TcpClient();
  bool connected() const { return connected_; }
  void send(const std::string& bytes) const;
  // 0 once the server has closed the connection; negative when nothing came in time.
  int read() const;

 private:
  int fd_;
  bool connected_ = false;
};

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
