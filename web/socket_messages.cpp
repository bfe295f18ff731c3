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

}  // namespace

bool MessageRate::take() {
  const auto now = clock_();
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
  pongSeen_ = false;
  if (closeReason_ != nullptr) {
    return FrameAction{FrameAction::kPeerClose, 0};
  }
  if ((bits & kReserved) != 0) {
    return close(kCloseProtocolError, "a frame the protocol does not allow");
  }
  const int opcode = bits & kOpcode;
  const bool final = (bits & kFinal) != 0;
  if (opcode >= kCloseFrame && (!final || length > kLargestControl)) {
    return close(kCloseProtocolError, "a frame the protocol does not allow");
  }
  switch (opcode) {
    case kText:
      return close(kCloseUnsupportedData, "a text message");
    case kBinary:
    case kContinuation:
      if ((opcode == kBinary) == inMessage_) {
        return close(kCloseProtocolError, "a frame the protocol does not allow");
      }
      if (length > kLargestMessage - (opcode == kBinary ? 0 : length_)) {
        return close(kCloseTooBig, "a message over 64 bytes");
      }
      if (opcode == kBinary) {
        length_ = 0;
      }
      if (length > 0) {
        std::memcpy(message_.data() + length_, data, length);
      }
      length_ += length;
      inMessage_ = !final;
      if (final) {
        if (rate_.take()) {
          deliver_(message_.data(), length_);
        } else {
          ++dropped_;
        }
      }
      return {};
    case kCloseFrame:
      return FrameAction{FrameAction::kPeerClose, 0};
    case kPing:
      return FrameAction{FrameAction::kPong, 0};
    case kPongFrame:
      pongSeen_ = true;
      return {};
    default:
      return close(kCloseProtocolError, "a frame the protocol does not allow");
  }
}

}  // namespace vorlap::web
