/*
 * Checks the WebSocket frames of one page's socket, joins fragments into messages of at most 64
 * bytes and passes them on under a message rate. The caller gives a frame's start to header() and,
 * on kKeep, its payload to frame(); both apply breach(). Whole messages go to message(), which
 * sends or holds them, and flush() sends the held ones as the rate frees places. Once close() has
 * set a reason, later frames yield kPeerClose.
 */
#include "web/socket_messages.h"

#include <algorithm>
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
  // In a full ring next_ is the oldest time. With 1000 taken and the oldest at 0 ms, a message at
  // 999 ms is refused and leaves the ring as it was; one at 1000 ms takes the oldest's place.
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

std::chrono::steady_clock::time_point MessageRate::nextFree() const {
  const auto now = clock_();
  return count_ < kMessages ? now : std::max(now, taken_[next_] + kWindow);
}

bool SocketMessages::Message::same(const std::uint8_t* other, std::size_t size) const {
  return length == size && std::memcmp(bytes.data(), other, size) == 0;
}

SocketMessages::SocketMessages(Deliver deliver, Clock clock)
    : deliver_(std::move(deliver)), rate_(std::move(clock)) {}

FrameAction SocketMessages::close(std::uint16_t code, const char* reason) {
  closeReason_ = reason;
  return FrameAction{FrameAction::kClose, code};
}

std::optional<FrameAction> SocketMessages::breach(int bits, std::uint64_t length) {
  if ((bits & kReserved) != 0) {
    return close(kCloseProtocolError, kNotAllowed);
  }
  const int opcode = bits & kOpcode;
  // Opcodes from 0x8 up are control frames: a first byte of 0x09, a ping without the final bit, is
  // refused, while 0x89 passes with up to 125 bytes.
  if (opcode >= kCloseFrame && ((bits & kFinal) == 0 || length > kLargestControl)) {
    return close(kCloseProtocolError, kNotAllowed);
  }
  switch (opcode) {
    case kText:
      return close(kCloseUnsupportedData, "a text message");
    case kBinary:
    case kContinuation: {
      // A binary frame starts a message, a continuation goes on with one.
      if ((opcode == kBinary) == inMessage_) {
        return close(kCloseProtocolError, kNotAllowed);
      }
      const std::size_t before = opcode == kBinary ? 0 : length_;
      // `before` is at most 64, so the subtraction cannot wrap. After a fragment of 40 bytes, 24
      // more pass and 25 close the socket.
      if (length > kLargestMessage - before) {
        return close(kCloseTooBig, "a message over 64 bytes");
      }
      return std::nullopt;
    }
    case kCloseFrame:
    case kPing:
    case kPongFrame:
      return std::nullopt;
    default:
      return close(kCloseProtocolError, kNotAllowed);
  }
}

FrameAction SocketMessages::header(int bits, bool masked, std::uint64_t length) {
  if (closeReason_ != nullptr) {
    return FrameAction{FrameAction::kPeerClose, 0};
  }
  if (!masked) {
    return close(kCloseProtocolError, "a frame without a mask");
  }
  return breach(bits, length).value_or(FrameAction{});
}

FrameAction SocketMessages::frame(int bits, const std::uint8_t* data, std::size_t length) {
  if (closeReason_ != nullptr) {
    return FrameAction{FrameAction::kPeerClose, 0};
  }
  // Checked here as well as in header(), so the copy below stays within message_ whatever the
  // caller did before.
  if (const std::optional<FrameAction> broken = breach(bits, length)) {
    return *broken;
  }
  switch (bits & kOpcode) {
    case kBinary:
    case kContinuation: {
      const std::size_t before = (bits & kOpcode) == kBinary ? 0 : length_;
      if (length > 0) {
        std::memcpy(message_.data() + before, data, length);
      }
      // A ping between two fragments takes another case and leaves length_ and inMessage_ alone,
      // so the next continuation still lands behind the first part.
      length_ = before + length;
      inMessage_ = (bits & kFinal) == 0;
      if (inMessage_ || length_ == 0) {
        return {};
      }
      return message(message_.data(), length_);
    }
    case kCloseFrame:
      return FrameAction{FrameAction::kPeerClose, 0};
    case kPing:
      flush();
      return rate_.take() ? FrameAction{FrameAction::kPong, 0}
                          : FrameAction{FrameAction::kDropped, 0};
    default:
      // A pong: alive, whether or not the rate had room for it.
      flush();
      rate_.take();
      return FrameAction{FrameAction::kPongSeen, 0};
  }
}

void SocketMessages::send(const std::uint8_t* bytes, std::size_t length) {
  // Needs at least the kind byte; frame() sees to that by passing over empty messages.
  Message& last = last_[bytes[0]];
  std::memcpy(last.bytes.data(), bytes, length);
  last.length = length;
  deliver_(bytes, length);
}

FrameAction SocketMessages::message(const std::uint8_t* bytes, std::size_t length) {
  flush();
  // held_ is tested before the rate, so that a new message cannot overtake one still held after
  // flush().
  if (held_.empty() && rate_.take()) {
    send(bytes, length);
    return {};
  }
  const std::uint8_t kind = bytes[0];
  const auto waiting = std::find_if(held_.begin(), held_.end(),
                                    [kind](const Message& m) { return m.bytes[0] == kind; });
  if (waiting != held_.end()) {
    // A repeat of the held message keeps its place. A new value removes the held one and, unless
    // it equals what was last sent, joins at the end, so held_ has at most one entry per kind.
    if (waiting->same(bytes, length)) {
      return FrameAction{FrameAction::kDropped, 0};
    }
    held_.erase(waiting);
  }
  // Back to what went through last: nothing needs to wait.
  const auto last = last_.find(kind);
  if (last != last_.end() && last->second.same(bytes, length)) {
    return FrameAction{FrameAction::kDropped, 0};
  }
  Message change;
  std::memcpy(change.bytes.data(), bytes, length);
  change.length = length;
  held_.push_back(change);
  return FrameAction{FrameAction::kDropped, 0};
}

std::optional<std::chrono::steady_clock::time_point> SocketMessages::due() const {
  if (held_.empty()) {
    return std::nullopt;
  }
  return rate_.nextFree();
}

void SocketMessages::flush() {
  std::size_t sent = 0;
  while (sent < held_.size() && rate_.take()) {
    // A copy: delivering may not touch held_, but the entry is erased below.
    const Message change = held_[sent++];
    send(change.bytes.data(), change.length);
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent));
}

}  // namespace vorlap::web
