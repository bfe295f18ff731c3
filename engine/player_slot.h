#pragma once
// PlayerSlot: one player of VorlapWin. The network side is the shared slot engine; this adds
// the five-byte datagram kinds with their change tests, the disconnect datagram, and the
// player's mapper. Exactly two exist for the life of the program.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/slot_engine.h"
#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"
#include "net/pad_packet.h"

namespace vorlap {

constexpr std::size_t kReceiveBufferSize = 1024;

// Called by the presence listener for each accepted client with its dotted address: the
// tray icon's connection notice.
using ConnectionNotice = void (*)(const char* address);

class PlayerSlot final : private SlotHooks {
 public:
  // Player 1 (device 1) or 2 (device 2), mapping through `assist` with the configuration's
  // press tables.
  PlayerSlot(int player, Platform& platform, MouseAssist& assist, const PressTables& tables,
             const Switches& switches);
  PlayerSlot(const PlayerSlot&) = delete;
  PlayerSlot& operator=(const PlayerSlot&) = delete;

  SlotEngine& engine() { return engine_; }
  ButtonMapper& mapper() { return mapper_; }
  void setConnectionNotice(ConnectionNotice notice) { notice_.store(notice); }

  // The slot engine's start with the port and log prefix set on it; true when both sockets
  // were set up.
  bool start() { return engine_.start(); }
  // The slot close, then, once the run's threads have ended (1 s at most, long enough for a
  // tap in progress to finish), the release of whatever the player's output still holds, so
  // that no datagram or turbo pulse can press a key again after it. The buttons held go out
  // of the previous copy with their release: after a restart they are pressed afresh.
  void close();

  // What the receive loop does with one datagram of `length` bytes from `sender`: the bytes
  // go into the receive buffer (a shorter one keeps the rest of the buffer); a kind whose
  // payload differs from its previous copy goes to its handler and becomes the new copy. A
  // disconnect datagram ends `run`'s presence connection (none without a run) and lets go
  // of what that sender held. Runs on the receive loop alone.
  void receive(const std::uint8_t* bytes, std::size_t length, const Sender& sender, SlotRun* run);

 private:
  void datagram(SlotRun& run, const std::uint8_t* bytes, std::size_t length,
                const Sender& sender) override {
    receive(bytes, length, sender, &run);
  }
  void connectionAccepted(const std::string& address) override;
  TurboFlags& turboFlags() override { return mapper_.turbo(); }
  void turboKey(int face, bool down) override { mapper_.turboKey(face, down); }

  MouseAssist& assist_;
  ButtonMapper mapper_;
  SlotEngine engine_;
  std::atomic<ConnectionNotice> notice_{nullptr};

  // Belong to the receive loop alone.
  std::uint8_t receiveBuffer_[kReceiveBufferSize] = {};
  std::uint8_t previousA_[kPacketSize] = {};
  std::uint8_t previousB_[kPacketSize] = {};
  std::uint8_t previousC_[kPacketSize] = {};
  std::uint8_t previousD_[kPacketSize] = {};
};

}  // namespace vorlap
