// VorlapWin's slot over real sockets: the datagram kinds and their change tests, the receive
// buffer, the goodbye of one client among several, and turbo pulses of a button two clients
// hold.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/status_messages.h"
#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string keyDown(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyDown 0x%x", scanCode);
  return text;
}

std::string keyUp(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyUp 0x%x", scanCode);
  return text;
}

// Player 1's default keys of the buttons these tests press.
constexpr int kKeyUp = 0x11;
constexpr int kKeyY = 0x2A;
constexpr int kKeyB = 0x12;
constexpr int kKeyX = 0x2D;
constexpr int kKeyA = 0x2E;

std::vector<std::string> keys(const std::vector<std::string>& calls) {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    if (call.rfind("key", 0) == 0) {
      found.push_back(call);
    }
  }
  return found;
}

// In joystick mode every kind has an effect that shows: button and stick datagrams send
// reports, pointer-motion datagrams start the motion. Each step says whether it is acted on.
TEST_F(LinkTest, EachKindActsOnChangedPayloadsOnly) {
  slot().mapper().enterJoystickMode();
  ASSERT_TRUE(slot().mapper().joystickMode());
  ASSERT_TRUE(start());
  struct Step {
    Bytes datagram;
    bool actedOn;
  };
  const Step steps[] = {
      {{'a', 0x80, 0x00, 0x00, 0x00}, true},
      {{'a', 0x80, 0x00, 0x00, 0x00}, false},  // an exact repeat
      {{'a', 0x80, 0x00, 0x00, 0x01}, true},   // the layer byte counts: Up is pressed again
      {{'b', 0x00, 0x10, 0x20, 0x00}, true},
      {{'b', 0x00, 0x10, 0x20, 0x00}, false},
      {{'b', 0x00, 0x10, 0x20, 0x07}, false},  // byte 4 does not count for sticks
      {{'b', 0x04, 0x10, 0x20, 0x07}, true},   // unread flag bits still count
      {{'c', 0x00, 0x30, 0x00, 0x00}, true},
      {{'c', 0x00, 0x30, 0x00, 0x00}, false},
      {{'c', 0x00, 0x30, 0x00, 0x09}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, static_cast<char>(step.datagram[0])) + " " +
                 std::to_string(step.datagram[1]) + " " + std::to_string(step.datagram[4]));
    const int before = countOf("update");
    client_.send(port_, step.datagram);
    sync();
    EXPECT_EQ(countOf("update") > before, step.actedOn);
  }

  // Pointer motion: acted on when the motion starts again after a stop.
  const Step motions[] = {
      {{'d', 0x00, 0x30, 0x00, 0x00}, true},
      {{'d', 0x00, 0x30, 0x00, 0x00}, false},
      {{'d', 0x00, 0x30, 0x00, 0x05}, false},
      {{'d', 0x00, 0x31, 0x00, 0x05}, true},
  };
  for (const Step& step : motions) {
    SCOPED_TRACE("d " + std::to_string(step.datagram[2]) + " " + std::to_string(step.datagram[4]));
    program_->assist.stopMotion();
    client_.send(port_, step.datagram);
    sync();
    EXPECT_EQ(program_->assist.motion().moving, step.actedOn);
  }
}

// A short datagram fills only the front of the receive buffer: the rest are the stale bytes
// of the one before.
TEST_F(LinkTest, ShortDatagramKeepsTheStaleBytesOfTheBuffer) {
  slot().mapper().enterJoystickMode();
  ASSERT_TRUE(start());
  client_.send(port_, {'b', 0x00, 0x10, 0x20, 0x00});
  client_.send(port_, {'b', 0x01});
  sync();
  const JoystickState state = slot().mapper().joystickState();
  EXPECT_EQ(state.x, static_cast<int>(-16 / 156.0L * 16384 + 16384));
  EXPECT_EQ(state.y, static_cast<int>(32 / 156.0L * 16384 + 16384));
}

