#include "tests/support/websocket_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "tests/support/loopback_address.h"
#include "tests/support/websocket_frames.h"

namespace vorlap::testing {

namespace {

// From `host` (host order) unless it is 127.0.0.1; a receive buffer of `receiveBuffer` bytes
// unless it is 0, set before the connection so that the window it offers is that small.
int connectLoopback(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK,
                    int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  // The window is negotiated when the connection is made, so a buffer size set after connect would
  // come too late to keep it small from the start.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  // A server that stops reading fails a send instead of hanging the test.
  const timeval patience{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  if (host != INADDR_LOOPBACK) {
    // Port 0 lets the kernel choose a free source port; only the address is fixed.
    const sockaddr_in from = loopbackAddress(0, host);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  const sockaddr_in address = loopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // Small frames go out at once instead of being held back until earlier data is acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool sendAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the server into a failed send, where SIGPIPE would end the test process.
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads up to the end of the header block; what came after it stays in `rest`.
std::string readHeaders(int fd, std::vector<std::uint8_t>& rest,
                        std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The whole text is searched after each read, so a blank line split between two reads is found.
  // On timeout or end of connection the partial text is returned and `rest` is left as it was.
  while (text.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
      return text;
    }
    char chunk[1024];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  const std::size_t end = text.find("\r\n\r\n") + 4;
  rest.assign(text.begin() + static_cast<std::ptrdiff_t>(end), text.end());
  text.resize(end);
  return text;
}

int statusOf(const std::string& headers) {
  int status = 0;
  // The minor version is matched but not stored, so sscanf reports 1 when the status was read:
  // "HTTP/1.1 404 Not Found" gives 404. Text of another shape gives 0.
  return std::sscanf(headers.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

}  // namespace

HttpAnswer httpGet(std::uint16_t port, const std::string& path) {
  return httpRequest(port,
                     "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

HttpAnswer httpRequest(std::uint16_t port, const std::string& request, std::uint32_t source) {
  HttpAnswer answer;
  const int fd = connectLoopback(port, source);
  if (fd < 0) {
    return answer;
  }
  std::vector<std::uint8_t> rest;
  if (sendAll(fd, request.data(), request.size())) {
    answer.headers = readHeaders(fd, rest, std::chrono::seconds(5));
    answer.status = statusOf(answer.headers);
    answer.body.assign(rest.begin(), rest.end());
    char chunk[4096];
    pollfd watched{fd, POLLIN, 0};
    // The body ends when the server closes, not by a content length; httpGet asks for that with
    // "Connection: close". A server that keeps the connection open costs five seconds of silence
    // before the answer is returned.
    while (::poll(&watched, 1, 5000) > 0) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        break;
      }
      answer.body.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return answer;
}

int WebSocketClient::Frame::closeCode() const {
  // The code is big-endian: 0x03 0xE8 is 3 * 256 + 232 = 1000.
  return payload.size() >= 2 ? (payload[0] << 8) | payload[1] : 0;
}

WebSocketClient::~WebSocketClient() {
  drop();
}

int WebSocketClient::open(std::uint16_t port, const std::string& path,
                          std::chrono::milliseconds timeout) {
  drop();
  fd_ = connectLoopback(port, source_, receiveBuffer_);
  if (fd_ < 0) {
    return 0;
  }
  const std::string request =
      "GET " + path +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  if (!sendAll(fd_, request.data(), request.size())) {
    drop();
    return 0;
  }
  // The server may send its first frames right behind the header block; they land in pending_,
  // where the next read finds them.
  const int status = statusOf(readHeaders(fd_, pending_, timeout));
  if (status != 101) {
    drop();
  }
  return status;
}

bool WebSocketClient::sendFrame(int opcode, const std::vector<std::uint8_t>& payload, bool final) {
  if (fd_ < 0) {
    return false;
  }
  // The fixed seed gives the same sequence of masks in each run. The generator is shared by all
  // clients, so a mask depends on how many frames were sent before.
  static std::mt19937 random(12345);
  std::array<std::uint8_t, 4> key;
  for (std::uint8_t& byte : key) {
    byte = static_cast<std::uint8_t>(random());
  }
  const std::vector<std::uint8_t> frame = pageFrame(opcode, payload, key, true, final);
  return sendAll(fd_, frame.data(), frame.size());
}

bool WebSocketClient::sendRaw(const std::vector<std::uint8_t>& bytes) {
  return fd_ >= 0 && sendAll(fd_, bytes.data(), bytes.size());
}

bool WebSocketClient::readExactly(std::uint8_t* into, std::size_t size,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Nothing is taken from pending_ until all `size` bytes are there. A call that runs out of time
  // leaves what has arrived for the next one.
  while (pending_.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{fd_, POLLIN, 0};
    if (fd_ < 0 || left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    std::uint8_t chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      return false;
    }
    pending_.insert(pending_.end(), chunk, chunk + got);
  }
  std::memcpy(into, pending_.data(), size);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  return true;
}

WebSocketClient::Frame WebSocketClient::read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Frame frame;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::uint8_t head[2];
    if (left.count() <= 0 || !readExactly(head, 2, left)) {
      return frame;
    }
    // The low seven bits are the length itself up to 125; 126 announces two length bytes and 127
    // eight, big-endian. So 126, 0x01, 0x2C means 300 bytes.
    std::uint64_t size = head[1] & 0x7F;
    if (size >= 126) {
      std::uint8_t longer[8];
      const std::size_t width = size == 126 ? 2 : 8;
      if (!readExactly(longer, width, timeout)) {
        return frame;
      }
      size = 0;
      for (std::size_t i = 0; i < width; ++i) {
        size = (size << 8) | longer[i];
      }
    }
    frame.payload.resize(size);
    if (size > 0 && !readExactly(frame.payload.data(), size, timeout)) {
      return Frame{};
    }
    // The final bit is dropped, so the pieces of a fragmented message come back as separate
    // frames, the later ones with opcode 0.
    frame.opcode = head[0] & 0x0F;
    if (frame.opcode == kPing) {
      ++pings_;
      if (answerPings_) {
        sendFrame(kPong, frame.payload);
      }
      continue;
    }
    // The marker, the opcode and the exact length must all fit; any other binary message goes to
    // the caller. Of the two bytes after the 's' only the last is used, nonzero meaning running.
    if (frame.opcode == kBinary && frame.payload.size() == 3 && frame.payload[0] == 's') {
      ++statuses_;
      running_ = frame.payload[2] != 0;
      continue;
    }
    if (frame.opcode == kBinary && frame.payload.size() == 17 && frame.payload[0] == 't') {
      static constexpr char kDigits[] = "0123456789abcdef";
      token_.clear();
      // Sixteen bytes follow the marker and become 32 digits, high half first: 0x3F adds "3f". A
      // later token replaces the earlier one.
      for (std::size_t i = 1; i < frame.payload.size(); ++i) {
        token_ += kDigits[frame.payload[i] >> 4];
        token_ += kDigits[frame.payload[i] & 0xF];
      }
      continue;
    }
    return frame;
  }
}

int WebSocketClient::answer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int before = statuses_;
  // The counter runs on over the client's whole life, so it is compared with its value at entry.
  // Frames other than a close that arrive meanwhile are discarded.
  while (statuses_ == before) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return -1;
    }
    // A status ends the read at once only when it is followed by something; a short read
    // lets the loop look at the count again.
    const Frame frame = read(std::min(left, std::chrono::milliseconds(50)));
    if (frame.opcode == kClose) {
      return frame.closeCode();
    }
    // Gives up at once only for a client without a socket; a slice that merely ran out goes round
    // again.
    if (frame.opcode < 0 && fd_ < 0) {
      return -1;
    }
  }
  return 0;
}

int WebSocketClient::closeCode(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Other frames are read and thrown away until the close comes. Once the time is used up, read
    // returns opcode -1, which ends the loop.
    const Frame frame = read(left);
    if (frame.opcode == kClose) {
      return frame.closeCode();
    }
    if (frame.opcode < 0) {
      return -1;
    }
  }
}

void WebSocketClient::close() {
  // Only sends the frame (0x03E8 is 1000). The socket stays open, so closeCode can still read the
  // server's reply; drop releases it.
  sendFrame(kClose, {0x03, 0xE8});
}

void WebSocketClient::drop() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Leftover bytes must not be taken for the start of the next connection's frames. Calling this
  // without a connection does no harm, as open and the destructor rely on.
  pending_.clear();
}

}  // namespace vorlap::testing
