/*
 * Turns a player's datagrams into key events and keeps the record of the slot's current run. Two
 * locks split the work: lock_ covers the buffers, the output gate and the calls on keys_, while
 * runLock_ covers only the run_ pointer. An incoming datagram is compared with the previous one,
 * so keys move on changes alone; the turbo flags set on the way are atomics that the turbo worker
 * reads without lock_.
 */
#include "unix/player_slot.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "protocol/event_log.h"

namespace vorlap::keyboard {

// Taking the mutex after setting stop_ means a sleeper that has just tested the flag is already
// waiting when the notification comes, so the wake-up is not lost. All waiters are notified
// because the set-up waits share the same condition variable.
void SlotRun::requestStop() {
  stop_.store(true);
  std::lock_guard<std::mutex> guard(mutex_);
  changed_.notify_all();
}

void SlotRun::sleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait_for(guard, duration, [this] { return stop_.load(); });
}

void SlotRun::markListenerSetUp() {
  std::lock_guard<std::mutex> guard(mutex_);
  listenerSetUp_ = true;
  changed_.notify_all();
}

void SlotRun::markReceiveSetUp() {
  std::lock_guard<std::mutex> guard(mutex_);
  receiveSetUp_ = true;
  changed_.notify_all();
}

void SlotRun::waitListenerSetUp() {
  waitFor(listenerSetUp_);
}

void SlotRun::waitReceiveSetUp() {
  waitFor(receiveSetUp_);
}

void SlotRun::waitFor(const bool& flag) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&flag] { return flag; });
}

PlayerSlot::PlayerSlot(int port, const char* logPrefix, KeyOutput& keys,
                       const TurboCounters& counters)
    : port_(port), keys_(keys), counters_(counters) {
  std::strncpy(logPrefix_, logPrefix, sizeof logPrefix_ - 1);
}

void PlayerSlot::log(const char* message) const {
  eventLog().append((std::string(logPrefix_) + message).c_str());
}

void PlayerSlot::acceptDatagram(const std::uint8_t* datagram, std::size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!outputOpen_) {
    return;
  }
  std::memcpy(receiveBuffer_, datagram, std::min(length, kShortPacketSize));
  if (!shortPacketChanged(receiveBuffer_, previous_)) {
    return;
  }
  handleButtonDatagram();
  // previous_ is replaced only after the comparison above has used it.
  std::memcpy(previous_, receiveBuffer_, kShortPacketSize);
}

void PlayerSlot::handleButtonDatagram() {
  for (const ButtonBit& bit : kPlainButtonBits) {
    const bool now = bitSet(receiveBuffer_, bit);
    const bool before = bitSet(previous_, bit);
    if (now == before) {
      continue;
    }
    const bool face = isFaceButton(bit.code);
    const int index = bit.code - kFirstFaceButton;
    if (now) {
      keys_.keyDown(bit.code);
      if (face) {
        turboHeld[index].store(1);
        turboArmed[index].store(1);
      }
    } else {
      keys_.keyUp(bit.code);
      if (face) {
        turboHeld[index].store(0);
      }
    }
  }
}

void PlayerSlot::openOutput() {
  std::lock_guard<std::mutex> guard(lock_);
  outputOpen_ = true;
}

void PlayerSlot::closeOutput() {
  std::lock_guard<std::mutex> guard(lock_);
  outputOpen_ = false;
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (bitSet(previous_, bit)) {
      keys_.keyUp(bit.code);
    }
  }
  // Byte 0 is left alone: the button bits lie in bytes 1 and 2.
  for (std::size_t i = 1; i < kShortPacketSize; ++i) {
    previous_[i] = 0;
    receiveBuffer_[i] = 0;
  }
  for (auto& held : turboHeld) {
    held.store(0);
  }
}

// The output gate is not tested here, so a turbo pulse under way when the output closes still gets
// its key up.
void PlayerSlot::sendKey(int button, bool down) {
  std::lock_guard<std::mutex> guard(lock_);
  if (down) {
    keys_.keyDown(button);
  } else {
    keys_.keyUp(button);
  }
}

std::shared_ptr<SlotRun> PlayerSlot::beginRun() {
  auto run = std::make_shared<SlotRun>();
  std::lock_guard<std::mutex> guard(runLock_);
  run_ = run;
  return run;
}

std::shared_ptr<SlotRun> PlayerSlot::currentRun() const {
  std::lock_guard<std::mutex> guard(runLock_);
  return run_;
}

// Moving out of the shared_ptr leaves run_ empty, so a second take returns null.
std::shared_ptr<SlotRun> PlayerSlot::takeRun() {
  std::lock_guard<std::mutex> guard(runLock_);
  return std::move(run_);
}

}  // namespace vorlap::keyboard