TEST_F(LinkTest, UnknownLettersAreIgnoredAndTheLoopGoesOn) {
  ASSERT_TRUE(start());
  client_.send(port_, {'q', 0x80, 0x00, 0x00, 0x00});
  client_.send(port_, {'A', 0x80, 0x00, 0x00, 0x00});
  client_.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(keys(output()), std::vector<std::string>{keyDown(kKeyUp)});
}

// The stop lets go of what the client held, and the buttons go out of the previous copy with
// it: the same state after the restart presses them afresh, and another client can use them.
TEST_F(LinkTest, StopReleasesHeldKeysAndTheRestartPressesThemAfresh) {
  ASSERT_TRUE(start());
  client_.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
  sync();
  stop();
  EXPECT_EQ(keys(output()), (std::vector<std::string>{keyDown(kKeyUp), keyUp(kKeyUp)}));
  // The release is waited for, as the process may end after a stop.
  const std::vector<PlatformCall> calls = platform_.calls();
  const auto lastUp = std::find_if(calls.rbegin(), calls.rend(), [](const PlatformCall& call) {
    return call.kind == PlatformCall::kKeyUp;
  });
  const std::vector<std::size_t> finishes = platform_.finishes();
  ASSERT_FALSE(finishes.empty()) << "the stop never waited for the desktop";
  EXPECT_GE(finishes.back(), static_cast<std::size_t>(calls.rend() - lastUp))
      << "the wait came before the key up";
  ASSERT_TRUE(start());
  UdpClient other;
  other.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
  other.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(keys(output()), (std::vector<std::string>{keyDown(kKeyUp), keyUp(kKeyUp),
                                                      keyDown(kKeyUp), keyUp(kKeyUp)}));
}

// The window's stop returns after the slot close, without waiting for the run's threads: the
// wait and the release go on on a thread of their own, which then says the stop is done.
TEST_F(LinkTest, AStopFinishesOnAThreadOfItsOwnAndThenSaysSo) {
  ASSERT_TRUE(start());
  client_.send(port_, {'a', 0x80, 0x00, 0x00, 0x00});
  sync();
  struct Told {
    std::thread::id thread;
    std::vector<std::string> keys;
  };
  std::promise<Told> told;
  slot().stop([&] { told.set_value({std::this_thread::get_id(), keys(output())}); });
  std::future<Told> done = told.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Told result = done.get();
  EXPECT_NE(result.thread, std::this_thread::get_id());
  EXPECT_EQ(result.keys, (std::vector<std::string>{keyDown(kKeyUp), keyUp(kKeyUp)}));
  EXPECT_FALSE(slot().engine().currentRun());
}

