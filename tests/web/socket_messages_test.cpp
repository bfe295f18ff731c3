// What a page's socket does with each frame: datagrams, and the limits that close it.

#include "web/socket_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlap::web {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The final-fragment bit of a WebSocket frame's first byte; the low four bits are the opcode. kFin
// | 0x2 = 0x82 is a whole binary message, 0x2 alone the start of a fragmented one, and 0x0 a
// continuation.
constexpr int kFin = 0x80;

// Feeds single frames to one SocketMessages under a clock that moves only when a test changes
// now_, and keeps a copy of each delivered message.
class SocketMessagesTest : public ::testing::Test {
 protected:
  FrameAction frame(int bits, const Bytes& data) {
    return messages_.frame(bits, data.data(), data.size());
  }

  // now_ and delivered_ are declared before messages_, whose callbacks use them, so they are built
  // first and destroyed last.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::vector<Bytes> delivered_;
  SocketMessages messages_{[this](const std::uint8_t* bytes, std::size_t length) {
                             delivered_.emplace_back(bytes, bytes + length);
                           },
                           [this] { return now_; }};
};

TEST_F(SocketMessagesTest, EachBinaryMessageIsOneDatagram) {
  EXPECT_EQ(frame(kFin | 0x2, {'a', 0x80, 0, 0, 0}).kind, FrameAction::kKeep);
  // In fragments: one datagram once the last one is in.
  EXPECT_EQ(frame(0x2, {'a', 0x01}).kind, FrameAction::kKeep);
  // The opening fragment is kept but not delivered, so the count stays at one.
  EXPECT_TRUE(delivered_.size() == 1);
  EXPECT_EQ(frame(kFin | 0x0, {0, 0, 0}).kind, FrameAction::kKeep);
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0], (Bytes{'a', 0x80, 0, 0, 0}));
  EXPECT_EQ(delivered_[1], (Bytes{'a', 0x01, 0, 0, 0}));
}

// Each frame goes through header() before its payload is read, as the server does.
TEST_F(SocketMessagesTest, FramesThatCloseTheSocket) {
  struct Frame {
    int bits;
    Bytes data;
    bool masked = true;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"text", {{kFin | 0x1, {'h', 'i'}}}, kCloseUnsupportedData},
      {"65 bytes", {{kFin | 0x2, Bytes(65, 'a')}}, kCloseTooBig},
      {"65 bytes in fragments", {{0x2, Bytes(40, 'a')}, {kFin | 0x0, Bytes(25, 0)}}, kCloseTooBig},
      {"a continuation without a start", {{kFin | 0x0, {'a'}}}, kCloseProtocolError},
      {"a reserved bit", {{kFin | 0x40 | 0x2, {'a'}}}, kCloseProtocolError},
      {"a fragmented ping", {{0x9, {}}}, kCloseProtocolError},
      {"a ping of 126 bytes", {{kFin | 0x9, Bytes(126, 'p')}}, kCloseProtocolError},
      {"an unknown opcode", {{kFin | 0x3, {'a'}}}, kCloseProtocolError},
      {"no mask", {{kFin | 0x2, {'a', 0x01, 0, 0, 0}, false}}, kCloseProtocolError},
      {"a second frame without a mask",
       {{0x2, {'a'}}, {kFin | 0x0, {0x01, 0, 0, 0}, false}},
       kCloseProtocolError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketMessages messages([](const std::uint8_t*, std::size_t) { FAIL() << "delivered"; },
                            [this] { return now_; });
    FrameAction action;
    for (const Frame& f : c.frames) {
      action = messages.header(f.bits, f.masked, f.data.size());
      if (action.kind != FrameAction::kKeep) {
        break;
      }
      action = messages.frame(f.bits, f.data.data(), f.data.size());
    }
    EXPECT_EQ(action.kind, FrameAction::kClose);
    EXPECT_EQ(action.code, c.code);
    EXPECT_NE(messages.closeReason(), nullptr);
    // Whatever follows is not read any more.
    EXPECT_EQ(messages.header(kFin | 0x2, true, 5).kind, FrameAction::kPeerClose);
  }
}

TEST_F(SocketMessagesTest, SixtyFourBytesStillGoThrough) {
  EXPECT_EQ(frame(kFin | 0x2, Bytes(64, 'a')).kind, FrameAction::kKeep);
  EXPECT_EQ(delivered_.size(), 1u);
}

