#pragma once
// KeyboardSlot: one player of the keyboard-only servers. Two exist for the life of the
// program, on ports 2001 and 2002. The network side is the shared slot engine; this adds
// the three-byte datagram handling, the key output and the turbo flags. Datagrams reach it
// through the engine's deliver().

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/slot_engine.h"
#include "mapping/turbo.h"
#include "net/pad_packet.h"
#include "platform/key_output.h"

namespace vorlap::keyboard {

class KeyboardSlot final : private SlotHooks {
 public:
  // `logPrefix` is the port text put in front of the slot's log lines.
  KeyboardSlot(int port, const char* logPrefix, KeyOutput& keys, const TurboCounters& counters);
  KeyboardSlot(const KeyboardSlot&) = delete;
  KeyboardSlot& operator=(const KeyboardSlot&) = delete;

  // The start: the output opened, then the slot engine's start; true when both sockets
  // were set up.
  bool start();
  // The slot close, then the output closed (held keys released).
  void close();

  SlotEngine& engine() { return engine_; }
  const SlotEngine& engine() const { return engine_; }
  TurboFlags& turbo() { return turbo_; }

  // Output is opened by a start before its receive loop runs. Closing it waits for a turbo
  // pulse under way to end, sends the key ups of the buttons still held, so no key stays
  // down in the receiving window once the player stops, and forgets the senders (the next
  // press after a restart is a fresh key down). Datagrams are ignored while it is closed.
  void openOutput();
  void closeOutput() { engine_.releaseAll(); }

  // One key event under the slot's lock, while the output is open; the turbo worker's way
  // out.
  void sendKey(int button, bool down);

 private:
  // Any length; only the first three bytes are read and a shorter one keeps the rest of the
  // receive buffer. When the three bytes differ from the sender's last ones, every changed bit
  // of bytes 1 and 2 becomes one key down or key up, in wire order, unless another sender
  // holds that button; the turbo flags follow.
  SenderFate datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                      SenderRecord& sender, const SenderTable& senders) override;
  Released release(SenderRecord& sender, const SenderTable& senders) override;
  Released releaseAll(const SenderTable& senders) override;
  TurboFlags& turboFlags() override { return turbo_; }
  void turboKey(int face, bool down) override { sendKey(kFirstFaceCode + face, down); }
  // Key ups of `buttons`, with their turbo; how many there were.
  int keysUp(const ButtonBits& buttons);

  KeyOutput& keys_;
  TurboFlags turbo_;
  SlotEngine engine_;

  // Guards the buffer, the output gate and every call on keys_. Taken after the engine's
  // input lock and the turbo flags' pulse lock, never before them.
  std::mutex lock_;
  std::uint8_t receiveBuffer_[kShortPacketSize] = {};
  bool outputOpen_ = false;
};

}  // namespace vorlap::keyboard
