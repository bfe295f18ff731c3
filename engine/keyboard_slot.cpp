/*
 * Turns the three-byte datagrams of one player into key downs and key ups. The slot engine hands
 * each datagram over with its sender's record; the bytes go into the receive buffer, are compared
 * with that sender's last ones, and the bits that differ reach keys_ and the turbo flags. lock_
 * and outputOpen_ gate the output, so start() opens it before the engine runs and close() shuts it
 * after the engine has closed.
 */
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
  // Opened first, because a datagram that arrives while the output is closed is dropped without
  // being recorded.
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

SenderFate PlayerSlot::datagram(SlotRun*, const std::uint8_t* bytes, std::size_t length,
                                SenderRecord& sender, const SenderTable& senders) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!outputOpen_ || length == 0) {
    return SenderFate::kStays;
  }
  std::memcpy(receiveBuffer_, bytes, std::min(length, kShortPacketSize));
  if (!shortPacketChanged(receiveBuffer_, sender.buttons)) {
    return SenderFate::kStays;
  }
  // A button shared by two senders goes up with the last of them: if A and B both hold it, A's
  // letting go is skipped here and B's later one sends the key up.
  const ButtonBits others = senders.heldByOthers(&sender);
  for (const ButtonBit& bit : kPlainButtonBits) {
    const bool now = bitSet(receiveBuffer_, bit);
    if (now == bitSet(sender.buttons, bit) || others.has(bit)) {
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
  // The whole state is stored, skipped buttons included, so the next comparison starts from what
  // this sender really holds.
  std::memcpy(sender.buttons, receiveBuffer_, kShortPacketSize);
  sender.holds = !ButtonBits::of(sender.buttons).empty();
  return SenderFate::kStays;
}

int PlayerSlot::keysUp(const ButtonBits& buttons) {
  int count = 0;
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (buttons.has(bit)) {
      keys_.keyUp(bit.code);
      if (isFaceButton(bit.code)) {
        turbo_.release(bit.code - kFirstFaceCode);
      }
      ++count;
    }
  }
  return count;
}

Released PlayerSlot::release(SenderRecord& sender, const SenderTable& senders) {
  std::lock_guard<std::mutex> guard(lock_);
  Released released;
  if (outputOpen_) {
    // The record's own bytes stay as they are here; SenderInput clears them once this returns.
    released.keys = keysUp(ButtonBits::of(sender.buttons).without(senders.heldByOthers(&sender)));
  }
  return released;
}

Released PlayerSlot::releaseAll(const SenderTable& senders) {
  // A pulse under way ends with its own key up first; none starts afterwards, since the
  // held flags are cleared and the gate is shut under the same locks.
  std::lock_guard<std::mutex> pulse(turbo_.pulseLock());
  std::lock_guard<std::mutex> guard(lock_);
  Released released;
  if (outputOpen_) {
    // With nullptr no sender is left out, so this covers the buttons of the whole table.
    released.keys = keysUp(senders.heldByOthers(nullptr));
    keys_.finishOutput();
  }
  outputOpen_ = false;
  turbo_.releaseAll();
  // A one-byte datagram after a restart takes bytes 1 and 2 from this buffer, so bits left there
  // would count as presses.
  for (std::size_t i = 1; i < kShortPacketSize; ++i) {
    receiveBuffer_[i] = 0;
  }
  return released;
}

void PlayerSlot::openOutput() {
  std::lock_guard<std::mutex> guard(lock_);
  outputOpen_ = true;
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
