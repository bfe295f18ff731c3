#include "engine/keyboard_slot.h"

#include <algorithm>
#include <cstring>

namespace vorlap::keyboard {

namespace {

// The older three-byte reads of the keyboard-only servers; the presence connection is read
// in pieces of the same size.
constexpr SlotSettings kSettings{kShortPacketSize, false, kShortPacketSize, false};

}  // namespace

PlayerSlot::PlayerSlot(int port, const char* logPrefix, KeyOutput& keys,
                       const TurboCounters& counters)
    : keys_(keys), engine_(*this, kSettings, counters) {
  engine_.setPort(port);
  engine_.setLogPrefix(logPrefix);
}

bool PlayerSlot::start() {
  openOutput();
  if (engine_.start()) {
    return true;
  }
  closeOutput();
  return false;
}

void PlayerSlot::close() {
  engine_.close();
  closeOutput();
}

void PlayerSlot::datagram(SlotRun&, const std::uint8_t* bytes, std::size_t length, const Sender&) {
  acceptDatagram(bytes, length);
}

void PlayerSlot::acceptDatagram(const std::uint8_t* datagram, std::size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!outputOpen_ || length == 0) {
    return;
  }
  std::memcpy(receiveBuffer_, datagram, std::min(length, kShortPacketSize));
  if (!shortPacketChanged(receiveBuffer_, previous_)) {
    return;
  }
  handleButtonDatagram();
  std::memcpy(previous_, receiveBuffer_, kShortPacketSize);
}

void PlayerSlot::handleButtonDatagram() {
  for (const ButtonBit& bit : kPlainButtonBits) {
    const bool now = bitSet(receiveBuffer_, bit);
    const bool before = bitSet(previous_, bit);
    if (now == before) {
      continue;
    }
    const int face = bit.code - kFirstFaceCode;
    if (now) {
      keys_.keyDown(bit.code);
      if (isFaceButton(bit.code)) {
        turbo_.press(face);
      }
    } else {
      keys_.keyUp(bit.code);
      if (isFaceButton(bit.code)) {
        turbo_.release(face);
      }
    }
  }
}

void PlayerSlot::openOutput() {
  std::lock_guard<std::mutex> guard(lock_);
  outputOpen_ = true;
}

void PlayerSlot::closeOutput() {
  // A pulse under way ends with its own key up first; none starts afterwards, since the
  // held flags are cleared and the gate is shut under the same locks.
  std::lock_guard<std::mutex> pulse(turbo_.pulseLock());
  std::lock_guard<std::mutex> guard(lock_);
  outputOpen_ = false;
  turbo_.releaseAll();
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (bitSet(previous_, bit)) {
      keys_.keyUp(bit.code);
    }
  }
  for (std::size_t i = 1; i < kShortPacketSize; ++i) {
    previous_[i] = 0;
    receiveBuffer_[i] = 0;
  }
}

void PlayerSlot::sendKey(int button, bool down) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!outputOpen_) {
    return;
  }
  if (down) {
    keys_.keyDown(button);
  } else {
    keys_.keyUp(button);
  }
}

}  // namespace vorlap::keyboard
