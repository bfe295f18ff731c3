#pragma once
// What a page's socket does with each frame it reads: binary messages become datagrams,
// within the limits that keep one socket from hurting the others. Runs on the server's one
// thread; a socket whose frame breaks a limit is closed, and only it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vorlap::web {

// Close codes of the WebSocket protocol this server sends.
constexpr std::uint16_t kCloseNormal = 1000;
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
  // When the next message may go through: now, or the end of the window of the oldest one.
  std::chrono::steady_clock::time_point nextFree() const;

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
    kDropped,    // over the message limit: a repeat dropped, a ping not answered, or a change
                 // held back until due()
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

  // A frame's header, before its payload is read: `bits` is its first byte (FIN, reserved
  // bits, opcode), `masked` its mask bit, `length` its payload's length. kKeep: read the
  // payload and hand it to frame(). kClose when the header alone breaks a rule: a frame
  // without a mask, a text frame, a message over kLargestMessage bytes, a control frame that
  // is long or fragmented, a frame the protocol does not allow.
  FrameAction header(int bits, bool masked, std::uint64_t length);

  // One frame, with its unmasked payload. A binary message may come in fragments; an empty
  // message carries no datagram and is passed over. Every message, ping and pong counts
  // toward MessageRate. Over it, a message that repeats what its kind (its first byte) last
  // carried is dropped, and one that changes it is held back, the latest of each kind, to go
  // through once the rate allows (due(), flush()): so the socket's last state always arrives.
  // A ping over it is not answered.
  FrameAction frame(int bits, const std::uint8_t* data, std::size_t length);

  // When the held-back messages may go through; nullopt while none waits.
  std::optional<std::chrono::steady_clock::time_point> due() const;
  // Delivers the held-back messages that the rate lets through now, in the order of their
  // latest change.
  void flush();

  // Why the socket was closed, for the log; nullptr while it is open.
  const char* closeReason() const { return closeReason_; }

 private:
  struct Message {
    std::array<std::uint8_t, kLargestMessage> bytes{};
    std::size_t length = 0;
    bool same(const std::uint8_t* other, std::size_t size) const;
  };

  // The rules a frame's first byte and length must keep, whatever its payload.
  std::optional<FrameAction> breach(int bits, std::uint64_t length);
  FrameAction close(std::uint16_t code, const char* reason);
  FrameAction message(const std::uint8_t* bytes, std::size_t length);
  void send(const std::uint8_t* bytes, std::size_t length);

  Deliver deliver_;
  MessageRate rate_;
  std::array<std::uint8_t, kLargestMessage> message_{};
  std::size_t length_ = 0;
  bool inMessage_ = false;
  const char* closeReason_ = nullptr;
  // What each kind carried last, and the changes held back, the oldest change first.
  std::map<std::uint8_t, Message> last_;
  std::vector<Message> held_;
};

}  // namespace vorlap::web
