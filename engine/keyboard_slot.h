#pragma once
// PlayerSlot: one player of the keyboard-only servers. Two exist for the life of the
// program, on ports 2001 and 2002. The network side is the shared slot engine; this adds
// the three-byte datagram handling, the key output and the turbo flags.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/slot_engine.h"
#include "mapping/turbo.h"
#include "net/pad_packet.h"
#include "platform/key_output.h"

namespace vorlap::keyboard {

class PlayerSlot final : private SlotHooks {
 public:
  // `logPrefix` is the port text put in front of the slot's log lines.
  PlayerSlot(int port, const char* logPrefix, KeyOutput& keys, const TurboCounters& counters);
  PlayerSlot(const PlayerSlot&) = delete;
  PlayerSlot& operator=(const PlayerSlot&) = delete;

  // The start: the output opened, then the slot engine's start; true when both sockets
  // were set up.
  bool start();
  // The slot close, then the output closed (held keys released).
  void close();

  SlotEngine& engine() { return engine_; }
  const SlotEngine& engine() const { return engine_; }
  TurboFlags& turbo() { return turbo_; }

  // The receive loop hands over each datagram here (any length; only the first three bytes
  // are read and a shorter one keeps the rest of the receive buffer). When the three bytes
  // differ from the previous copy, every changed bit of bytes 1 and 2 becomes one key down
  // or key up, in wire order, and the turbo flags follow. Ignored while the output is closed.
  void acceptDatagram(const std::uint8_t* datagram, std::size_t length);

  // Output is opened by a start before its receive loop runs. Closing it waits for a turbo
  // pulse under way to end, sends the key ups of the buttons still held, so no key stays
  // down in the receiving window once the player stops, and forgets them (the next press
  // after a restart is a fresh key down).
  void openOutput();
  void closeOutput();

  // One key event under the slot's lock, while the output is open; the turbo worker's way
  // out.
  void sendKey(int button, bool down);

 private:
  void datagram(SlotRun& run, const std::uint8_t* bytes, std::size_t length,
                const Sender& sender) override;
  TurboFlags& turboFlags() override { return turbo_; }
  void turboKey(int face, bool down) override { sendKey(kFirstFaceCode + face, down); }
  void handleButtonDatagram();

  KeyOutput& keys_;
  TurboFlags turbo_;
  SlotEngine engine_;

  // Guards the buffers, the output gate and every call on keys_. Taken after the turbo
  // flags' pulse lock, never before it.
  std::mutex lock_;
  std::uint8_t receiveBuffer_[kShortPacketSize] = {};
  std::uint8_t previous_[kShortPacketSize] = {};
  bool outputOpen_ = false;
};

}  // namespace vorlap::keyboard
