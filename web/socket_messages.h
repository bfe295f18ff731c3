#pragma once
// What a page's socket does with each frame the WebSocket layer hands over: binary messages
// become datagrams, within the limits that keep one socket from hurting the others. Runs on
// the socket's one thread; a socket whose message breaks a limit is closed, and only it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorlap::web {

// Close codes of the WebSocket protocol this server sends.
constexpr std::uint16_t kCloseGoingAway = 1001;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseUnsupportedData = 1003;
constexpr std::uint16_t kCloseTooBig = 1009;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Keeps at most kMessages in any kWindow: a message goes through when fewer than kMessages
// went through in the kWindow before it.
class MessageRate {
 public:
  static constexpr std::size_t kMessages = 1000;
  static constexpr std::chrono::seconds kWindow{1};

  explicit MessageRate(Clock clock) : clock_(std::move(clock)) {}
  bool take();

 private:
  Clock clock_;
  // The times of the latest kMessages taken, oldest at next_ once the ring is full.
  std::array<std::chrono::steady_clock::time_point, kMessages> taken_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

struct FrameAction {
  enum Kind {
    kKeep,       // go on reading
    kPong,       // answer the ping with a pong carrying its payload, and go on
    kPongSeen,   // the peer answered a ping: it is alive
    kDropped,    // a whole message came faster than MessageRate allows and was dropped
    kClose,      // send a close frame with `code` and end the socket
    kPeerClose,  // the peer closed; end the socket
  };
  Kind kind = kKeep;
  std::uint16_t code = 0;
};

class SocketMessages {
 public:
  // A whole binary message of 1 to kLargestMessage bytes, as one datagram.
  using Deliver = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
  static constexpr std::size_t kLargestMessage = 64;

  SocketMessages(Deliver deliver, Clock clock);

  // One frame: `bits` is its first byte (FIN, reserved bits, opcode), `data` its unmasked
  // payload. A binary message may come in fragments; a text frame, a message over
  // kLargestMessage bytes or a frame the protocol does not allow closes the socket. An
  // empty message carries no datagram and is passed over.
  FrameAction frame(int bits, const std::uint8_t* data, std::size_t length);

  // Why the socket was closed, for the log; nullptr while it is open.
  const char* closeReason() const { return closeReason_; }

 private:
  FrameAction close(std::uint16_t code, const char* reason);

  Deliver deliver_;
  MessageRate rate_;
  std::array<std::uint8_t, kLargestMessage> message_{};
  std::size_t length_ = 0;
  bool inMessage_ = false;
  const char* closeReason_ = nullptr;
};

}  // namespace vorlap::web
