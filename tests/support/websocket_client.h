#pragma once
// A small WebSocket client of the tests' own, on 127.0.0.1: the upgrade request, masked
// frames of any kind, and the frames the server sends back, with the server's own messages
// to a page (its player's status, a phone's token) noted as they pass. Blocking, one thread
// at a time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlap::testing {

// The HTTP status of a plain request to 127.0.0.1:`port` (GET `path`), and its body.
struct HttpAnswer {
  int status = 0;
  std::string headers;
  std::string body;
};
HttpAnswer httpGet(std::uint16_t port, const std::string& path);
// The same for `request` as it stands, sent at once from the loopback address `source` (host
// order): a request that is not one, or one too large.
HttpAnswer httpRequest(std::uint16_t port, const std::string& request,
                       std::uint32_t source = 0x7F000001);

class WebSocketClient {
 public:
  static constexpr int kText = 0x1;
  static constexpr int kBinary = 0x2;
  static constexpr int kClose = 0x8;
  static constexpr int kPing = 0x9;
  static constexpr int kPong = 0xA;

  struct Frame {
    int opcode = -1;  // -1: the connection ended or nothing came in time
    std::vector<std::uint8_t> payload;
    // For a close frame, its code; 0 without one.
    int closeCode() const;
  };

  WebSocketClient() = default;
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Connects and asks for the upgrade of `path`; the status of the answer (101 when the
  // socket is open), 0 when no answer came within `timeout`.
  int open(std::uint16_t port, const std::string& path,
           std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Before open: the loopback address (host order) the connection comes from, and a receive
  // buffer of `bytes` instead of the system's, for a page that reads slowly or not at all.
  void setSource(std::uint32_t host) { source_ = host; }
  void setReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
  bool sendFrame(int opcode, const std::vector<std::uint8_t>& payload, bool final = true);
  // Bytes as they stand, such as a frame without a mask.
  bool sendRaw(const std::vector<std::uint8_t>& bytes);
  bool sendBinary(const std::vector<std::uint8_t>& payload) { return sendFrame(kBinary, payload); }
  // The next frame the server sends. Pings are answered on the way unless `answerPings` is
  // off, and passed over either way; so are the server's status and token messages, noted.
  Frame read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What the server says first to a socket it opened: 0 once its first status came (the
  // socket plays), the close code of a refusal, -1 when neither came in time.
  int answer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the server's close frame; its code, or -1 when the connection ended without.
  int closeCode(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A close frame of its own (code 1000), as a page's close is.
  void close();
  // The connection dropped without a word, as a phone that leaves the network.
  void drop();
  void setAnswerPings(bool on) { answerPings_ = on; }
  int pingsSeen() const { return pings_; }
  // The status messages seen so far, the last one's player state, and the token the server
  // gave (its hexadecimal digits), empty without one.
  int statusesSeen() const { return statuses_; }
  std::optional<bool> running() const { return running_; }
  const std::string& token() const { return token_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  bool readExactly(std::uint8_t* into, std::size_t size, std::chrono::milliseconds timeout);

  int fd_ = -1;
  std::uint32_t source_ = 0x7F000001;
  int receiveBuffer_ = 0;
  bool answerPings_ = true;
  int pings_ = 0;
  int statuses_ = 0;
  std::optional<bool> running_;
  std::string token_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace vorlap::testing
