// A player slot's three threads on real sockets on 127.0.0.1, with a recording key output.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard_slot.h"
#include "engine/status_messages.h"
#include "tests/engine/keyboard_slot/recording_keys.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback.h"

namespace vorlap::keyboard {
namespace {

using testing::down;
using testing::KeyEvent;
using testing::RecordingKeys;
using testing::up;
using vorlap::testing::CapturedLog;
using vorlap::testing::freePort;
using vorlap::testing::TcpClient;
using vorlap::testing::UdpClient;
using Datagram = std::vector<std::uint8_t>;

// True once exactly `count` threads of the slot are left running.
bool threadsLeft(const KeyboardSlot& slot, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (slot.engine().runningThreads() != count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class SlotThreadsTest : public ::testing::Test {
 protected:
  SlotThreadsTest()
      : port(freePort()),
        prefix(std::to_string(port)),
        slot(port, prefix.c_str(), keys, counters) {}

  void SetUp() override { ASSERT_NE(port, 0); }
  // The slot must outlive every thread it started.
  void TearDown() override { EXPECT_TRUE(threadsLeft(slot, 0)); }

  std::string line(const char* message) const { return prefix + message; }

  // Sends `datagram` until the key output has `count` events; repeats cover a datagram sent
  // before the receive loop's first receive, and an unchanged repeat has no effect.
  bool sendUntil(const Datagram& datagram, std::size_t count) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      client.send(port, datagram);
      if (keys.waitForCount(count, std::chrono::milliseconds(50))) {
        return true;
      }
    }
    return false;
  }

  CapturedLog log;
  RecordingKeys keys;
  TurboCounters counters;
  UdpClient client;
  int port;
  std::string prefix;
  KeyboardSlot slot;
};

TEST_F(SlotThreadsTest, RunningSlotTurnsDatagramsIntoKeysAndSkipsEmptyOnes) {
  ASSERT_TRUE(slot.start());
  EXPECT_TRUE(log.waitFor(line(status::kUdpOk)));
  EXPECT_TRUE(log.waitFor(line(status::kTcpOk)));
  ASSERT_TRUE(sendUntil({'a', 0x80, 0x00}, 1));
  // An empty datagram must leave the loop receiving.
  client.send(port, {});
  ASSERT_TRUE(sendUntil({'a', 0x00, 0x00}, 2));
  // Five bytes: cut to three, so bytes 3 and 4 change nothing.
  ASSERT_TRUE(sendUntil({'a', 0x01, 0x00, 0xFF, 0xFF}, 3));
  client.send(port, {'a', 0x01, 0x00, 0x00, 0x00});
  ASSERT_TRUE(sendUntil({'a', 0x01, 0x04}, 4));
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{down(kUp), up(kUp), down(kA), down(kR2)}));
  slot.close();
}

TEST_F(SlotThreadsTest, StopEndsAllThreadsReleasesHeldKeysAndFreesBothPorts) {
  ASSERT_TRUE(slot.start());
  TcpClient presence(port);
  ASSERT_TRUE(presence.connected());
  ASSERT_TRUE(log.waitFor(line(status::kAccepted)));
  ASSERT_TRUE(sendUntil({'a', 0x09, 0x00}, 2));
  EXPECT_EQ(slot.engine().runningThreads(), 3);

  slot.close();
  // Listener blocked on the presence connection, receive loop and turbo worker all end.
  EXPECT_TRUE(threadsLeft(slot, 0));
  EXPECT_EQ(keys.events(), (std::vector<KeyEvent>{down(kY), down(kA), up(kY), up(kA)}));
  EXPECT_EQ(log.count(line(status::kServerClose)), 1);

  ASSERT_TRUE(slot.start());
  EXPECT_TRUE(log.waitFor(line(status::kUdpOk), 2));
  EXPECT_TRUE(log.waitFor(line(status::kTcpOk), 2));
  slot.close();
}

TEST_F(SlotThreadsTest, QuickStopAndStartNeverLeavesAnEarlierRunBehind) {
  counters.rate[kY - kFirstFaceCode].store(4);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(slot.start()) << round;
    slot.close();
    ASSERT_TRUE(slot.start()) << round;
    // The earlier run's turbo worker may have slept through the whole stop and start; it
    // still ends, leaving the new run's three threads alone.
    EXPECT_TRUE(threadsLeft(slot, 3)) << round;
    slot.close();
  }
}

TEST_F(SlotThreadsTest, TurboWorkerPulsesAHeldButtonUntilReleased) {
  counters.rate[kB - kFirstFaceCode].store(4);
  ASSERT_TRUE(slot.start());
  ASSERT_TRUE(sendUntil({'a', 0x04, 0x00}, 1));
  // The press, the armed release, then pulses of down and up.
  ASSERT_TRUE(keys.waitForCount(8));
  slot.close();
  std::vector<KeyEvent> events = keys.events();
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(events[0], down(kB));
  EXPECT_EQ(events[1], up(kB));
  for (std::size_t i = 2; i + 1 < 8; i += 2) {
    EXPECT_EQ(events[i], down(kB)) << i;
    EXPECT_EQ(events[i + 1], up(kB)) << i;
  }
  EXPECT_EQ(events.back(), up(kB));
}

TEST_F(SlotThreadsTest, UdpPortTakenFailsTheStartAndEndsTheListener) {
  const net::SocketHandle taken = net::openDatagramSocket();
  ASSERT_TRUE(net::bindAny(taken, static_cast<std::uint16_t>(port)));
  EXPECT_FALSE(slot.start());
  EXPECT_EQ(slot.engine().currentRun(), nullptr);
  EXPECT_TRUE(log.waitFor(line(status::kUdpFailed)));
  EXPECT_TRUE(log.waitFor(line(status::kServerClose)));
  EXPECT_TRUE(threadsLeft(slot, 0));
  net::shutdownAndClose(taken);

  // The listener did not keep the TCP port: the next start succeeds.
  ASSERT_TRUE(slot.start());
  EXPECT_TRUE(log.waitFor(line(status::kTcpOk), 2));
  EXPECT_EQ(log.count(line(status::kTcpFailed)), 0);
  slot.close();
}

TEST_F(SlotThreadsTest, TcpPortTakenFailsTheStartBeforeTheReceiveLoop) {
  const net::SocketHandle taken = net::openStreamSocket();
  ASSERT_TRUE(net::bindAny(taken, static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(net::listenOn(taken, 1));
  EXPECT_FALSE(slot.start());
  EXPECT_EQ(slot.engine().currentRun(), nullptr);
  EXPECT_TRUE(log.waitFor(line(status::kTcpFailed)));
  EXPECT_TRUE(threadsLeft(slot, 0));
  EXPECT_EQ(log.count(status::kUdpOk), 0);
  EXPECT_EQ(log.count(status::kUdpFailed), 0);
  net::shutdownAndClose(taken);
}

TEST_F(SlotThreadsTest, EveryPresenceConnectionIsLoggedAgain) {
  ASSERT_TRUE(slot.start());
  for (int connection = 1; connection <= 3; ++connection) {
    TcpClient presence(port);
    ASSERT_TRUE(presence.connected());
    EXPECT_TRUE(log.waitFor(line(status::kAccepted) + "127.0.0.1\n", connection));
  }
  slot.close();
}

}  // namespace
}  // namespace vorlap::keyboard