// Client 1 holds B, client 2 holds X on the same port; client 2's goodbye lets go of X only,
// and client 2's next press of X presses it again.
TEST_F(LinkTest, AGoodbyeReleasesOnlyWhatItsSenderHolds) {
  ASSERT_TRUE(start());
  UdpClient second;
  client_.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
  sync();
  second.send(port_, {'a', 0x06, 0x00, 0x00, 0x00});
  sync();
  second.send(port_, {'z', 0x00, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(keys(output()),
            (std::vector<std::string>{keyDown(kKeyB), keyDown(kKeyX), keyUp(kKeyX)}));
  client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  sync();
  second.send(port_, {'a', 0x02, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(keys(output()), (std::vector<std::string>{keyDown(kKeyB), keyDown(kKeyX), keyUp(kKeyX),
                                                      keyUp(kKeyB), keyDown(kKeyX)}));
}

// Sixteen senders fill a player's table. R holds A from the start, fifteen others hold X or
// have let go of it again, then newcomers press B. A sender that holds nothing makes room; a
// holder never does: with all sixteen holding, the newcomers' datagrams are dropped, on one
// folded line, until one of them lets go.
TEST_F(LinkTest, AFullSenderTableNeverLetsGoOfAHolder) {
  const auto linesEqualTo = [this](const std::string& wanted) {
    int lines = 0;
    const std::string text = log_.text();
    for (std::size_t at = text.find(wanted); at != std::string::npos;
         at = text.find(wanted, at + 1)) {
      lines += at == 0 || text[at - 1] == '\n' ? 1 : 0;
    }
    return lines;
  };
  for (const bool othersHold : {false, true}) {
    SCOPED_TRACE(othersHold ? "the others hold X" : "the others hold nothing");
    log_.clear();
    ASSERT_TRUE(start());
    const std::string full = line(
        " 16 clients hold buttons: a new client's datagrams are "
        "dropped until one of them lets go\n");
    platform_.clear();
    client_.send(port_, {'a', 0x01, 0x00, 0x00, 0x00});
    std::vector<std::unique_ptr<UdpClient>> others;
    for (int i = 0; i < 15; ++i) {
      // The goodbye of sync() needs a place of its own while the table still has one.
      if (i == 14) {
        sync();
      }
      others.push_back(std::make_unique<UdpClient>());
      others.back()->send(port_, {'a', 0x02, 0x00, 0x00, 0x00});
      if (!othersHold) {
        others.back()->send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
      }
    }
    UdpClient newcomer;
    UdpClient secondNewcomer;
    newcomer.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
    secondNewcomer.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
    newcomer.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
    if (othersHold) {
      ASSERT_TRUE(log_.waitFor(full)) << log_.text();
      EXPECT_EQ(countOf(keyDown(kKeyB)), 0) << "a newcomer got in";
      others.front()->send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
      newcomer.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
    }
    EXPECT_TRUE(eventually([&] { return countOf(keyDown(kKeyB)) == 1; })) << log_.text();
    EXPECT_EQ(countOf(keyUp(kKeyA)), 0) << log_.text();
    EXPECT_EQ(linesEqualTo(full), othersHold ? 1 : 0) << log_.text();
    // R kept its place: its own release lets go of A.
    client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
    EXPECT_TRUE(eventually([&] { return countOf(keyUp(kKeyA)) == 1; })) << log_.text();
    stop();
  }
}

// Y held by two clients pulses until the last of them lets go; the release of the first
// changes nothing, that of the second ends the pulses.
TEST_F(LinkTest, TurboPulsesUntilTheLastClientLetsGo) {
  program_->switches.turbo.rate[0].store(4);  // Y
  program_->switches.turbo.rate[1].store(4);  // B, the clock of this test
  ASSERT_TRUE(start());
  UdpClient second;
  client_.send(port_, {'a', 0x0C, 0x00, 0x00, 0x00});
  ASSERT_TRUE(eventually([&] { return countOf(keyDown(kKeyY)) >= 2; }));
  second.send(port_, {'a', 0x0C, 0x00, 0x00, 0x02});
  client_.send(port_, {'a', 0x04, 0x00, 0x00, 0x00});
  sync();
  const int yDowns = countOf(keyDown(kKeyY));
  ASSERT_TRUE(eventually([&] { return countOf(keyDown(kKeyY)) >= yDowns + 2; }))
      << "Y stopped while the second client still holds it";
  second.send(port_, {'a', 0x04, 0x00, 0x00, 0x02});
  sync();
  const int lastYDowns = countOf(keyDown(kKeyY));
  // Three more pulses of B: turbo passes have run since the release of Y.
  const int bDowns = countOf(keyDown(kKeyB));
  ASSERT_TRUE(eventually([&] { return countOf(keyDown(kKeyB)) >= bDowns + 3; }));
  EXPECT_EQ(countOf(keyDown(kKeyY)), lastYDowns) << "Y is still pulsed after both let go";
  EXPECT_EQ(countOf(keyDown(kKeyY)), countOf(keyUp(kKeyY)));
}

}  // namespace
}  // namespace vorlap::testing
