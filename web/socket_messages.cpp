/*
 * Turns the frames of one socket into whole datagrams. Each call of frame checks the frame,
 * gathers its payload in message_ and, at the final fragment, asks rate_ before handing the bytes
 * to deliver_ within the same call. The returned action tells the caller what to send and whether
 * to end. A broken rule sets closeReason_, and from then on each frame gets kPeerClose.
 */
#include "web/socket_messages.h"

#include <cstring>

namespace vorlap::web {

namespace {

constexpr int kFinal = 0x80;
constexpr int kReserved = 0x70;
constexpr int kOpcode = 0x0F;

enum Opcode {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kCloseFrame = 0x8,
  kPing = 0x9,
  kPongFrame = 0xA,
};

// Control frames carry at most this much, and are never fragmented.
constexpr std::size_t kLargestControl = 125;
constexpr const char* kNotAllowed = "a frame the protocol does not allow";

}  // namespace

bool MessageRate::take() {
  const auto now = clock_();
  // Once the ring is full, taken_[next_] is the oldest time. If that is 0 s, a message at 0.9 s is
  // refused, unrecorded, and one at exactly 1 s replaces it.
  if (count_ == kMessages) {
    if (now - taken_[next_] < kWindow) {
      return false;
    }
  } else {
    ++count_;
  }
  taken_[next_] = now;
  next_ = (next_ + 1) % kMessages;
  return true;
}

SocketMessages::SocketMessages(Deliver deliver, Clock clock)
    : deliver_(std::move(deliver)), rate_(std::move(clock)) {}

FrameAction SocketMessages::close(std::uint16_t code, const char* reason) {
  closeReason_ = reason;
  return FrameAction{FrameAction::kClose, code};
}

FrameAction SocketMessages::frame(int bits, const std::uint8_t* data, std::size_t length) {
  if (closeReason_ != nullptr) {
    return FrameAction{FrameAction::kPeerClose, 0};
  }
  if ((bits & kReserved) != 0) {
    return close(kCloseProtocolError, kNotAllowed);
  }
  const int opcode = bits & kOpcode;
  const bool final = (bits & kFinal) != 0;
  if (opcode >= kCloseFrame && (!final || length > kLargestControl)) {
    return close(kCloseProtocolError, kNotAllowed);
  }
  switch (opcode) {
    case kText:
      return close(kCloseUnsupportedData, "a text message");
    case kBinary:
    case kContinuation: {
      // A binary frame starts a message, a continuation goes on with one.
      if ((opcode == kBinary) == inMessage_) {
        // Reached by a binary frame inside an open message, or by a continuation with none open.
        return close(kCloseProtocolError, kNotAllowed);
      }
      const std::size_t before = opcode == kBinary ? 0 : length_;
      // length_ never exceeds 64, so this subtraction cannot wrap as a sum could: with 40 bytes
      // held, 24 more fit and 25 close the socket.
      if (length > kLargestMessage - before) {
        return close(kCloseTooBig, "a message over 64 bytes");
      }
      if (length > 0) {
        std::memcpy(message_.data() + before, data, length);
      }
      length_ = before + length;
      inMessage_ = !final;
      if (!final || length_ == 0) {
        return {};
      }
      if (!rate_.take()) {
        return FrameAction{FrameAction::kDropped, 0};
      }
      deliver_(message_.data(), length_);
      return {};
    }
    case kCloseFrame:
      return FrameAction{FrameAction::kPeerClose, 0};
    case kPing:
      return FrameAction{FrameAction::kPong, 0};
    case kPongFrame:
      return FrameAction{FrameAction::kPongSeen, 0};
    default:
      return close(kCloseProtocolError, kNotAllowed);
  }
}

}  // namespace vorlap::web