TEST_F(SocketMessagesTest, PingsAndPongs) {
  EXPECT_EQ(frame(kFin | 0x9, {1, 2}).kind, FrameAction::kPong);
  EXPECT_EQ(frame(kFin | 0xA, {}).kind, FrameAction::kPongSeen);
  // The payload is the close status in network byte order: 0x03E8 = 1000, a normal closure.
  EXPECT_EQ(frame(kFin | 0x8, {0x03, 0xE8}).kind, FrameAction::kPeerClose);
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(SocketMessagesTest, AThousandMessagesASecondAndNoMore) {
  const Bytes button{'a', 0x80, 0, 0, 0};
  for (std::size_t i = 0; i < MessageRate::kMessages; ++i) {
    ASSERT_EQ(frame(kFin | 0x2, button).kind, FrameAction::kKeep) << i;
    now_ += std::chrono::microseconds(500);
  }
  // The accepted messages came at 0, 0.5, ... 499.5 ms, so at 500 ms all of them still lie within
  // the last second.
  EXPECT_EQ(frame(kFin | 0x2, button).kind, FrameAction::kDropped);
  EXPECT_EQ(delivered_.size(), MessageRate::kMessages);
  // A second after the first two went through, two more may.
  now_ += std::chrono::microseconds(500750);
  // The clock stands at 1000.75 ms. The messages from 0 and 0.5 ms are over a second old, the one
  // from 1 ms is 999.75 ms old, so two places are free. The message dropped at 500 ms took none,
  // or only one would be.
  EXPECT_EQ(frame(kFin | 0x2, button).kind, FrameAction::kKeep);
  EXPECT_EQ(frame(kFin | 0x2, button).kind, FrameAction::kKeep);
  EXPECT_EQ(frame(kFin | 0x2, button).kind, FrameAction::kDropped);
}

// Over the limit nothing that changes what the socket holds is lost: repeats are dropped, a
// change waits, the latest of each kind, and goes through once the second allows.
TEST_F(SocketMessagesTest, OverTheLimitTheLatestStateOfEachKindWaits) {
  const Bytes pressed{'a', 0x01, 0, 0, 0};
  const Bytes released{'a', 0, 0, 0, 0};
  const Bytes stick{'b', 10, 20, 0, 0};
  for (std::size_t i = 0; i < MessageRate::kMessages; ++i) {
    frame(kFin | 0x2, pressed);
  }
  EXPECT_FALSE(messages_.due());
  EXPECT_EQ(frame(kFin | 0x2, pressed).kind, FrameAction::kDropped);
  EXPECT_FALSE(messages_.due()) << "a repeat needs no wait";
  EXPECT_EQ(frame(kFin | 0x2, released).kind, FrameAction::kDropped);
  EXPECT_EQ(frame(kFin | 0x2, stick).kind, FrameAction::kDropped);
  EXPECT_EQ(frame(kFin | 0x2, pressed).kind, FrameAction::kDropped);
  EXPECT_EQ(frame(kFin | 0x2, released).kind, FrameAction::kDropped);
  ASSERT_TRUE(messages_.due());
  EXPECT_EQ(*messages_.due(), now_ + MessageRate::kWindow);
  messages_.flush();
  EXPECT_EQ(delivered_.size(), MessageRate::kMessages) << "nothing before its time";
  now_ += MessageRate::kWindow;
  messages_.flush();
  ASSERT_EQ(delivered_.size(), MessageRate::kMessages + 2);
  EXPECT_EQ(delivered_[MessageRate::kMessages], stick);
  EXPECT_EQ(delivered_[MessageRate::kMessages + 1], released);
  EXPECT_FALSE(messages_.due());
}

// A page's pings and pongs take their place in the limit: a ping over it gets no pong, and
// the messages after a thousand pings wait for the second.
TEST_F(SocketMessagesTest, PingsAndPongsCountTowardTheLimit) {
  for (std::size_t i = 0; i < MessageRate::kMessages / 2; ++i) {
    ASSERT_EQ(frame(kFin | 0x9, {}).kind, FrameAction::kPong) << i;
    ASSERT_EQ(frame(kFin | 0xA, {}).kind, FrameAction::kPongSeen) << i;
  }
  EXPECT_EQ(frame(kFin | 0x9, {}).kind, FrameAction::kDropped);
  EXPECT_EQ(frame(kFin | 0xA, {}).kind, FrameAction::kPongSeen) << "still a sign of life";
  EXPECT_EQ(frame(kFin | 0x2, {'a', 0x01, 0, 0, 0}).kind, FrameAction::kDropped);
  EXPECT_TRUE(delivered_.empty());
  now_ += MessageRate::kWindow;
  EXPECT_EQ(frame(kFin | 0x9, {}).kind, FrameAction::kPong);
  EXPECT_EQ(delivered_.size(), 1u) << "the waiting press goes first";
}

}  // namespace
}  // namespace vorlap::web
