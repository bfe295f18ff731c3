// The phone page's message handler under arbitrary frames: WebSocket frames of any kind,
// length, fragmentation and masking from three sockets and a UDP client on one player, time
// going on between them and the message limit's held-back messages going through when due. Besides
// the sanitizers' checks, its property: once every socket has ended (its release, as its close
// does) and the UDP client has sent all-released and a goodbye, nothing is held down and no pointer
// motion runs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/program.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/nothing_held.h"
#include "log/event_log.h"
#include "net/pad_packet.h"
#include "net/sender_id.h"
#include "platform/recording_platform.h"
#include "web/socket_messages.h"

namespace {

using namespace vorlap;
using fuzz::Input;

constexpr int kSockets = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    eventLog().setEchoToStderr(false);
    return true;
  }();
  static_cast<void>(quiet);
  RecordingPlatform platform;
  Program program(platform);
  PlayerSlot& slot = program.player1;
  const SenderId udp = SenderId::udp(0x0100007F, 0x1234);

  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<SenderId> senders;
  std::vector<std::unique_ptr<web::SocketMessages>> sockets;
  std::vector<bool> ended;
  for (int i = 0; i < kSockets; ++i) {
    // The first socket has the UDP client's address and port: only the transport tells them
    // apart.
    senders.push_back(SenderId::stream(0x0100007F, static_cast<std::uint16_t>(0x1234 + i)));
    const SenderId sender = senders.back();
    sockets.push_back(std::make_unique<web::SocketMessages>(
        [&slot, sender](const std::uint8_t* bytes, std::size_t length) {
          // As the slot engine's deliver hands it on: a message longer than a datagram is
          // dropped like an oversized datagram.
          if (length <= kPacketSize) {
            slot.engine().deliver(bytes, length, sender);
          }
        },
        [&now] { return now; }));
    ended.push_back(false);
  }

  Input input(data, size);
  while (!input.empty()) {
    const std::uint8_t op = input.next();
    const int socket = op % (kSockets + 1);
    if (op / 4 % 8 == 7) {
      // Time goes on, and what the message limit held back goes through when it is due, as
      // the server's loop does.
      now += std::chrono::milliseconds(input.next() * 8);
      for (int i = 0; i < kSockets; ++i) {
        const auto due = sockets[i]->due();
        if (!ended[i] && due && *due <= now) {
          sockets[i]->flush();
        }
      }
      continue;
    }
    const int bits = input.next();
    const std::size_t length = input.next() % 80;
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 0; i < length; ++i) {
      payload.push_back(input.next());
    }
    if (socket == kSockets) {
      // The UDP client: a datagram of at most five bytes.
      if (!payload.empty()) {
        slot.engine().deliver(payload.data(), std::min<std::size_t>(payload.size(), kPacketSize),
                              udp);
      }
      continue;
    }
    if (ended[socket]) {
      continue;
    }
    // As the server reads a frame: its header first, with the mask bit the fuzzer chose.
    web::FrameAction action = sockets[socket]->header(bits, (op & 0x80) == 0, payload.size());
    if (action.kind == web::FrameAction::kKeep) {
      action = sockets[socket]->frame(bits, payload.data(), payload.size());
    }
    if (action.kind == web::FrameAction::kClose || action.kind == web::FrameAction::kPeerClose) {
      slot.senderGone(senders[socket]);
      ended[socket] = true;
    }
  }

  for (int socket = 0; socket < kSockets; ++socket) {
    if (!ended[socket]) {
      slot.senderGone(senders[socket]);
    }
  }
  const std::uint8_t allUp[kPacketSize] = {kButtonPacket, 0, 0, 0, 0};
  const std::uint8_t goodbye[1] = {kDisconnectPacket};
  slot.engine().deliver(allUp, sizeof allUp, udp);
  slot.engine().deliver(goodbye, sizeof goodbye, udp);
  fuzz::abortIfAnythingHeld(platform, program, "every socket ended");
  return 0;
}
