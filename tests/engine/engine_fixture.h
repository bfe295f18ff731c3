#pragma once
// Shared set-up of the slot engine tests: an engine on a free port of 127.0.0.1 with hooks
// that record what reaches them, the log captured, and a client's sockets. Every test runs
// in a network namespace of its own (the test program's main), so even fixed ports are free.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/slot_engine.h"
#include "tests/support/captured_log.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"

namespace vorlap::testing {

// Long enough that only a thread that never gets there misses it.
constexpr std::chrono::milliseconds kPatience{10000};

// VorlapWin's reads: five bytes, longer datagrams dropped.
constexpr SlotSettings kFiveByteSettings{5, true, 5, true};
// The keyboard-only servers' reads: three bytes, longer datagrams cut.
constexpr SlotSettings kThreeByteSettings{3, false, 3, false};

struct Delivered {
  std::vector<std::uint8_t> bytes;
  SenderId sender;
  bool inBurst = false;  // handed over between burstBegins and burstEnded
};

struct TurboKey {
  int face;
  bool down;
  bool operator==(const TurboKey& other) const { return face == other.face && down == other.down; }
};

// Hooks that record. A sender holds byte 1 of its last 'a' datagram, one key a bit, until it
// sends another 'a' or is released; a 'z' datagram ends the run's presence connection as
// VorlapWin's does.
class RecordingHooks final : public SlotHooks {
 public:
  SenderFate datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                      SenderRecord& sender, const SenderTable& senders) override;
  Released release(SenderRecord& sender, const SenderTable& senders) override;
  Released releaseAll(const SenderTable& senders) override;
  void connectionAccepted(const std::string& address) override;
  TurboFlags& turboFlags() override { return flags; }
  void turboKey(int face, bool down) override;
  void burstBegins() override;
  void burstEnded() override;

  // The next datagram is recorded, then keeps the receive loop in the hooks until letGo(), so
  // that the datagrams sent meanwhile pile up on the socket; waitHeld() waits for it.
  void holdNext();
  bool waitHeld() const;
  void letGo();
  // Bursts begun and ended so far.
  int burstsBegun() const;
  int burstsEnded() const;

  std::vector<Delivered> delivered() const;
  // The senders let go of, in order, and how often everything was.
  std::vector<SenderId> released() const;
  int releasedAll() const;
  std::vector<std::string> accepted() const;
  std::vector<TurboKey> keys() const;
  // Waits until at least `count` datagrams (keys) have arrived; false after the patience.
  bool waitForDelivered(std::size_t count, std::chrono::milliseconds patience = kPatience) const;
  bool waitForKeys(std::size_t count) const;

  TurboFlags flags;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Delivered> delivered_;
  std::vector<SenderId> released_;
  int releasedAll_ = 0;
  std::vector<std::string> accepted_;
  std::vector<TurboKey> keys_;
  bool holdNext_ = false;
  bool holding_ = false;
  int burstsBegun_ = 0;
  int burstsEnded_ = 0;
};

// Descriptors and threads of this process, from /proc/self.
int openDescriptors();
int runningThreads();
// Voluntary context switches so far of each thread of this process whose name begins with
// `namePrefix`, by thread id: how often it went to sleep and woke.
std::map<int, long> voluntarySwitches(const std::string& namePrefix);

class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(const SlotSettings& settings = kFiveByteSettings);
  void SetUp() override;
  void TearDown() override;

  // Sets the port and the log prefix as the start action does, then starts the engine.
  bool start(std::int32_t port, const std::string& portText);
  bool start() { return start(port_, std::to_string(port_)); }
  // The slot close when the engine runs.
  void stop();
  bool threadsEnded() { return engine_->waitThreadsEnded(kPatience); }

  // Sends a marker datagram ('m' and a count) and waits until the hooks have it:
  // everything sent before it has been handled.
  void sync();
  std::string line(const std::string& message) const { return engine_->logPrefix() + message; }
  // The address lines that precede the tcp line.
  static std::string addressLines();

  CapturedLog log_;
  RecordingHooks hooks_;
  TurboCounters counters_;
  std::unique_ptr<SlotEngine> engine_;
  std::uint16_t port_ = 0;
  UdpClient client_;

 private:
  std::uint8_t markers_ = 0;
};

}  // namespace vorlap::testing
